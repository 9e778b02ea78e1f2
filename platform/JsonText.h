#pragma once

#include <string>
#include <string_view>

namespace quenmark {

// `text` as a JSON string literal, quotes included: '"' and '\\' escaped,
// control characters (and DEL) as \u00XX, everything else as it stands.
std::string JsonQuoted(std::string_view text);

} // namespace quenmark
