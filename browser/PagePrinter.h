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

} // namespace quenmark
