#include "platform/TextRules.h"

#include <algorithm>

namespace quenmark {

namespace {

// Takes the byte unsigned: as negative chars, bytes from 0x80 up would count as blank.
bool IsBlank(unsigned char c) {
    return c <= 32;
}

} // namespace

int HexDigitValue(char c) {
    if (IsAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool AllAsciiDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

std::string Trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && IsBlank(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return std::nullopt;
    // The magnitude may reach 2^31 for the negative end of the range.
    const std::uint64_t limit = negative ? 2147483648ULL : 2147483647ULL;
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int digit =
            base == 16 ? HexDigitValue(text[i]) : (IsAsciiDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (value > limit)
            return std::nullopt;
    }
    const std::int64_t signed_value =
        negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(signed_value);
}

// For example, a b,"c, d" gives three entries: a, then b, then c, d. A quote is special only at
// the start of an entry, and one left unclosed takes the rest of the text.
std::vector<std::string> SplitCommaText(std::string_view text) {
    // A zero byte ends the text, as it ends a zero-terminated string.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    std::vector<std::string> entries;
    const std::size_t n = text.size();
    auto blank = [&](std::size_t i) {
        return i < n && IsBlank(static_cast<unsigned char>(text[i]));
    };
    std::size_t i = 0;
    while (blank(i))
        ++i;
    while (i < n) {
        std::string entry;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        entry.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry.push_back(text[i++]);
            }
        } else {
            const std::size_t start = i;
            // May take nothing, as between the commas of "a,,b"; the comma is consumed below, so
            // the outer loop still advances.
            while (i < n && !IsBlank(static_cast<unsigned char>(text[i])) && text[i] != ',')
                ++i;
            entry.assign(text.substr(start, i - start));
        }
        entries.push_back(std::move(entry));
        while (blank(i))
            ++i;
        if (i < n && text[i] == ',') {
            // A comma as the very last character leaves nothing for another pass, so its empty
            // entry is added here: "a," gives "a" and "".
            if (i + 1 == n)
                entries.emplace_back();
            ++i;
            while (blank(i))
                ++i;
        }
    }
    return entries;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = LowerAsciiChar(c);
    return out;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many elements from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAsciiChar(x) == LowerAsciiChar(y);
           });
}

bool IsOneOfIgnoringAsciiCase(std::string_view text, std::span<const std::string_view> list) {
    return std::any_of(list.begin(), list.end(),
                       [&](std::string_view item) { return EqualIgnoringAsciiCase(text, item); });
}

} // namespace quenmark
