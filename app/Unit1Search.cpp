// The search workflow: the Search button, the search by file, the results
// page and the change handler of the language and search-type boxes.
#include "app/Unit1.h"

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "browser/psvBrowser.h"
#include "movie/MovieHash.h"
#include "platform/TextRules.h"
#include "workflow/Search.h"
#include "workflow/SearchFields.h"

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
    const std::string text = Trimmed(Utf8(Edit1->text()));
    if (text.empty())
        return;
    const std::string languages = Utf8(ComboBox1->currentText());
    if (const auto problem = CheckLanguages(*service_, languages)) {
        Warn(this, *problem);
        return;
    }
    SearchRequest request;
    switch (ComboBox2->currentIndex()) {
    case kSearchImdbId: {
        const ImdbIdInput input = ValidateImdbId(text);
        if (input.problem) {
            Warn(this, *input.problem);
            return;
        }
        request = ImdbIdRequest(input.id);
        break;
    }
    case kSearchMovieTitle: {
        const TitleInput input = ValidateTitle(text, Utf8(Edit3->text()), Utf8(Edit4->text()));
        if (input.problem) {
            Warn(this, *input.problem);
            return;
        }
        request = TitleRequest(input);
        break;
    }
    default:
        SearchByFile(Utf8(Edit1->text()));
        return;
    }
    const auto search = BeginSearch(request.type);
    const auto end = qScopeGuard([this, type = request.type] { EndSearch(type); });
    const auto work = busy_->Begin();
    ShowLatestResults(RunSearch(*service_, FToken, languages, request), search);
}

void TForm1::SearchByFile(const std::string& fileName) {
    if (fileName.empty() || closing_)
        return;
    if (!FileExists(fileName)) {
        Warn(this, {MissingFileMessage(Utf8(Edit1->text())), std::string(kFileOpenProblemCaption)});
        // A title search for the file's name, with what the title type enables.
        SetSearchTypeFromCode(kSearchMovieTitle);
        Edit3->setEnabled(true);
        Edit4->setEnabled(true);
        Edit1->setText(QString::fromStdString(FallbackTitle(fileName)));
        Button1Click();
        return;
    }
    std::int64_t size = 0;
    std::string hash;
    GetMovieHash(fileName, size, hash);
    const auto search = BeginSearch(kSearchMovieFile);
    const auto end = qScopeGuard([this] { EndSearch(kSearchMovieFile); });
    const auto work = busy_->Begin();
    ShowLatestResults(
        RunSearch(*service_, FToken, Utf8(ComboBox1->currentText()), MovieFileRequest(hash, size)),
        search, std::filesystem::path(fileName));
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
    // Typing completes to the first item that begins with the typed text,
    // letter case ignored; the change handler runs only when the text changes.
    const QString typed = key->text();
    if (typed.isEmpty() || !typed.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    QLineEdit* edit = ComboBox1->lineEdit();
    const QString before = edit->text();
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int end =
        edit->hasSelectedText() ? start + static_cast<int>(edit->selectedText().size()) : start;
    if (end != before.size())
        return false; // completion only when typing at the end
    const QString prefix = before.left(start) + typed;
    for (int i = 0; i < ComboBox1->count(); ++i) {
        const QString item = ComboBox1->itemText(i);
        if (!item.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        edit->setText(item);
        edit->setSelection(static_cast<int>(item.size()),
                           -static_cast<int>(item.size() - prefix.size()));
        if (item != before)
            RunHandler(this, [this] { LanguageEdited(); });
        return true;
    }
    return false;
}

} // namespace quenmark
