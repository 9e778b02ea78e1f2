#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QPageLayout;
class QPageRanges;
class QPrinter;
class QWebEngineView;

namespace quenmark {

// Prints a view's page, one job at a time. The engine paints on the printer
// from a thread of its own until it reports the end, so the job keeps the
// printer alive until then, even when its starter has gone.
class PagePrinter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PagePrinter)

public:
    using Done = std::function<void(bool ok)>;

    explicit PagePrinter(QWebEngineView* view);
    ~PagePrinter() override;

    bool Busy() const { return busy_; }

    // Each starts a job and returns true, or returns false at once when a job
    // is already running. `done` runs once, with the engine's verdict.
    bool Print(std::shared_ptr<QPrinter> printer, Done done);
    bool PrintToPdf(const QString& fileName, const QPageLayout& layout, const QPageRanges& ranges,
                    Done done);

    // Waits up to `timeoutMs` for the running job to end, telling nobody:
    // the view calls it as it goes, when whoever started the job may be half
    // gone. A job still running after that keeps its printer for good: a
    // small leak is better than a thread painting on freed memory.
    void Drain(int timeoutMs);

signals:
    void BusyChanged(bool busy);

private:
    void Start(Done done);
    void Finish(bool ok);

    QWebEngineView* view_;
    bool busy_ = false;
    std::shared_ptr<QPrinter> printer_;
    Done done_;
};

// The window's print policy.
// The engine rasterises each page at the printer's resolution; past this the
// pictures only grow (a page at 1200 dpi is half a gigabyte and takes
// seconds), they get no sharper on paper.
constexpr int kPrintDpi = 300;
// The preview keeps every page as a picture and scales it on each repaint;
// at screen resolution it shows the same and is ready many times sooner.
constexpr int kPreviewDpi = 96;

void LimitPrintResolution(QPrinter& printer);
// Starts the job the print dialog set up: a PDF file through the engine's own
// PDF writer, which keeps the text as text, anything else as pictures of
// pages at a limited resolution. False when a job already runs.
bool PrintAsChosen(PagePrinter& pagePrinter, std::shared_ptr<QPrinter> printer,
                   PagePrinter::Done done);
// Paints one pass of a print preview (or of its own Print button) and waits
// for its end: a preview paints only while its request is handled. True
// when the engine reported success.
bool PaintPreviewPass(PagePrinter& pagePrinter, std::shared_ptr<QPrinter> printer);

} // namespace quenmark
