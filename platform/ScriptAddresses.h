#pragma once

#include <string>
#include <string_view>

namespace quenmark {

// A page whose scripts run would also run a `javascript:` address in an
// iframe's src, an object's data or an animated href without any click. The
// page as the engine will read it, with every attribute value that the
// address parser would take for a `javascript:` address (character
// references, letter case, blanks and control characters included) made
// empty: a link to the page itself, which goes nowhere, or an empty frame.
// A srcdoc document is read the same way. Text attributes and event handlers
// (on...) stay. ASCII-compatible encodings only, as the stylesheets write.
std::string WithoutScriptAddresses(std::string_view html);

} // namespace quenmark
