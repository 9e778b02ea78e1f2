#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;

namespace quenmark {

// Saves what the browser's own menu offers to save (a link, an image, a
// medium) through the profile's download request. The host picks the file
// (dialogs are its business) and hears of failures; with no host every
// download is cancelled. Saving the page itself goes to the host's own page
// save, which writes the very bytes on screen.
class PageDownloads final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageDownloads)

public:
    // The chosen file for a suggested name; empty when the user cancelled.
    using ChooseFile = std::function<QString(const QString& suggestedName)>;
    using ReportFailure = std::function<void(const QString& message)>;
    using SavePage = std::function<void()>;

    PageDownloads(QWebEngineProfile* profile, QWebEnginePage* page);
    void SetHost(ChooseFile choose, ReportFailure report, SavePage savePage);

signals:
    // A download ended, written whole or not.
    void Finished(const QString& fileName, bool ok);

private:
    void OnRequest(QWebEngineDownloadRequest* request);

    QWebEnginePage* page_;
    ChooseFile choose_;
    ReportFailure report_;
    SavePage savePage_;
};

} // namespace quenmark
