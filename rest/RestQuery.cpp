#include "rest/RestQuery.h"

#include <algorithm>
#include <array>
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

std::string_view Default(std::string_view name) {
    for (const auto& [key, value] : kDefaults)
        if (key == name)
            return value;
    return {};
}

std::string WithoutLeadingZeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    if (first == std::string_view::npos)
        return digits.empty() ? std::string() : std::string("0");
    return std::string(digits.substr(first));
}

std::string NormalizeId(std::string_view value) {
    if (value.size() >= 2 && value.substr(0, 2) == "tt")
        value.remove_prefix(2);
    return WithoutLeadingZeros(value);
}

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

// The lower-case form of one capital letter, or nullopt when it has none here.
std::optional<char32_t> LowerOf(char32_t c) {
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149) {
        if (c == 0x178)
            return 0xFF;
        // Pairs start at even code points, except in the two runs that begin
        // at U+0139 and U+0179.
        const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if ((c % 2 == 1) == oddPairs)
            return c + 1;
        return std::nullopt;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 0x20;
    switch (c) {
    case 0x386:
        return 0x3AC;
    case 0x388:
    case 0x389:
    case 0x38A:
        return c + 0x25;
    case 0x38C:
        return 0x3CC;
    case 0x38E:
    case 0x38F:
        return c + 0x3F;
    default:
        break;
    }
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string LowerCaseText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // Only one- and two-byte sequences hold letters this folds.
        if (b0 < 0x80) {
            out += static_cast<char>(b0 >= 'A' && b0 <= 'Z' ? b0 + 0x20 : b0);
            ++i;
            continue;
        }
        if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            const char32_t c =
                (char32_t(b0 & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            if (const auto lower = LowerOf(c))
                AppendUtf8(out, *lower);
            else
                out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::string EncodeQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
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
        if (i + 1 < parameters.size() && parameters[i + 1].first == name)
            continue;
        std::string value = LowerCaseText(raw);
        if (Contains(kIds, name))
            value = NormalizeId(value);
        else if (Contains(kIntegers, name))
            value = WithoutLeadingZeros(value);
        else if (name == "languages")
            value = NormalizeLanguages(value);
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

std::string CanonicalQuery(const RestSearch& search) {
    std::string languages;
    for (const auto& code : search.languages) {
        if (!languages.empty())
            languages += ',';
        languages += code;
    }
    return CanonicalQuery({{"moviehash", search.moviehash},
                           {"imdb_id", search.imdb_id},
                           {"query", search.query},
                           {"season_number", search.season_number},
                           {"episode_number", search.episode_number},
                           {"languages", languages},
                           {"page", std::to_string(search.page)}});
}

} // namespace quenmark
