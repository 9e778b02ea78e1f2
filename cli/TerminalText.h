#pragma once

#include <string>
#include <string_view>

namespace quenmark::cli {

// Text from the service (or a file name) made safe to print on a terminal:
// control characters (C0, DEL and the C1 range U+0080-U+009F), the marks that
// reorder text (U+061C, U+200E/F, U+202A-U+202E, U+2066-U+2069) and bytes that
// are not UTF-8 each become '?', so nothing can move the cursor, change the
// terminal's state or make a line read other than it is. `keepLines` keeps
// line feeds and tabs, for multi-line text.
std::string TerminalText(std::string_view text, bool keepLines = false);

} // namespace quenmark::cli
