// A subtitle's link on the results page: the download into place, the
// notice that says where it went, the panel's count.
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "service/SubtitleService.h"
#include "workflow/ClickDownload.h"

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace quenmark {

namespace {

// Turns a click on a results-page link into a subtitle download. DownloadFromLink matches the
// address to a row of the current answer, marks that row as running and hands it to ClickDownload,
// which reaches the window's dialogs and its closed state through WindowSeam. ShowNotice then
// reports the outcome on a label over the panel.
constexpr int kNoticeMs = 6000;

// The file chosen in a save dialog in `folder`, offering `name`; nullopt
// when the user cancelled.
std::optional<std::filesystem::path> AskWhereToSave(QWidget* owner, QString& folder,
                                                    const std::string& name) {
    QFileDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("SaveSubtitleDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The replace question is ours, asked after the download is known to work.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDirectory(SaveDialogFolder(folder));
    dialog.selectFile(QString::fromStdString(name));
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    // Reached only after a choice, so a cancelled dialog leaves the remembered folder alone.
    // Choosing /films/a/x.srt makes it /films/a.
    folder = QFileInfo(chosen).absolutePath();
    return std::filesystem::path(chosen.toStdString());
}

bool MayReplace(QWidget* owner, const std::filesystem::path& path) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Quenmark"),
                    QString::fromStdString(path.filename().string()) +
                        QStringLiteral(" already exists. Replace it?"),
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setObjectName(QStringLiteral("ReplaceSubtitleBox"));
    // A file name containing something like <b> is shown literally, not as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return ExecDialog(box) == QMessageBox::Yes;
}

// The window's dialogs for the click download.
class WindowSeam final : public ClickDownloadSeam {
public:
    WindowSeam(QWidget* owner, QString& folder, const bool& closed)
        : owner_(owner), folder_(folder), closed_(closed) {}
    std::optional<std::filesystem::path> AskWhereToSave(const std::string& name) override {
        // The qualified name is needed: unqualified, it would find this member instead of the free
        // function.
        return quenmark::AskWhereToSave(owner_, folder_, name);
    }
    bool MayReplace(const std::filesystem::path& path) override {
        return quenmark::MayReplace(owner_, path);
    }
    bool Closed() const override { return closed_; }

private:
    QWidget* owner_;
    QString& folder_;
    // A reference, not a copy, so Closed() sees a change made while the download is under way. The
    // window's members must outlive the seam.
    const bool& closed_;
};

} // namespace

// True means the link was a subtitle's, even if its download was refused, cancelled or failed.
bool TForm1::DownloadFromLink(const QUrl& url) {
    if (closing_)
        return false;
    // Parsed at the first click and kept; whoever replaces resultAnswer_ must reset resultRows_
    // too, or clicks match old rows.
    if (!resultRows_)
        resultRows_ = ReadAnswerRows(resultAnswer_);
    const auto row = RowForClickedLink(*resultRows_, url.toString(QUrl::FullyEncoded).toStdString(),
                                       url.toString().toStdString());
    if (!row)
        return false;
    const std::string key = RowDownloadKey(*row);
    if (!rowsDownloading_.insert(key).second) {
        ShowNotice(QStringLiteral("This subtitle is already being downloaded"));
        return true;
    }

    const auto work = busy_->Begin();
    // Runs on every exit, exceptions included; a key left behind would block that row's later
    // clicks.
    const auto done = qScopeGuard([this, key] { rowsDownloading_.erase(key); });

    WindowSeam seam(this, lastSaveFolder_, closed_);
    const auto result = ClickDownload(*service_, *row, resultMovie_, subFormat_, seam);
    if (!result)
        return true;
    if (result->notice)
        ShowNotice(QString::fromStdString(*result->notice));
    // The download counts against the day's limit: the panel shows it.
    if (result->saved && !closing_)
        RefreshDownloadPanel();
    return true;
}

void TForm1::ShowNotice(const QString& text) {
    // Label and timer are created together on first use, so a non-null Notice1 implies a timer.
    if (!Notice1) {
        Notice1 = new QLabel(Panel1);
        Notice1->setObjectName(QStringLiteral("Notice1"));
        Notice1->setTextFormat(Qt::PlainText);
        Notice1->setWordWrap(true);
        Notice1->setAutoFillBackground(true);
        QPalette pal = Notice1->palette();
        pal.setColor(QPalette::Window, QColor(255, 255, 225));
        pal.setColor(QPalette::WindowText, Qt::black);
        Notice1->setPalette(pal);
        Notice1->setMargin(8);
        Notice1->setFrameShape(QFrame::Box);
        noticeTimer_ = new QTimer(this);
        noticeTimer_->setSingleShot(true);
        connect(noticeTimer_, &QTimer::timeout, Notice1, &QLabel::hide);
    }
    Notice1->setText(text);
    // A panel 600 wide gives 560; one 220 wide gives 200, not 180.
    const int width = std::max(200, Panel1->width() - 40);
    Notice1->setFixedWidth(width);
    // Wrapping at the fixed width decides the height, which the move below needs.
    Notice1->adjustSize();
    Notice1->move(20, std::max(0, Panel1->height() - Notice1->height() - 20));
    Notice1->show();
    Notice1->raise();
    // Restarts a running timer, so a newer notice gets its full time.
    noticeTimer_->start(kNoticeMs);
}

} // namespace quenmark
