// The floor of a cold start: the least a Qt WebEngine program does to show a
// blank page, marked like the window (first paint, page loaded, memory).
#include "bench/window/ProcessTree.h"
#include "bench/window/StartMarks.h"

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
    const auto entered = quenmark::bench::MonotonicNs();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    quenmark::bench::StartMarks marks(
        entered, {QStringLiteral("painted"), QStringLiteral("view"), QStringLiteral("page")});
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
    return app.exec();
}
