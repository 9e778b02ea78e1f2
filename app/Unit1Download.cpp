// A subtitle's link on the results page: the download into place, the
// notice that says where it went, the panel's count.
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/Unit1.h"

#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace quenmark {

namespace {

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
    folder = QFileInfo(chosen).absolutePath();
    return std::filesystem::path(chosen.toStdString());
}

bool MayReplace(QWidget* owner, const std::filesystem::path& path) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Quenmark"),
                    QString::fromStdString(path.filename().string()) +
                        QStringLiteral(" already exists. Replace it?"),
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setObjectName(QStringLiteral("ReplaceSubtitleBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return ExecDialog(box) == QMessageBox::Yes;
}

} // namespace

bool TForm1::DownloadFromLink(const QUrl& url) {
    if (closing_)
        return false;
    if (!resultRows_)
        resultRows_ = ReadAnswerRows(resultAnswer_);
    // The page may write the link encoded or as the service sent it.
    auto row = RowForLink(*resultRows_, url.toString(QUrl::FullyEncoded).toStdString());
    if (!row)
        row = RowForLink(*resultRows_, url.toString().toStdString());
    if (!row)
        return false;
    // One download per row: a second click while the first still runs (or
    // waits for an answer) would spend the day's limit again.
    const std::string key = row->IDSubtitleFile + '\n' + row->SubDownloadLink;
    if (!rowsDownloading_.insert(key).second) {
        ShowNotice(QStringLiteral("This subtitle is already being downloaded"));
        return true;
    }

    const auto work = busy_->Begin();
    const auto done = qScopeGuard([this, key] { rowsDownloading_.erase(key); });

    DownloadTarget target;
    target.movie = resultMovie_;
    target.format = subFormat_;
    target.dialog = [this](const std::string& name) {
        return AskWhereToSave(this, lastSaveFolder_, name);
    };
    DownloadOutcome outcome = DownloadSubtitle(*service_, FToken, *row, target);
    if (closed_)
        return true;
    if (outcome.status == DownloadStatus::Exists && MayReplace(this, outcome.path)) {
        if (closed_)
            return true;
        if (!outcome.bytes.empty()) {
            // The name was taken while the file came in: the bytes are here.
            outcome = SaveDownloaded(std::move(outcome), true);
        } else {
            // Found before anything was spent: the one download, now with
            // consent. Beside the movie the name comes out the same; a file
            // chosen in the dialog is not asked for twice.
            target.replace = true;
            target.dialog = [path = outcome.path](const std::string&) {
                return std::optional<std::filesystem::path>(path);
            };
            outcome = DownloadSubtitle(*service_, FToken, *row, target);
            if (closed_)
                return true;
        }
    }
    if (outcome.status != DownloadStatus::Cancelled)
        ShowNotice(QString::fromStdString(outcome.Notice()));
    // The download counts against the day's limit: the panel shows it.
    if (outcome.status == DownloadStatus::Saved && !closing_)
        RefreshDownloadPanel();
    return true;
}

void TForm1::ShowNotice(const QString& text) {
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
    const int width = std::max(200, Panel1->width() - 40);
    Notice1->setFixedWidth(width);
    Notice1->adjustSize();
    Notice1->move(20, std::max(0, Panel1->height() - Notice1->height() - 20));
    Notice1->show();
    Notice1->raise();
    noticeTimer_->start(kNoticeMs);
}

} // namespace quenmark
