/*
 * Decides for each download the profile announces whether it belongs to this page, then cancels
 * it, turns it into the host's page save, or accepts it under the file name the host chose.
 * OnRequest does this inside the engine's signal. An accepted request reports its end later, which
 * leads to the host's failure report and to Finished.
 */
#include "browser/PageDownloads.h"

#include <QDir>
#include <QFileInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace quenmark {

PageDownloads::PageDownloads(QWebEngineProfile* profile, QWebEnginePage* page)
    : QObject(page), page_(page) {
    connect(profile, &QWebEngineProfile::downloadRequested, this, &PageDownloads::OnRequest);
}

void PageDownloads::SetHost(ChooseFile choose, ReportFailure report, SavePage savePage) {
    choose_ = std::move(choose);
    report_ = std::move(report);
    savePage_ = std::move(savePage);
}

void PageDownloads::OnRequest(QWebEngineDownloadRequest* request) {
    // The profile can serve several pages, and its signal announces the downloads of them all.
    if (request->page() != page_)
        return;
    if (request->isSavePageDownload()) {
        request->cancel();
        // Out of the engine's signal before a dialog opens.
        if (savePage_)
            QMetaObject::invokeMethod(
                this, [this] { savePage_(); }, Qt::QueuedConnection);
        return;
    }
    const QString chosen = choose_ ? choose_(request->downloadFileName()) : QString();
    if (chosen.isEmpty()) {
        request->cancel();
        return;
    }
    const QFileInfo target(chosen);
    // Directory and name must be set before accept(), which starts the transfer with them.
    request->setDownloadDirectory(target.absolutePath());
    request->setDownloadFileName(target.fileName());
    const QString name = QDir::toNativeSeparators(target.absoluteFilePath());
    connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, request, name] {
        if (!request->isFinished())
            return;
        const bool ok = request->state() == QWebEngineDownloadRequest::DownloadCompleted;
        if (!ok && report_) {
            const QString reason = request->interruptReasonString();
            report_(QStringLiteral("Cannot save \"%1\"").arg(name) +
                    (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        }
        emit Finished(name, ok);
    });
    request->accept();
}

} // namespace quenmark
