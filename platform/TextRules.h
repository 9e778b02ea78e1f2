#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark {

// Removes characters with codes 0 to 32 from both ends.
std::string Trimmed(std::string_view text);

// The class library's string-to-integer rules: leading spaces, an optional sign,
// decimal digits or hex digits after "$", "x", "X", "0x", "0X"; the whole text
// must be consumed and the value must fit a signed 32-bit integer.
std::optional<std::int32_t> TryStrToInt(std::string_view text);

// Splits comma text: quoted entries keep commas and blanks, a blank or a comma
// ends an unquoted entry, doubled quotes stand for one.
std::vector<std::string> SplitCommaText(std::string_view text);

// Lowers A to Z only; other bytes stay as they are.
std::string LowerAscii(std::string_view text);
constexpr char LowerAsciiChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
// Not empty, and 0 to 9 only.
bool AllAsciiDigits(std::string_view text);
// 0 to 15 for 0-9, a-f and A-F; -1 for anything else.
int HexDigitValue(char c);

// Equal but for the case of A to Z (codes, header and key names).
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// `text` is one of `list`, compared as EqualIgnoringAsciiCase does.
bool IsOneOfIgnoringAsciiCase(std::string_view text, std::span<const std::string_view> list);

} // namespace quenmark
