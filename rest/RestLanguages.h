#pragma once

#include "service/Languages.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The REST service's side of the language table (service/Languages.h).
namespace quenmark {

// The language whose REST code is `restCode`, compared without case (the
// service answers "pt-BR" for "pt-br"); nullptr when none.
const Language* FindRestLanguage(std::string_view restCode);

// The ISO639 member for a REST language code: the file code, or for a code
// the table does not know, the code lower-cased.
std::string Iso639ForRest(std::string_view restCode);

// The language box's text turned into the service's language filter.
struct RestLanguageFilter {
    // Sorted REST codes, no repeats; empty means no filter (all languages).
    std::vector<std::string> codes;
    // Set when an item maps to nothing: that item, trimmed, as typed.
    std::optional<std::string> unknown;
};

// Reads a comma list ("hun,eng", " POB ", "all", "pt-br"): items trimmed,
// empty items skipped, case ignored; "all" anywhere, or no item at all,
// means no filter. Stops at the first unknown item.
RestLanguageFilter ParseLanguageBox(std::string_view text);

} // namespace quenmark
