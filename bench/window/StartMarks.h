#pragma once

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

class QWidget;

namespace quenmark::bench {

// The moments of one start-up, written to standard output for the cold-start
// harness: "MARK <name> <monotonic ns>" as each happens, then, once every
// awaited mark is in and a short settle has passed, "MEMORY <peak> <rss>
// <pss> <processes>" (KiB, summed over this process and its helpers), and
// the event loop ends. A start that does not finish within the bound prints
// "FAILED" and ends with status 1.
class StartMarks final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartMarks)

public:
    StartMarks(std::int64_t mainEntered, QStringList awaited);

    // Marks `name` when the first paint pass that reaches `widget` or one
    // of its children is over.
    void WatchPaint(QWidget* widget, const QString& name);
    // Records `name` once; later calls with the same name do nothing.
    void Mark(const QString& name);
    void Fail(const QString& why);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList awaited_;
    std::map<QString, std::int64_t> marks_;
    struct Watch {
        QWidget* widget;
        QString name;
        bool seen;
    };
    std::vector<Watch> watches_;
    bool finishing_ = false;
};

} // namespace quenmark::bench
