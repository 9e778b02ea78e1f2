/*
 * Escapes text in one pass, one UTF-8 sequence at a time. SequenceLength first decides whether the
 * bytes at the current position are well formed, and only single ASCII bytes reach the switch that
 * escapes or drops them. Output is not scanned again, so the ampersand of an added reference is
 * not itself escaped.
 */
#include "platform/XmlText.h"

namespace quenmark {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Gives 0 past the end, which fails the tests on later bytes, so a cut-off sequence counts as
    // malformed.
    const auto at = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
    };
    if (b0 < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return Continuation(at(1)) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char b1 = at(1);
        // After E0, a second byte below A0 would encode a value that fits in two bytes.
        const bool second = b0 == 0xE0   ? (b1 >= 0xA0 && b1 <= 0xBF)
                            : b0 == 0xED ? (b1 >= 0x80 && b1 <= 0x9F) // no surrogates
                                         : Continuation(b1);
        return second && Continuation(at(2)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char b1 = at(1);
        // The bounds shut out overlong forms after F0 and values above U+10FFFF after F4.
        const bool second = b0 == 0xF0   ? (b1 >= 0x90 && b1 <= 0xBF)
                            : b0 == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F)
                                         : Continuation(b1);
        return second && Continuation(at(2)) && Continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

} // namespace

std::string XmlEscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = SequenceLength(text, i);
        // Steps over one byte only, so E2 82 followed by A gives two U+FFFD and then A.
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        if (length == 3 && text.substr(i, 2) == "\xEF\xBF" &&
            (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            i += 3; // U+FFFE and U+FFFF are no XML characters
            continue;
        }
        if (length > 1) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        const char c = text[i++];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
        case '\n':
            out += c;
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out += c;
            break;
        }
    }
    return out;
}

} // namespace quenmark
