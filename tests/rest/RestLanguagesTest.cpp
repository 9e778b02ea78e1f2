// The language box's codes to the service's, and the service's codes back to
// the members of the answer documents.

#include "rest/RestLanguages.h"

#include <gtest/gtest.h>

#include <set>

namespace quenmark {
namespace {

using Codes = std::vector<std::string>;

TEST(RestLanguages, LanguageBox) {
    struct Case {
        const char* text;
        Codes codes;
        std::optional<std::string> unknown;
    };
    const Case cases[] = {
        {"hun,eng", {"en", "hu"}, {}},
        {" eng , hun ,eng", {"en", "hu"}, {}},
        {"POB", {"pt-br"}, {}},
        {"pob,por,chi,zht,zhe", {"pt-br", "pt-pt", "ze", "zh-cn", "zh-tw"}, {}},
        {"ger,fre,spa,gre,ell", {"de", "el", "es", "fr"}, {}},
        {"deu,fra,zho", {"de", "fr", "zh-cn"}, {}},
        {"pt-br,PT-PT,zh-CN,zh-tw", {"pt-br", "pt-pt", "zh-cn", "zh-tw"}, {}},
        {"ze,me,sy,at,ma", {"at", "ma", "me", "sy", "ze"}, {}},
        {"mne,syr,ast,mni,scc", {"at", "ma", "me", "sr", "sy"}, {}},
        {"pb,zt", {"pt-br", "zh-tw"}, {}},
        {"all", {}, {}},
        {"hun,ALL", {}, {}},
        {"", {}, {}},
        {" , ,", {}, {}},
        {"hun,xyz,eng", {}, "xyz"},
        {"hun, Klingon ", {}, "Klingon"},
        {"xyz,all", {}, "xyz"},
    };
    for (const auto& c : cases) {
        const RestLanguageFilter filter = ParseLanguageBox(c.text);
        EXPECT_EQ(filter.codes, c.codes) << c.text;
        EXPECT_EQ(filter.unknown, c.unknown) << c.text;
    }
    EXPECT_EQ(UnknownLanguageMessage("xyz"), "\"xyz\" is not a language code the service knows.");
}

TEST(RestLanguages, AnswerMembers) {
    struct Case {
        const char* rest;
        const char* subLanguageId;
        const char* iso639;
        const char* name;
    };
    const Case cases[] = {
        {"en", "eng", "en", "English"},
        {"hu", "hun", "hu", "Hungarian"},
        {"de", "ger", "de", "German"},
        {"pt-BR", "pob", "pb", "Portuguese (BR)"},
        {"pt-pt", "por", "pt", "Portuguese"},
        {"zh-CN", "chi", "zh", "Chinese (simplified)"},
        {"zh-TW", "zht", "zt", "Chinese (traditional)"},
        {"ze", "zhe", "ze", "Chinese bilingual"},
        {"me", "mne", "me", "Montenegrin"},
        {"az-AZ", "aze", "az", "Azerbaijani"},
        {"zh-CA", "yue", "yue", "Chinese (Cantonese)"},
        {"tm-td", "tet", "tet", "Tetum"},
        {"ab", "abk", "ab", "Abkhazian"},
    };
    for (const auto& c : cases) {
        const RestLanguage* language = FindRestLanguage(c.rest);
        ASSERT_NE(language, nullptr) << c.rest;
        EXPECT_EQ(language->subLanguageId, c.subLanguageId) << c.rest;
        EXPECT_EQ(language->iso639, c.iso639) << c.rest;
        EXPECT_EQ(language->name, c.name) << c.rest;
        EXPECT_EQ(Iso639ForRest(c.rest), c.iso639) << c.rest;
    }
    // A code the service adds later still gives its ISO639, lower-cased.
    EXPECT_EQ(FindRestLanguage("xx-YY"), nullptr);
    EXPECT_EQ(Iso639ForRest("xx-YY"), "xx-yy");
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

TEST(RestLanguages, TheTableFollowsTheServicesList) {
    std::set<std::string> table;
    for (const RestLanguage& language : RestLanguageTable())
        table.insert(std::string(language.rest));
    EXPECT_EQ(table, std::set<std::string>(kLiveCodes.begin(), kLiveCodes.end()));
    // Codes come back in any case.
    for (const char* code : {"AZ-AZ", "az-ZB", "Zh-Ca", "TM-TD", "AB"})
        EXPECT_NE(FindRestLanguage(code), nullptr) << code;
    for (const char* gone : {"fy", "ky", "lo", "az"})
        EXPECT_EQ(FindRestLanguage(gone), nullptr) << gone;
}

// Every code of the table leads back to its own language, so no code typed
// into the box can mean two languages, and the table names each language once.
TEST(RestLanguages, TableIsUnambiguous) {
    std::set<std::string_view> rest;
    for (const RestLanguage& language : RestLanguageTable()) {
        EXPECT_TRUE(rest.insert(language.rest).second) << language.rest;
        EXPECT_EQ(language.subLanguageId.size(), 3u) << language.rest;
        for (std::string_view code :
             {language.rest, language.subLanguageId, language.iso639, language.alsoTyped}) {
            if (code.empty())
                continue;
            EXPECT_EQ(FindTypedLanguage(code), &language) << code;
        }
        EXPECT_EQ(FindRestLanguage(language.rest), &language);
    }
}

} // namespace
} // namespace quenmark
