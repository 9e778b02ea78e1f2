#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quenmark {

// The outcome of turning a text into UTF-8.
struct Utf8Conversion {
    std::optional<std::string> text; // the UTF-8 text
    std::string problem;             // set exactly when `text` is empty
};

// Converts `bytes` from `encoding` (an iconv name such as "CP1250" or
// "Windows-1250") into UTF-8. An empty encoding, or UTF-8 itself, gives the
// bytes unchanged; an encoding iconv does not know fails, and so do bytes
// that are not text in it. The result is capped at kMaxSubtitleBytes.
Utf8Conversion ToUtf8(std::string_view bytes, std::string_view encoding);

} // namespace quenmark
