// The language box's codes to the REST service's, and its codes back to the
// members of the answer documents.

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
        // The piece that was not recognised, trimmed but with its capitals kept. When it is set,
        // no codes are expected.
        std::optional<std::string> unknown;
    };
    // Codes come back sorted and without repeats: "ger,fre,spa,gre,ell" has five entries but gives
    // four codes, as gre and ell both mean el. An "all" anywhere empties the list, which means no
    // filter, yet an unknown piece beside it is still reported, as in "xyz,all".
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
}

TEST(RestLanguages, AnswerMembers) {
    struct Case {
        const char* rest;
        const char* subLanguageId;
        const char* iso639;
        const char* name;
    };
    // The ISO639 member is not always the front part of the REST code: pt-BR gives pb and zh-TW
    // gives zt, so a lookup is needed rather than a cut at the dash.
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
        const Language* language = FindRestLanguage(c.rest);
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

TEST(RestLanguages, CodesComeBackInAnyCase) {
    // Compares addresses, so the lookup must return the table's own entry. Two entries with the
    // same REST code would fail here, as one of them would be found in place of the other.
    for (const Language& language : LanguageTable())
        EXPECT_EQ(FindRestLanguage(language.restCode), &language) << language.restCode;
    for (const char* code : {"AZ-AZ", "az-ZB", "Zh-Ca", "TM-TD", "AB"})
        EXPECT_NE(FindRestLanguage(code), nullptr) << code;
    // A bare "az" finds nothing although "az-AZ" does: the whole code has to match, not its
    // beginning.
    for (const char* gone : {"fy", "ky", "lo", "az"})
        EXPECT_EQ(FindRestLanguage(gone), nullptr) << gone;
}

} // namespace
} // namespace quenmark
