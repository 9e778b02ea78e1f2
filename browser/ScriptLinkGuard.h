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

// WithoutScriptAddresses (platform/ScriptAddresses.h) on a page's bytes.
QByteArray WithoutScriptAddresses(const QByteArray& html);

} // namespace quenmark
