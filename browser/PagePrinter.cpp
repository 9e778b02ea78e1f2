/*
 * Runs one print job at a time on a web view and passes on its end. Print and PrintToPdf mark the
 * job busy through Start and then call the view; both of the view's finish signals come back to
 * Finish, which releases the printer and tells the listeners. The free functions pick one of the
 * two ways for a dialog's printer, and turn the asynchronous job into a blocking call for a
 * preview.
 */
#include "browser/PagePrinter.h"

#include <QEventLoop>
#include <QPageLayout>
#include <QPageRanges>
#include <QPaintEngine>
#include <QPointer>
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
        // See Drain: kept for the thread. Out of memory here ends the program
        // either way.
        // NOLINTNEXTLINE(bugprone-unhandled-exception-at-new)
        new std::shared_ptr<QPrinter>(std::move(printer_));
}

bool PagePrinter::Print(std::shared_ptr<QPrinter> printer, Done done) {
    if (busy_ || !printer)
        return false;
    printer_ = std::move(printer);
    // Comes before the call to the view, since Finish ignores a report while busy_ is false.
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
    // With the callback and all listeners dropped, Finish reaches only the loop connected below.
    done_ = nullptr;
    disconnect(this, &PagePrinter::BusyChanged, nullptr, nullptr);
    QEventLoop loop;
    connect(this, &PagePrinter::BusyChanged, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a job that ends early takes the pending timeout with it.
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
    // State is cleared and the callback moved out before anyone is told, so a listener can start
    // the next job without overwriting this one's callback.
    busy_ = false;
    printer_.reset();
    const Done done = std::exchange(done_, nullptr);
    emit BusyChanged(false);
    if (done)
        done(ok);
}

namespace {

// True while the preview records its pages rather than printing them.
bool IsPreviewPass(QPrinter& printer) {
    const QPaintEngine* engine = printer.paintEngine();
    return engine != nullptr && engine->type() == QPaintEngine::Picture;
}

} // namespace

void LimitPrintResolution(QPrinter& printer) {
    // Only lowers the value: 600 becomes 300, while 203 stays 203.
    if (printer.resolution() > kPrintDpi)
        printer.setResolution(kPrintDpi);
}

bool PrintAsChosen(PagePrinter& pagePrinter, std::shared_ptr<QPrinter> printer,
                   PagePrinter::Done done) {
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        return pagePrinter.PrintToPdf(printer->outputFileName(), printer->pageLayout(),
                                      printer->pageRanges(), std::move(done));
    LimitPrintResolution(*printer);
    return pagePrinter.Print(std::move(printer), std::move(done));
}

bool PaintPreviewPass(PagePrinter& pagePrinter, std::shared_ptr<QPrinter> printer) {
    printer->setResolution(IsPreviewPass(*printer) ? kPreviewDpi : kPrintDpi);
    // The result is shared with the job's callback, which outlives this wait
    // when the application quits in the middle.
    struct Result {
        bool done = false;
        bool ok = false;
    };
    const auto result = std::make_shared<Result>();
    QEventLoop loop;
    // Turns null when this function returns, so a later callback touches only the shared result.
    const QPointer<QEventLoop> waiting(&loop);
    const bool started = pagePrinter.Print(std::move(printer), [result, waiting](bool ok) {
        result->done = true;
        result->ok = ok;
        if (waiting)
            waiting->quit();
    });
    if (!started)
        return false;
    // If the callback already ran inside Print, its quit() met a loop that was not running, and
    // exec() would wait for a second one that never comes.
    if (!result->done)
        loop.exec();
    // Still false when something other than the callback ended the loop.
    return result->ok;
}

} // namespace quenmark
