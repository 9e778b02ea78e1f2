#pragma once

#include <QPoint>
#include <QString>
#include <QVariant>

class QWebEngineView;

namespace quenmark::test {

// Runs a script in our own world of the page and waits for its value.
QVariant RunScript(QWebEngineView* view, const QString& script);
// The page's text as the user sees it.
QString PageText(QWebEngineView* view);
// The centre of the first element matching `selector`, in view coordinates.
QPoint CentreOf(QWebEngineView* view, const QString& selector);
// Waits for the view's next page to be complete; false on time-out.
bool WaitForLoad(QWebEngineView* view, int timeoutMs = 15000);
// The widget that receives the page's mouse events.
QWidget* InputWidget(QWebEngineView* view);

} // namespace quenmark::test
