#pragma once

#include <QByteArray>

class QWebEnginePage;

namespace quenmark {

// With scripts on, the engine runs a `javascript:` address of a link inside
// the page without asking the navigation policy, so a service value copied
// into an href by a user's stylesheet would become script. This guard, run in
// our own script world from the start of every document, cancels the
// activation of such links and the submission of such forms; the page's own
// scripts and handlers run as before.
void InstallScriptLinkGuard(QWebEnginePage* page);

// A page whose scripts run would also run a `javascript:` address in an
// iframe's src, an object's data or an animated href without any click. The
// page as the engine will read it, with every attribute value that the
// address parser would take for a `javascript:` address (character
// references, letter case, blanks and control characters included) made
// empty: a link to the page itself, which goes nowhere, or an empty frame.
// A srcdoc document is read the same way. Text attributes and event handlers
// (on...) stay. ASCII-compatible encodings only, as the stylesheets write.
QByteArray WithoutScriptAddresses(const QByteArray& html);

} // namespace quenmark
