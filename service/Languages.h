#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quenmark {

// One language as both services, the language box and file names say it.
struct Language {
    std::string_view subLanguageId; // three letters the XML-RPC service knows: "eng", "pob"
    std::string_view iso639;        // the file code, two letters: "en", "pb" (three: "yue")
    std::string_view name;          // as a results page shows it: "English"
    std::string_view alsoTyped;     // another three-letter code users type ("deu"), or ""
    std::string_view restCode;      // the REST service's code: "en", "pt-br"
};

// Every language the services list, once each.
std::span<const Language> LanguageTable();

// The language a code from the language box stands for, compared without
// case: a three-letter code (XML-RPC's, or the ISO 639-2 one the XML-RPC
// service did not use, e.g. "deu"), the REST code, or the two-letter file
// code ("pb"); nullptr when none.
const Language* FindTypedLanguage(std::string_view code);

// The message for a code no language has: "\"xyz\" is not a language code
// the service knows."
std::string UnknownLanguageMessage(std::string_view code);

} // namespace quenmark
