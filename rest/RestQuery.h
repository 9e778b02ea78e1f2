#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenmark {

// The service answers a query string that is not in its canonical form with a
// redirect, and each redirect counts against the rate limit, so every query is
// built canonically:
//  - parameters sorted by name, each name once (the last value given wins);
//  - empty values dropped, and values equal to the service's default
//    (page=1, type=all, hearing_impaired=include, ...);
//  - every value lower-cased, in every script;
//  - ids (imdb_id, parent_imdb_id, ...) without "tt" and leading zeros, the
//    other integers (season_number, episode_number, page, year) without
//    leading zeros;
//  - the languages list sorted, without repeats, comma-joined;
//  - percent-encoding of everything but A-Z a-z 0-9 - . _ ~, a space as "+",
//    and the commas of the languages list literal.
using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// "languages=en,fr&moviehash=0123456789abcdef" (no leading "?"; "" when no
// parameter is left).
std::string CanonicalQuery(QueryParameters parameters);

// One subtitle search as the service's parameters. Empty fields are not sent.
struct RestSearch {
    std::string moviehash;
    std::string imdb_id;
    std::string parent_imdb_id; // a TV show's: imdb_id finds movies and episodes
    std::string query;
    std::string season_number;
    std::string episode_number;
    std::vector<std::string> languages; // the service's codes ("en", "pt-br")
    int page = 1;
};

std::string CanonicalQuery(const RestSearch& search);

// Lower-cases UTF-8 text in every script (Unicode's full mapping, no
// language's special rules); broken sequences stay unchanged.
std::string LowerCaseText(std::string_view text);

// Percent-encodes one query value as described above ("+" for a space).
std::string EncodeQueryValue(std::string_view value);

} // namespace quenmark
