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

// A downloaded subtitle as UTF-8, whatever it came in: a UTF-16 or UTF-32
// byte-order mark names its encoding, valid UTF-8 stays as it is, else
// `named` (the service's word for it) or, when that is empty, what ICU's
// detector finds. Fails when none of them reads the bytes as text.
Utf8Conversion SubtitleToUtf8(std::string_view bytes, std::string_view named = {});

} // namespace quenmark
