#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark {

// One language as both services name it.
struct RestLanguage {
    std::string_view rest;          // the REST service's code: "en", "pt-br"
    std::string_view subLanguageId; // the XML-RPC service's three letters: "eng", "pob"
    std::string_view iso639;        // the XML-RPC service's two letters: "en", "pb" ("yue")
    std::string_view name;          // the XML-RPC service's LanguageName: "English"
    std::string_view alsoTyped;     // other three-letter codes for it ("deu"), or ""
};

// Every language the REST service lists, once each.
std::span<const RestLanguage> RestLanguageTable();

// The language whose REST code is `restCode`, compared without case (the
// service answers "pt-BR" for "pt-br"); nullptr when none.
const RestLanguage* FindRestLanguage(std::string_view restCode);

// The language a code from the language box stands for, compared without
// case: a three-letter code (XML-RPC's, or the ISO 639-2 one the XML-RPC
// service did not use, e.g. "deu"), the REST code itself, or the XML-RPC
// two-letter code ("pb"); nullptr when none.
const RestLanguage* FindTypedLanguage(std::string_view code);

// The ISO639 member for a REST language code: the XML-RPC two-letter code,
// or for a code this table does not know, the code lower-cased.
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

// The message for an unknown item: "\"xyz\" is not a language code the
// service knows."
std::string UnknownLanguageMessage(std::string_view code);

} // namespace quenmark
