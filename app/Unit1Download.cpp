// A subtitle's link on the results page: the download into place, its fit
// to the movie, the notice that says where it went and how it fits (with
// its Undo), the panel's count.
#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/FitNotice.h"
#include "app/Unit1.h"
#include "service/SubtitleService.h"
#include "workflow/ClickDownload.h"
#include "workflow/FitStep.h"
#include "workflow/ServiceSession.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace quenmark {

namespace {

constexpr int kNoticeMs = 6000;
// Long enough to read the outcome of a fit and decide to undo it.
constexpr int kUndoNoticeMs = 20000;
constexpr int kNoticeMargin = 8;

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

// The notice's box around the whole label, its Undo button included: a
// QFrame would draw its frame inside the room kept for the button.
class NoticeLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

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

bool TForm1::DownloadFromLink(const QUrl& url) {
    if (closing_)
        return false;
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
    const auto done = qScopeGuard([this, key] { rowsDownloading_.erase(key); });

    // The page (and its movie) may change while the download waits.
    const std::optional<std::filesystem::path> movie = resultMovie_;
    WindowSeam seam(this, lastSaveFolder_, closed_);
    const auto result =
        ClickDownload(session_->Service(), *row, movie, session_->Settings().subFormat, seam);
    if (!result)
        return true;
    if (result->notice)
        ShowNotice(QString::fromStdString(*result->notice));
    if (movie && result->outcome.status == DownloadStatus::Saved && result->outcome.nextToMovie &&
        !closing_)
        FitSavedSubtitle(*movie, result->outcome.path);
    // The download counts against the day's limit: the panel shows it.
    if (result->saved && !closing_)
        RefreshDownloadPanel();
    return true;
}

void TForm1::FitSavedSubtitle(const std::filesystem::path& movie,
                              const std::filesystem::path& subtitle) {
    if (!fits_)
        fits_ = new BackgroundFits(this);
    fits_->Start(movie, subtitle, busy_->Begin(), [this](const BesideMovieFit& fit) {
        if (closing_)
            return;
        // Nothing to fit to: the notice of the save stands as it was.
        if (const auto text = FitNoticeText(fit))
            ShowNotice(QString::fromStdString(*text),
                       FitCanBeUndone(fit) ? std::optional(fit.subtitle) : std::nullopt);
    });
}

void TForm1::NoticeUndo1Click() {
    if (!noticeUndo_ || closing_)
        return;
    const std::filesystem::path subtitle = *noticeUndo_;
    const QString name = QString::fromStdString(subtitle.filename().string());
    if (const auto problem = UndoFit(subtitle))
        ShowNotice(QStringLiteral("Cannot undo the fit: ") + QString::fromStdString(*problem));
    else
        ShowNotice(name + QStringLiteral(" is back as it was before its fit"));
}

void TForm1::ShowNotice(const QString& text, const std::optional<std::filesystem::path>& undo) {
    if (!Notice1) {
        Notice1 = new NoticeLabel(Panel1);
        Notice1->setObjectName(QStringLiteral("Notice1"));
        Notice1->setTextFormat(Qt::PlainText);
        Notice1->setWordWrap(true);
        Notice1->setAutoFillBackground(true);
        QPalette pal = Notice1->palette();
        pal.setColor(QPalette::Window, QColor(255, 255, 225));
        pal.setColor(QPalette::WindowText, Qt::black);
        Notice1->setPalette(pal);
        Notice1->setMargin(kNoticeMargin);
        noticeTimer_ = new QTimer(this);
        noticeTimer_->setSingleShot(true);
        connect(noticeTimer_, &QTimer::timeout, Notice1, &QLabel::hide);
        NoticeUndo1 = new QPushButton(QStringLiteral("Undo"), Notice1);
        NoticeUndo1->setObjectName(QStringLiteral("NoticeUndo1"));
        NoticeUndo1->hide();
        connect(NoticeUndo1, &QPushButton::clicked, this,
                [this] { RunHandler(this, [this] { NoticeUndo1Click(); }); });
    }
    noticeUndo_ = undo;
    // The button sits at the label's right, beside its text.
    const QSize button = NoticeUndo1->sizeHint();
    Notice1->setContentsMargins(1, 1, 1 + (undo ? button.width() + kNoticeMargin : 0), 1);
    Notice1->setMinimumHeight(undo ? button.height() + 2 * kNoticeMargin + 2 : 0);
    Notice1->setText(text);
    const int width = std::max(200, Panel1->width() - 40);
    Notice1->setFixedWidth(width);
    Notice1->adjustSize();
    Notice1->move(20, std::max(0, Panel1->height() - Notice1->height() - 20));
    NoticeUndo1->setVisible(undo.has_value());
    if (undo) {
        NoticeUndo1->resize(button);
        NoticeUndo1->move(Notice1->width() - button.width() - kNoticeMargin,
                          (Notice1->height() - button.height()) / 2);
    }
    Notice1->show();
    Notice1->raise();
    noticeTimer_->start(undo ? kUndoNoticeMs : kNoticeMs);
}

} // namespace quenmark
