/*
 * Builds query strings in the one form the service accepts without a redirect. A RestSearch is
 * flattened into name and value pairs, which are then sorted, reduced to one per name,
 * lower-cased, normalized by the kind of parameter, stripped of empty and default values, and
 * percent-encoded. The order matters: defaults can be recognized only after normalizing, and
 * encoding has to come last, since its hex digits are upper case.
 */
#include "rest/RestQuery.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>

namespace quenmark {
namespace {

// The service's defaults: sending one of them only earns a redirect.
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

constexpr std::array<std::string_view, 7> kIds{"id",         "imdb_id",        "parent_feature_id",
                                               "tmdb_id",    "parent_imdb_id", "parent_tmdb_id",
                                               "uploader_id"};
constexpr std::array<std::string_view, 4> kIntegers{"episode_number", "page", "season_number",
                                                    "year"};

bool Contains(const auto& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// An empty view means the parameter has no default. It matches no value, as the caller drops empty
// values first.
std::string_view Default(std::string_view name) {
    for (const auto& [key, value] : kDefaults)
        if (key == name)
            return value;
    return {};
}

// "007" gives "7" and "000" gives "0", so a zero is still sent; an empty value stays empty and is
// dropped later.
std::string WithoutLeadingZeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    if (first == std::string_view::npos)
        return digits.empty() ? std::string() : std::string("0");
    return std::string(digits.substr(first));
}

// Expects lower-cased text, so "TT0012345" arrives as "tt0012345" and leaves as "12345".
std::string NormalizeId(std::string_view value) {
    if (value.size() >= 2 && value.substr(0, 2) == "tt")
        value.remove_prefix(2);
    return WithoutLeadingZeros(value);
}

// "fr,en,,fr" gives "en,fr": the empty item is skipped, and sorting puts the two "fr" side by
// side, which std::unique needs to drop one. A value of commas alone gives "".
std::string NormalizeLanguages(std::string_view value) {
    std::vector<std::string> codes;
    std::size_t start = 0;
    while (start <= value.size()) {
        const auto comma = std::min(value.find(',', start), value.size());
        const auto code = value.substr(start, comma - start);
        if (!code.empty())
            codes.emplace_back(code);
        start = comma + 1;
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::string out;
    for (const auto& code : codes) {
        if (!out.empty())
            out += ',';
        out += code;
    }
    return out;
}

} // namespace

std::string LowerCaseText(std::string_view text) {
    // ICU's full mapping in the root locale (no Turkish dotless i), run by
    // run over the well-formed UTF-8; a broken byte stays as it is.
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::int32_t runStart = 0;
    // Lower-cases the bytes from runStart up to `end` and appends them to `out`. A run is
    // converted as a whole because some mappings depend on the neighbouring letters, such as the
    // Greek sigma at the end of a word.
    const auto flush = [&](std::int32_t end) {
        if (end > runStart)
            icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + runStart, end - runStart))
                .toLower(icu::Locale::getRoot())
                .toUTF8String(out);
    };
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        UChar32 c = 0;
        // Moves i past one character, or past a broken sequence with c negative. For "AB", a stray
        // byte and "C", the run "AB" is flushed, the byte copied as it is, and "C" left for the
        // flush after the loop.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            flush(at);
            out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
            runStart = i;
        }
    }
    flush(length);
    return out;
}

std::string EncodeQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        // A plain char may be negative for bytes of 0x80 and up, which would make c >> 4 a wrong
        // index into kHex. As unsigned, the two UTF-8 bytes of "é" give "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += ch;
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

std::string CanonicalQuery(QueryParameters parameters) {
    // Stable, so among repeats of a name the last one given stays last.
    std::stable_sort(parameters.begin(), parameters.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const auto& [name, raw] = parameters[i];
        // Repeats of a name are neighbours after the sort, so only the last of them gets past this
        // line. If that one is empty or the default, the parameter disappears: page=2 followed by
        // page=1 sends no page.
        if (i + 1 < parameters.size() && parameters[i + 1].first == name)
            continue;
        std::string value = LowerCaseText(raw);
        if (Contains(kIds, name))
            value = NormalizeId(value);
        else if (Contains(kIntegers, name))
            value = WithoutLeadingZeros(value);
        else if (name == "languages")
            value = NormalizeLanguages(value);
        // Compared in normalized form, so a page of "01" has become "1" and is dropped as the
        // default.
        if (value.empty() || value == Default(name))
            continue;
        if (!out.empty())
            out += '&';
        out += EncodeQueryValue(name);
        out += '=';
        if (name == "languages") {
            // Codes are letters and hyphens; the separating commas stay literal.
            std::string encoded;
            std::size_t start = 0;
            while (start <= value.size()) {
                const auto comma = std::min(value.find(',', start), value.size());
                if (start > 0)
                    encoded += ',';
                // Encoded code by code, since a pass over the whole list would turn each comma
                // into "%2C".
                encoded += EncodeQueryValue(std::string_view(value).substr(start, comma - start));
                start = comma + 1;
            }
            out += encoded;
        } else {
            out += EncodeQueryValue(value);
        }
    }
    return out;
}

// Passes every field on, filled or not, and leaves the dropping to the overload above. The query
// "Some Show" with season "02" and page 3 gives "page=3&query=some+show&season_number=2"; page 1
// would vanish.
std::string CanonicalQuery(const RestSearch& search) {
    std::string languages;
    for (const auto& code : search.languages) {
        if (!languages.empty())
            languages += ',';
        languages += code;
    }
    return CanonicalQuery({{"moviehash", search.moviehash},
                           {"imdb_id", search.imdb_id},
                           {"parent_imdb_id", search.parent_imdb_id},
                           {"query", search.query},
                           {"season_number", search.season_number},
                           {"episode_number", search.episode_number},
                           {"languages", languages},
                           {"page", std::to_string(search.page)}});
}

} // namespace quenmark
