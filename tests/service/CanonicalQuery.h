#pragma once

// The REST face's own reading of a search query: is it in the one form the
// service accepts without a redirect, and if not, what is that form. Written
// apart from any client code on purpose: it is what the tests check against.

#include <map>
#include <string>
#include <string_view>

namespace quenmark::test {

struct QueryVerdict {
    // The query as sent was already in canonical form.
    bool canonical = false;
    // The canonical form, encoded ("" when no parameter is left).
    std::string canonicalQuery;
    // The canonical parameters, decoded.
    std::map<std::string, std::string> params;
};

// Judges the part of a target after "?" (`present` false when the target had
// no "?" at all). Canonical means: names in ascending order, each once; no
// empty value and no value equal to its default (page=1 included); values in
// lower case; no "tt" and no leading zeros in ids and numbers; the languages
// list sorted, without repeats; spaces as "+", never "%20". A comma may be
// sent as is or as %2C; other characters may be percent-encoded or not.
QueryVerdict JudgeSubtitlesQuery(std::string_view query, bool present = true);

// Decodes %XX and "+" (a space).
std::string DecodeQueryComponent(std::string_view text);
// Encodes a value the canonical way: letters, digits, "-._~," as they are,
// a space as "+", anything else as %XX (upper-case hex).
std::string EncodeQueryComponent(std::string_view text);

} // namespace quenmark::test
