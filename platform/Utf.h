#pragma once

#include <string>

namespace quenmark {

// Conversions between UTF-8 and UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

} // namespace quenmark
