/*
 * Replaces what could disturb a terminal with '?'. TerminalText walks the bytes, Decode reads one
 * UTF-8 sequence at a time and Unsafe judges its code point, so a replaced character of several
 * bytes becomes a single '?'.
 */
#include "cli/TerminalText.h"

#include <cstdint>

namespace quenmark::cli {

namespace {

bool Unsafe(std::uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// The length of the UTF-8 sequence at `text[i]` and its code point, or 0 for
// a byte that starts no valid sequence.
std::size_t Decode(std::string_view text, std::size_t i, std::uint32_t& code) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1FU;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0FU;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07U;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3FU);
    }
    // Refuses overlong forms, values past the end of Unicode and surrogates. The bytes C0 AF give
    // 0x2F, below the 0x80 where two-byte forms start, so a character cannot hide in a longer
    // spelling.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string TerminalText(std::string_view text, bool keepLines) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = Decode(text, i, code);
        if (length == 0) {
            out += '?';
            // Only one byte is skipped, not the length its lead claims, so a good character after
            // a cut sequence survives: E2 41 gives "?A".
            ++i;
            continue;
        }
        // A carriage return is replaced even with `keepLines`.
        if (Unsafe(code) && !(keepLines && (code == '\n' || code == '\t')))
            out += '?';
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace quenmark::cli
