#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace quenmark {

// Serves the current page's bytes from memory under the page scheme, so pages
// far over the 2 MB data-URL limit load whole and nothing touches the disk.
// Only the current page's address is answered: an older address never shows
// bytes it did not carry.
class PageSource final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageSource)

public:
    explicit PageSource(QObject* parent = nullptr);

    void SetPage(const QUrl& url, const QByteArray& bytes);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QUrl url_;
    QByteArray page_;
};

} // namespace quenmark
