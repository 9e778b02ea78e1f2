// The search workflow: the Search button, the search by file, the results
// page and the change handler of the language and search-type boxes.
#include "app/Unit1.h"

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "browser/psvBrowser.h"
#include "service/SubtitleService.h"
#include "workflow/Search.h"
#include "workflow/SearchFields.h"
#include "workflow/SearchForm.h"
#include "workflow/ServiceSession.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

namespace quenmark {

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

void Warn(QWidget* owner, const InputProblem& problem) {
    ShowMessageBox({owner, QString::fromStdString(problem.message),
                    QString::fromStdString(problem.caption), BoxIcon::Warning});
}

} // namespace

void TForm1::Button1Click() {
    // Once the close has begun nothing more goes out.
    if (closing_)
        return;
    SearchForm form;
    form.type = static_cast<SearchType>(ComboBox2->currentIndex());
    form.field = Utf8(Edit1->text());
    form.languages = Utf8(ComboBox1->currentText());
    form.season = Utf8(Edit3->text());
    form.episode = Utf8(Edit4->text());
    const SearchStep step = DecideSearch(session_->Service(), form);
    switch (step.action) {
    case SearchStep::Action::Nothing:
        return;
    case SearchStep::Action::Warn:
        Warn(this, *step.problem);
        return;
    case SearchStep::Action::SearchFile:
        SearchByFile(step.file);
        return;
    case SearchStep::Action::Search:
        break;
    }
    const auto search = BeginSearch(step.request.type);
    const auto end = qScopeGuard([this, type = step.request.type] { EndSearch(type); });
    const auto work = busy_->Begin();
    ShowLatestResults(session_->Search(form.languages, step.request), search);
}

void TForm1::SearchByFile(const std::string& fileName) {
    if (fileName.empty() || closing_)
        return;
    const FileSearchStep step = DecideFileSearch(fileName, Utf8(Edit1->text()));
    if (step.problem) {
        Warn(this, *step.problem);
        // A title search for the file's name, with what the title type enables.
        SetSearchTypeFromCode(kSearchMovieTitle);
        Edit3->setEnabled(true);
        Edit4->setEnabled(true);
        Edit1->setText(QString::fromStdString(step.fallbackTitle));
        Button1Click();
        return;
    }
    const auto search = BeginSearch(kSearchMovieFile);
    const auto end = qScopeGuard([this] { EndSearch(kSearchMovieFile); });
    const auto work = busy_->Begin();
    ShowLatestResults(session_->Search(Utf8(ComboBox1->currentText()), *step.request), search,
                      std::filesystem::path(fileName));
}

unsigned long long TForm1::BeginSearch(SearchType type) {
    ++(type == kSearchMovieFile ? fileSearches_ : titleSearches_);
    ApplySearchButtons();
    return searches_.Start();
}

void TForm1::EndSearch(SearchType type) {
    --(type == kSearchMovieFile ? fileSearches_ : titleSearches_);
    ApplySearchButtons();
}

void TForm1::ApplySearchButtons() {
    // The animation is the busy owner's; the buttons follow the searches.
    const SearchBusy busy = BusyStateFor(titleSearches_, fileSearches_);
    Button1->setEnabled(busy.searchEnabled);
    Button2->setEnabled(busy.openFileEnabled);
}

void TForm1::ShowLatestResults(const CallResult& answer, unsigned long long search,
                               const std::optional<std::filesystem::path>& movie) {
    // A search that started while this one waited has shown a newer page.
    if (searches_.IsLatest(search))
        ShowSearchResults(answer, movie);
}

void TForm1::ShowSearchResults(const CallResult& answer,
                               const std::optional<std::filesystem::path>& movie) {
    if (closing_)
        return;
    // Answer and stylesheet meet only here, after the call that produced the
    // answer has returned.
    const ResultsPage page = MakeResultsPage(answer, ConfigDir());
    // The rows are read only when a link is clicked: reading them here would
    // cost every page as much again as making it.
    resultAnswer_ = answer.Ok() ? answer.Document() : std::string();
    resultRows_.reset();
    resultMovie_ = movie;
    wb1->LoadFromStream(QByteArray::fromStdString(page.bytes), page.scripts);
}

void TForm1::ComboBox1Change() {
    const auto type = static_cast<SearchType>(ComboBox2->currentIndex());
    Edit3->setEnabled(type == kSearchMovieTitle);
    Edit4->setEnabled(type == kSearchMovieTitle);
    if (!OpenDialog1.FileName.isEmpty())
        Edit1->setText(QString::fromStdString(
            RewriteSearchField(type, Utf8(Edit1->text()), Utf8(OpenDialog1.FileName))));
    if (LanguageTextStartsSearch(static_cast<std::size_t>(ComboBox1->currentText().size())))
        Button1Click();
}

void TForm1::LanguageEdited() {
    lastLanguageText_ = ComboBox1->currentText();
    ComboBox1Change();
}

void TForm1::LanguagePicked() {
    // The box also reports its text as picked when the focus leaves it.
    if (!LanguageEventRunsChange(LanguageEvent::Picked, Utf8(lastLanguageText_),
                                 Utf8(ComboBox1->currentText())))
        return;
    LanguageEdited();
}

bool TForm1::CompleteLanguage(QKeyEvent* key) {
    // Only a printable character typed with no command modifier completes.
    const QString typed = key->text();
    if (typed.isEmpty() || !typed.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) !=
            Qt::NoModifier)
        return false;
    QLineEdit* edit = ComboBox1->lineEdit();
    const QString before = edit->text();
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int end =
        edit->hasSelectedText() ? start + static_cast<int>(edit->selectedText().size()) : start;
    std::vector<std::u16string> items;
    items.reserve(static_cast<std::size_t>(ComboBox1->count()));
    for (int i = 0; i < ComboBox1->count(); ++i)
        items.push_back(ComboBox1->itemText(i).toStdU16String());
    const auto completion =
        CompleteLanguageText(items, before.toStdU16String(), static_cast<std::size_t>(start),
                             static_cast<std::size_t>(end), typed.toStdU16String());
    if (!completion)
        return false;
    const QString item = ComboBox1->itemText(static_cast<int>(completion->item));
    edit->setText(item);
    edit->setSelection(static_cast<int>(item.size()),
                       -static_cast<int>(item.size() - completion->typedLength));
    if (completion->changed)
        RunHandler(this, [this] { LanguageEdited(); });
    return true;
}

} // namespace quenmark
