#include "browser/PagePrinter.h"

#include <QEventLoop>
#include <QPageLayout>
#include <QPageRanges>
#include <QPrinter>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace quenmark {

PagePrinter::PagePrinter(QWebEngineView* view) : QObject(view), view_(view) {
    connect(view_, &QWebEngineView::printFinished, this, &PagePrinter::Finish);
    connect(view_, &QWebEngineView::pdfPrintingFinished, this,
            [this](const QString&, bool ok) { Finish(ok); });
}

PagePrinter::~PagePrinter() {
    if (busy_ && printer_)
        new std::shared_ptr<QPrinter>(std::move(printer_)); // see Drain: kept for the thread
}

bool PagePrinter::Print(std::shared_ptr<QPrinter> printer, Done done) {
    if (busy_ || !printer)
        return false;
    printer_ = std::move(printer);
    Start(std::move(done));
    view_->print(printer_.get());
    return true;
}

bool PagePrinter::PrintToPdf(const QString& fileName, const QPageLayout& layout,
                             const QPageRanges& ranges, Done done) {
    if (busy_)
        return false;
    Start(std::move(done));
    view_->printToPdf(fileName, layout, ranges);
    return true;
}

void PagePrinter::Drain(int timeoutMs) {
    if (!busy_)
        return;
    done_ = nullptr;
    disconnect(this, &PagePrinter::BusyChanged, nullptr, nullptr);
    QEventLoop loop;
    connect(this, &PagePrinter::BusyChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // Only the engine's report is awaited: no user input reaches a window
    // that is going away.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void PagePrinter::Start(Done done) {
    busy_ = true;
    done_ = std::move(done);
    emit BusyChanged(true);
}

void PagePrinter::Finish(bool ok) {
    if (!busy_)
        return;
    busy_ = false;
    printer_.reset();
    const Done done = std::exchange(done_, nullptr);
    emit BusyChanged(false);
    if (done)
        done(ok);
}

} // namespace quenmark
