// The search workflow: the Search button, the search by file, the results
// page and the change handler of the language and search-type boxes.
#include "app/Unit1.h"

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "movie/MovieHash.h"
#include "platform/TextRules.h"
#include "workflow/Search.h"
#include "workflow/SearchFields.h"

#include <QKeyEvent>

namespace quenmark {

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

void Warn(QWidget* owner, const InputProblem& problem) {
    ShowMessageBox({owner, QString::fromStdString(problem.message),
                    QString::fromStdString(problem.caption), BoxIcon::Warning});
}

// Hides the busy animation and enables the given button however the step ends.
class BusyRestore {
public:
    BusyRestore(TAnimate* animation, QPushButton* button)
        : animation_(animation), button_(button) {}
    ~BusyRestore() {
        animation_->hide();
        animation_->Stop();
        button_->setEnabled(true);
    }
    BusyRestore(const BusyRestore&) = delete;
    BusyRestore& operator=(const BusyRestore&) = delete;

private:
    TAnimate* animation_;
    QPushButton* button_;
};

void ShowBusy(TAnimate* animation) {
    animation->show();
    animation->Play();
}

} // namespace

void TForm1::Button1Click() {
    const std::string text = Trimmed(Utf8(Edit1->text()));
    if (text.empty())
        return;
    const BusyRestore restore(Animate1, Button1);
    const std::string languages = Utf8(ComboBox1->currentText());
    if (const auto problem = CheckLanguages(*service_, languages)) {
        Warn(this, *problem);
        return;
    }
    switch (ComboBox2->currentIndex()) {
    case kSearchImdbId: {
        const ImdbIdInput input = ValidateImdbId(text);
        if (input.problem) {
            Warn(this, *input.problem);
            return;
        }
        Button1->setEnabled(false);
        ShowBusy(Animate1);
        ShowSearchResults(RunSearch(*service_, FToken, languages, ImdbIdRequest(input.id)));
        return;
    }
    case kSearchMovieTitle: {
        const TitleInput input = ValidateTitle(text, Utf8(Edit3->text()), Utf8(Edit4->text()));
        if (input.problem) {
            Warn(this, *input.problem);
            return;
        }
        Button1->setEnabled(false);
        ShowBusy(Animate1);
        ShowSearchResults(RunSearch(*service_, FToken, languages, TitleRequest(input)));
        return;
    }
    default:
        SearchByFile(Utf8(Edit1->text()));
        return;
    }
}

void TForm1::SearchByFile(const std::string& fileName) {
    if (fileName.empty())
        return;
    if (!FileExists(fileName)) {
        Warn(this, {MissingFileMessage(Utf8(Edit1->text())), std::string(kFileOpenProblemCaption)});
        SetSearchTypeFromCode(kSearchMovieTitle);
        Button1Click();
        return;
    }
    std::int64_t size = 0;
    std::string hash;
    GetMovieHash(fileName, size, hash);
    Button2->setEnabled(false);
    ShowBusy(Animate1);
    const BusyRestore restore(Animate1, Button2);
    ShowSearchResults(
        RunSearch(*service_, FToken, Utf8(ComboBox1->currentText()), MovieFileRequest(hash, size)));
}

void TForm1::ShowSearchResults(const CallResult& answer) {
    if (closed_)
        return;
    // Answer and stylesheet meet only here, after the call that produced the
    // answer has returned.
    const ResultsPage page = MakeResultsPage(answer, ExeDir());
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
            RunHandler(this, [this] { ComboBox1Change(); });
        return true;
    }
    return false;
}

} // namespace quenmark
