// A cold start of the window, step for step as the program's main does it,
// marked for the cold-start harness: first paint, the blank results page
// loaded, the session panel filled by the start-up log-in, and memory.
#include "app/Application.h"
#include "app/Unit1.h"
#include "bench/window/ProcessTree.h"
#include "bench/window/StartMarks.h"
#include "movie/CommandLine.h"
#include "render/XmlDocument.h"
#include "tests/app/WindowParts.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <memory>

namespace {

class TimerTickMark : public QObject {
public:
    TimerTickMark(QTimer* timer, quenmark::bench::StartMarks& marks, QString name)
        : marks_(marks), name_(std::move(name)) {
        timer->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            marks_.Mark(name_);
        return QObject::eventFilter(watched, event);
    }

private:
    quenmark::bench::StartMarks& marks_;
    QString name_;
};

} // namespace

int main(int argc, char** argv) {
    const auto entered = quenmark::bench::MonotonicNs();
    quenmark::SetProcessArguments(argc, argv);
    quenmark::QuenmarkApplication::PrepareProcess();
    quenmark::QuenmarkApplication app(argc, argv);
    quenmark::EnsureWindowFont();
    quenmark::XmlEngine::Instance();
    quenmark::bench::StartMarks marks(entered, {QStringLiteral("painted"), QStringLiteral("view"),
                                                QStringLiteral("page"), QStringLiteral("panel")});

    auto form = std::make_unique<quenmark::TForm1>(
        quenmark::TForm1::Options{QCoreApplication::applicationDirPath().toStdString()});
    quenmark::TForm1* window = form.get();
    marks.Mark(QStringLiteral("created"));
    // The start-up log-in begins when Timer1 first fires (an event filter sees
    // the tick before the window's own handler runs).
    const quenmark::WindowParts parts = Parts(*window);
    TimerTickMark loginStart(parts.Timer1, marks, QStringLiteral("login"));
    const QString before = parts.Label7->text();
    QObject::connect(parts.wb1, &quenmark::TpsvWebBrowser::DocumentComplete, &marks,
                     [&marks] { marks.Mark(QStringLiteral("page")); });
    // Connected after the window's own handler, so this runs once the
    // start-up step has returned.
    QObject::connect(parts.Timer1, &QTimer::timeout, &marks, [&marks, window, parts, before] {
        if (!window->StartupDone())
            return;
        if (parts.Label1->toolTip().isEmpty() || parts.Label7->text() == before)
            marks.Fail(QStringLiteral("the session panel stayed empty"));
        else
            marks.Mark(QStringLiteral("panel"));
    });
    if (const QScreen* screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    marks.WatchPaint(window, QStringLiteral("painted"));
    marks.WatchPaint(parts.wb1, QStringLiteral("view"));
    const int status = app.exec();
    form.reset();
    return status;
}
