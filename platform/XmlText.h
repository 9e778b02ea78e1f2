#pragma once

#include <string>
#include <string_view>

namespace quenmark {

// Text as XML 1.0 element content: & < > " escaped, CR kept as a character
// reference (a parser would turn a bare one into LF), the characters XML 1.0
// forbids (controls other than tab, LF and CR; U+FFFE, U+FFFF) dropped, and
// broken UTF-8 replaced by U+FFFD, so any input gives a well-formed document.
std::string XmlEscapeText(std::string_view text);

} // namespace quenmark
