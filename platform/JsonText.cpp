/*
 * Copies byte by byte, so UTF-8 sequences pass through unchanged while the output grows.
 */
#include "platform/JsonText.h"

namespace quenmark {

std::string JsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unsigned, since a negative char would pass the u < 0x20 test.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace quenmark
