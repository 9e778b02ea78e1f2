#include "browser/PageSource.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace quenmark {

PageSource::PageSource(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void PageSource::SetPage(const QUrl& url, const QByteArray& bytes) {
    url_ = url;
    page_ = bytes;
}

void PageSource::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestUrl().adjusted(QUrl::RemoveFragment) != url_) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Each request gets its own copy-on-write handle of the bytes; the buffer
    // dies with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(page_);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html"), buffer);
}

} // namespace quenmark
