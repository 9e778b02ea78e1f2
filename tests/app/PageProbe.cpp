#include "tests/app/PageProbe.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace quenmark::test {

QVariant RunScript(QWebEngineView* view, const QString& script) {
    QVariant value;
    QEventLoop loop;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        value = v;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return value;
}

QString PageText(QWebEngineView* view) {
    QString text;
    QEventLoop loop;
    view->page()->toPlainText([&](const QString& t) {
        text = t;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return text;
}

QPoint CentreOf(QWebEngineView* view, const QString& selector) {
    const QVariant v = RunScript(
        view,
        QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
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
    const auto c = QObject::connect(view, &QWebEngineView::loadFinished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return finished;
}

QWidget* InputWidget(QWebEngineView* view) {
    return view->focusProxy() ? view->focusProxy() : view;
}

} // namespace quenmark::test
