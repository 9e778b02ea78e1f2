/*
 * Reads a raw subtitle search query pair by pair and rebuilds it in canonical form.
 * JudgeSubtitlesQuery splits on "&", decodes name and value, passes the value through
 * CanonicalValue, drops it if it is empty or a default, and keeps the rest in a sorted map from
 * which the canonical query is written. Along the way one flag turns false at the first departure
 * and stays false, so the verdict carries both the answer and the corrected form.
 */
#include "tests/service/CanonicalQuery.h"

#include "tests/service/HttpMessage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <utility>
#include <vector>

namespace quenmark::test {

namespace {

// Values here must already be in the form CanonicalValue gives (lower case, no leading zeros),
// because IsDefault compares them after that step: "page=01" becomes "1" and is then dropped.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kDefaults{{
    {"ai_translated", "include"},
    {"foreign_parts_only", "include"},
    {"hearing_impaired", "include"},
    {"machine_translated", "exclude"},
    {"moviehash_match", "include"},
    {"page", "1"},
    {"trusted_sources", "include"},
    {"type", "all"},
}};

// Names whose values are numbers: leading zeros go.
constexpr std::array<std::string_view, 11> kNumbers{"episode_number",
                                                    "id",
                                                    "imdb_id",
                                                    "page",
                                                    "parent_feature_id",
                                                    "parent_imdb_id",
                                                    "parent_tmdb_id",
                                                    "season_number",
                                                    "tmdb_id",
                                                    "uploader_id",
                                                    "year"};

// Empty text is not a number; CanonicalValue relies on this when it computes digits.size() - 1.
bool IsDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns -1 for anything that is not a hex digit, so a caller has to test the result before
// combining it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string CanonicalValue(const std::string& name, std::string value) {
    value = AsciiLower(value);
    if (name == "languages") {
        // The set both sorts and removes repeats, so "hu,en,,en" becomes "en,hu"; empty items are
        // skipped below.
        std::set<std::string> codes;
        std::size_t from = 0;
        while (from <= value.size()) {
            auto comma = value.find(',', from);
            if (comma == std::string::npos)
                comma = value.size();
            if (comma > from)
                codes.insert(value.substr(from, comma - from));
            from = comma + 1;
        }
        std::string joined;
        for (const auto& code : codes)
            joined += (joined.empty() ? "" : ",") + code;
        return joined;
    }
    if (std::find(kNumbers.begin(), kNumbers.end(), name) != kNumbers.end()) {
        std::string digits = value;
        if ((name == "imdb_id" || name == "parent_imdb_id") && digits.starts_with("tt"))
            digits.erase(0, 2);
        if (IsDigits(digits)) {
            // For all zeros find_first_not_of gives npos, and the min then leaves one digit: "000"
            // becomes "0", while "tt0012" became "0012" above and ends as "12".
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            return digits;
        }
    }
    return value;
}

bool IsDefault(std::string_view name, std::string_view value) {
    for (const auto& [n, v] : kDefaults)
        if (n == name)
            return v == value;
    return false;
}

} // namespace

std::string DecodeQueryComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // A malformed escape is no error: "%4" or "%zz" falls to the last branch and is copied
            // as it stands, while "%41" gives 4 * 16 + 1 = 65, "A".
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string EncodeQueryComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The bound of 0x80 keeps isalnum from accepting high bytes in some locales, so UTF-8 text
        // is escaped byte by byte: C3 A9 becomes "%C3%A9".
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == '-' || c == '.' || c == '_' || c == '~' || c == ',') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

QueryVerdict JudgeSubtitlesQuery(std::string_view query, bool present) {
    QueryVerdict verdict;
    // A bare "?" has no pairs for the loop to reject, so it is ruled out here.
    bool canonical = !(present && query.empty());
    std::string previousName;
    std::size_t from = 0;
    while (from < query.size()) {
        auto amp = query.find('&', from);
        if (amp == std::string_view::npos)
            amp = query.size();
        const std::string_view pair = query.substr(from, amp - from);
        from = amp + 1;
        if (amp + 1 == query.size())
            canonical = false; // a trailing "&"
        if (pair.empty()) {
            canonical = false;
            continue;
        }
        const auto eq = pair.find('=');
        const std::string name = DecodeQueryComponent(pair.substr(0, eq));
        const std::string_view rawValue =
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        const std::string sent = DecodeQueryComponent(rawValue);
        // This looks at the raw text, since after decoding "%20" and "+" are the same space. A
        // name that changes when decoded was sent escaped, which is not canonical either.
        if (AsciiLower(rawValue).find("%20") != std::string::npos ||
            rawValue.find(' ') != std::string_view::npos || name != pair.substr(0, eq))
            canonical = false;
        if (!previousName.empty() && !(previousName < name))
            canonical = false; // out of order, or repeated
        // Set before a pair can be dropped, so empty and default parameters still count for the
        // order.
        previousName = name;
        const std::string value = CanonicalValue(name, sent);
        // One comparison catches upper case, "tt", leading zeros and an unsorted language list
        // alike.
        if (value != sent)
            canonical = false;
        if (value.empty() || IsDefault(name, value)) {
            canonical = false;
            continue;
        }
        verdict.params[name] = value; // a repeated name: the last one holds
    }
    // The map iterates in ascending order of name, which gives the required order whatever was
    // sent: "type=Movie&page=1" ends as "type=movie".
    for (const auto& [name, value] : verdict.params)
        verdict.canonicalQuery +=
            (verdict.canonicalQuery.empty() ? "" : "&") + name + "=" + EncodeQueryComponent(value);
    verdict.canonical = canonical;
    return verdict;
}

} // namespace quenmark::test
