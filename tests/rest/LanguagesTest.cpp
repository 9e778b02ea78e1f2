// The one language table both services, the language box and file names use.

#include "service/Languages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quenmark {
namespace {

TEST(Languages, TypedCodes) {
    struct Case {
        const char* typed;
        const char* subLanguageId; // nullptr: no language
    };
    const Case cases[] = {
        {"eng", "eng"},   {"ENG", "eng"},   {"deu", "ger"},   {"ger", "ger"},   {"de", "ger"},
        {"pb", "pob"},    {"pt-BR", "pob"}, {"POB", "pob"},   {"zh-cn", "chi"}, {"zho", "chi"},
        {"yue", "yue"},   {"zh-CA", "yue"}, {"tet", "tet"},   {"gre", "ell"},   {"", nullptr},
        {"xyz", nullptr}, {"all", nullptr}, {"en ", nullptr}, {"pt", "por"},
    };
    for (const auto& c : cases) {
        const Language* language = FindTypedLanguage(c.typed);
        if (c.subLanguageId == nullptr) {
            EXPECT_EQ(language, nullptr) << c.typed;
            continue;
        }
        ASSERT_NE(language, nullptr) << c.typed;
        EXPECT_EQ(language->subLanguageId, c.subLanguageId) << c.typed;
    }
    EXPECT_EQ(UnknownLanguageMessage("xyz"), "\"xyz\" is not a language code the service knows.");
}

// The codes GET /infos/languages lists (the service's live list).
const std::vector<std::string> kLiveCodes = {
    "ab",    "af", "am", "an", "ar", "as", "at",    "az-az", "az-zb", "be",    "bg", "bn",
    "br",    "bs", "ca", "cs", "cy", "da", "de",    "ea",    "el",    "en",    "eo", "es",
    "et",    "eu", "ex", "fa", "fi", "fr", "ga",    "gd",    "gl",    "he",    "hi", "hr",
    "hu",    "hy", "ia", "id", "ig", "is", "it",    "ja",    "ka",    "kk",    "km", "kn",
    "ko",    "ku", "lb", "lt", "lv", "ma", "me",    "mk",    "ml",    "mn",    "mr", "ms",
    "my",    "ne", "nl", "no", "nv", "oc", "or",    "pl",    "pm",    "pr",    "ps", "pt-br",
    "pt-pt", "ro", "ru", "sd", "se", "si", "sk",    "sl",    "so",    "sp",    "sq", "sr",
    "sv",    "sw", "sx", "sy", "ta", "te", "th",    "tk",    "tl",    "tm-td", "tp", "tr",
    "tt",    "uk", "ur", "uz", "vi", "ze", "zh-ca", "zh-cn", "zh-tw",
};

TEST(Languages, TheTableFollowsTheServicesList) {
    std::set<std::string> table;
    for (const Language& language : LanguageTable())
        table.insert(std::string(language.restCode));
    EXPECT_EQ(table, std::set<std::string>(kLiveCodes.begin(), kLiveCodes.end()));
}

// Every code of the table leads back to its own language, so no code typed
// into the box can mean two languages, and the table names each language once.
TEST(Languages, TableIsUnambiguous) {
    std::set<std::string_view> rest;
    for (const Language& language : LanguageTable()) {
        EXPECT_TRUE(rest.insert(language.restCode).second) << language.restCode;
        EXPECT_EQ(language.subLanguageId.size(), 3u) << language.restCode;
        for (std::string_view code :
             {language.restCode, language.subLanguageId, language.iso639, language.alsoTyped}) {
            if (code.empty())
                continue;
            EXPECT_EQ(FindTypedLanguage(code), &language) << code;
        }
    }
}

} // namespace
} // namespace quenmark
