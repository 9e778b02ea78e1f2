/*
 * Records when named start-up moments first happen, then measures memory and ends the event loop.
 * A watched widget's paint reaches the application-wide event filter, which queues a mark; the
 * mark that completes the awaited set starts the settle timer, and that timer measures and exits.
 * The application object must exist first, and its loop must run for timers to fire.
 */
#include "bench/window/StartMarks.h"

#include "bench/window/ProcessTree.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace quenmark::bench {

namespace {

// Helpers started late are still counted; the same wait for every program.
constexpr int kSettleMs = 300;
constexpr int kBoundMs = 60000;

} // namespace

StartMarks::StartMarks(std::int64_t mainEntered, QStringList awaited)
    : awaited_(std::move(awaited)) {
    // Stored directly because the time was taken before this object existed; a later mark named
    // "main" is ignored.
    marks_[QStringLiteral("main")] = mainEntered;
    std::printf("MARK main %lld\n", static_cast<long long>(mainEntered));
    QTimer::singleShot(kBoundMs, this, [this] { Fail(QStringLiteral("time-out")); });
}

void StartMarks::WatchPaint(QWidget* widget, const QString& name) {
    // One filter serves every watch, so only the first call installs it. Widgets are not owned and
    // must live until their first paint is seen.
    if (watches_.empty())
        QCoreApplication::instance()->installEventFilter(this);
    watches_.push_back({widget, name, false});
}

bool StartMarks::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
        auto* painted = static_cast<QWidget*>(watched);
        for (Watch& watch : watches_) {
            // isAncestorOf is false for the widget itself, hence the separate comparison.
            if (watch.seen || (painted != watch.widget && !watch.widget->isAncestorOf(painted)))
                continue;
            // Set before the timer fires, so a second paint cannot queue the mark again.
            watch.seen = true;
            // A paint pass runs to its end without returning to the loop.
            QTimer::singleShot(0, this, [this, name = watch.name] { Mark(name); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void StartMarks::Mark(const QString& name) {
    if (marks_.count(name) != 0)
        return;
    // Taken before printing, so output does not delay the recorded time.
    const std::int64_t now = MonotonicNs();
    marks_[name] = now;
    std::printf("MARK %s %lld\n", qPrintable(name), static_cast<long long>(now));
    std::fflush(stdout);
    for (const QString& awaited : awaited_)
        if (marks_.count(awaited) == 0)
            return;
    if (finishing_)
        return;
    // Keeps an extra mark during the settle from starting a second measurement.
    finishing_ = true;
    QTimer::singleShot(kSettleMs, this, [] {
        const TreeMemory memory = MeasureTree(::getpid());
        std::printf("MEMORY %ld %ld %ld %d\n", memory.hwmKiB, memory.rssKiB, memory.pssKiB,
                    memory.processes);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

void StartMarks::Fail(const QString& why) {
    std::printf("FAILED %s\n", qPrintable(why));
    std::fflush(stdout);
    QCoreApplication::exit(1);
}

} // namespace quenmark::bench
