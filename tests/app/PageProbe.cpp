#include "tests/app/PageProbe.h"

#include "browser/psvBrowser.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

namespace quenmark::test {

namespace {

// Waits for an engine callback. The answer lives in state shared with the
// callback, which the engine may still run after a time-out has ended the wait.
// The bound is generous: a script over a 3 MB page on a loaded machine takes
// more than ten seconds, and only a failing test ever waits it out.
template <typename T, typename Ask> T AskAndWait(Ask ask) {
    struct Answer {
        T value{};
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    const QPointer<QEventLoop> waiting(&loop);
    ask([answer, waiting](const T& value) {
        answer->value = value;
        answer->done = true;
        if (waiting)
            waiting->quit();
    });
    if (!answer->done) {
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return answer->value;
}

} // namespace

QVariant RunScript(QWebEngineView* view, const QString& script) {
    return AskAndWait<QVariant>([&](auto done) {
        view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, done);
    });
}

QString PageText(QWebEngineView* view) {
    return AskAndWait<QString>([&](auto done) { view->page()->toPlainText(done); });
}

QPoint CentreOf(QWebEngineView* view, const QString& selector) {
    const QVariant v = RunScript(
        view,
        // The first line's box: a link that wraps has its centre between lines.
        QStringLiteral("(function(){var r=document.querySelector('%1').getClientRects()[0];"
                       "return [r.left+r.width/2, r.top+r.height/2];})()")
            .arg(selector));
    const QVariantList xy = v.toList();
    const double zoom = view->zoomFactor();
    return xy.size() == 2 ? QPoint(int(xy[0].toDouble() * zoom), int(xy[1].toDouble() * zoom))
                          : QPoint();
}

bool WaitForLoad(QWebEngineView* view, int timeoutMs) {
    bool finished = false;
    QEventLoop loop;
    const auto done = [&] {
        finished = true;
        loop.quit();
    };
    // Our browser shows most pages without loading a document.
    auto* browser = qobject_cast<TpsvWebBrowser*>(view);
    const auto c = browser
                       ? QObject::connect(browser, &TpsvWebBrowser::DocumentComplete, &loop, done)
                       : QObject::connect(view, &QWebEngineView::loadFinished, &loop, done);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return finished;
}

QWidget* InputWidget(QWebEngineView* view) {
    return view->focusProxy() ? view->focusProxy() : view;
}

} // namespace quenmark::test
