/*
 * Keeps javascript: addresses in links and forms from being followed, in two ways. One is a script
 * added to the page, whose capturing listeners on the window cancel the default action of such
 * clicks and submits; the other passes HTML bytes through the platform's text filter.
 */
#include "browser/ScriptLinkGuard.h"

#include "platform/ScriptAddresses.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <string>
#include <string_view>

namespace quenmark {

namespace {

// The address is resolved as the engine would resolve it (case, blanks,
// tabs and control characters inside the scheme all count for nothing).
constexpr char kGuard[] = R"JS((function () {
  function isScript(raw) {
    if (raw === null || raw === undefined) return false;
    try { return new URL(String(raw), document.baseURI).protocol === 'javascript:'; }
    catch (e) { return false; }
  }
  function linkAddress(el) {
    var a = el && el.closest ? el.closest('a, area') : null;
    if (!a) return null;
    var raw = a.getAttribute('href');
    return raw !== null ? raw : a.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
  }
  function guardLink(e) {
    var target = e.target && e.target.nodeType === 3 ? e.target.parentElement : e.target;
    if (isScript(linkAddress(target))) e.preventDefault();
  }
  function guardForm(e) {
    var by = e.submitter;
    var action = by && by.hasAttribute && by.hasAttribute('formaction')
        ? by.getAttribute('formaction') : e.target.getAttribute('action');
    if (isScript(action)) e.preventDefault();
  }
  window.addEventListener('click', guardLink, true);
  window.addEventListener('auxclick', guardLink, true);
  window.addEventListener('submit', guardForm, true);
})();)JS";

} // namespace

void InstallScriptLinkGuard(QWebEnginePage* page) {
    QWebEngineScript script;
    script.setName(QStringLiteral("quenmark-script-link-guard"));
    script.setSourceCode(QString::fromLatin1(kGuard));
    // The listeners must be in place before the page's own scripts run.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // This world shares the document but not the page's script globals, so a page that redefines
    // URL does not change the check.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // Each frame has its own window, and events inside it do not reach the parent's listeners.
    script.setRunsOnSubFrames(true);
    page->scripts().insert(script);
}

QByteArray WithoutScriptAddresses(const QByteArray& html) {
    // The string_view argument picks the platform's overload; passing html itself would call this
    // function again.
    const std::string clean = WithoutScriptAddresses(
        std::string_view(html.constData(), static_cast<std::size_t>(html.size())));
    // Copies by explicit length, since clean ends with this call and may hold zero bytes.
    return {clean.data(), static_cast<qsizetype>(clean.size())};
}

} // namespace quenmark
