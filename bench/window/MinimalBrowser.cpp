// The floor of a cold start: the least a Qt WebEngine program does to show a
// blank page, marked like the window (first paint, page loaded, memory),
// plus what the window must do before it is ready: its first tick 250 ms
// after the view's creation begins, and then the start-up log-in's
// exchanges with the service (QUENMARK_ENDPOINT, through the same relay).
#include "bench/window/FloorLogIn.h"
#include "bench/window/ProcessTree.h"
#include "bench/window/StartMarks.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The window's Timer1: started as its creation begins.
constexpr int kFirstTickMs = 250;

} // namespace

int main(int argc, char** argv) {
    const auto entered = quenmark::bench::MonotonicNs();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    quenmark::bench::StartMarks marks(entered, {QStringLiteral("painted"), QStringLiteral("view"),
                                                QStringLiteral("page"), QStringLiteral("panel")});
    const char* endpoint = std::getenv("QUENMARK_ENDPOINT");
    std::thread logIn;
    // Beside the event loop, as a floor should: the window's own log-in
    // pumps events while it waits.
    QTimer::singleShot(kFirstTickMs, &marks, [&] {
        marks.Mark(QStringLiteral("login"));
        logIn = std::thread([&marks, address = std::string(endpoint ? endpoint : "")] {
            std::string why;
            const bool ok = quenmark::bench::FloorLogIn(address, why);
            QMetaObject::invokeMethod(&marks, [&marks, ok, why] {
                if (ok)
                    marks.Mark(QStringLiteral("panel"));
                else
                    marks.Fail(QStringLiteral("log-in: ") + QString::fromStdString(why));
            });
        });
    });
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, &marks,
                     [&marks] { marks.Mark(QStringLiteral("page")); });
    // The window's own client size, so both paint the same area.
    view.resize(952, 558);
    view.load(QUrl(QStringLiteral("about:blank")));
    view.show();
    // The view is the whole window here.
    marks.WatchPaint(&view, QStringLiteral("painted"));
    marks.WatchPaint(&view, QStringLiteral("view"));
    const int status = app.exec();
    if (logIn.joinable())
        logIn.join();
    return status;
}
