// The canonical query string: what the service accepts without a redirect.

#include "rest/RestQuery.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

// The parameters keep the order they are written in, which matters when a name is repeated: the
// later value wins.
struct QueryCase {
    const char* what;
    QueryParameters parameters;
    std::string expected;
};

TEST(RestQuery, CanonicalForm) {
    // Values are tidied before they are compared with the defaults, so "01" becomes "1" and is
    // dropped as the first page. In "fr,EN,de,en,," the codes are lower-cased, the empty pieces
    // and the second en go, and the rest is sorted to de,en,fr. A comma stays literal in that list
    // but becomes %2C inside query. An id of "000" keeps one zero, as nothing at all would drop
    // the parameter.
    const QueryCase cases[] = {
        {"sorted by name",
         {{"query", "x"}, {"languages", "en"}, {"imdb_id", "5"}},
         "imdb_id=5&languages=en&query=x"},
        {"empty values dropped", {{"query", ""}, {"imdb_id", "5"}, {"languages", ""}}, "imdb_id=5"},
        {"defaults dropped",
         {{"page", "1"},
          {"type", "all"},
          {"hearing_impaired", "include"},
          {"machine_translated", "exclude"},
          {"moviehash_match", "include"},
          {"trusted_sources", "include"},
          {"ai_translated", "include"},
          {"foreign_parts_only", "include"},
          {"query", "x"}},
         "query=x"},
        {"defaults compared after lower-casing", {{"type", "ALL"}, {"page", "01"}}, ""},
        {"other values kept",
         {{"page", "2"}, {"type", "episode"}, {"hearing_impaired", "only"}},
         "hearing_impaired=only&page=2&type=episode"},
        {"values lower-cased",
         {{"query", "The MATRIX"}, {"moviehash", "0123456789ABCDEF"}},
         "moviehash=0123456789abcdef&query=the+matrix"},
        {"ids lose tt and leading zeros",
         {{"imdb_id", "tt0012345"}, {"parent_imdb_id", "TT0000042"}, {"tmdb_id", "007"}},
         "imdb_id=12345&parent_imdb_id=42&tmdb_id=7"},
        {"an id of zeros is 0", {{"imdb_id", "000"}}, "imdb_id=0"},
        {"integers lose leading zeros",
         {{"season_number", "02"}, {"episode_number", "010"}},
         "episode_number=10&season_number=2"},
        {"season 0 is sent", {{"season_number", "0"}}, "season_number=0"},
        {"languages sorted, repeats dropped, commas literal",
         {{"languages", "fr,EN,de,en,,"}},
         "languages=de,en,fr"},
        {"regional codes", {{"languages", "pt-BR,zh-tw,en"}}, "languages=en,pt-br,zh-tw"},
        {"space as plus, reserved characters encoded",
         {{"query", "a b&c=d+e,f/g?h#i%"}},
         "query=a+b%26c%3Dd%2Be%2Cf%2Fg%3Fh%23i%25"},
        {"unreserved characters literal", {{"query", "a-b.c_d~e"}}, "query=a-b.c_d~e"},
        {"UTF-8 lower-cased, then encoded", {{"query", "AMÉLIE"}}, "query=am%C3%A9lie"},
        {"last of repeated names wins", {{"query", "one"}, {"query", "two"}}, "query=two"},
        {"nothing left", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanonicalQuery(c.parameters), c.expected) << c.what;
}

TEST(RestQuery, LowerCaseText) {
    // A capital sigma cannot be mapped on its own: it becomes the final form at the end of a word
    // and the ordinary one elsewhere, so the word ΣΑΣ needs both.
    const std::pair<const char*, const char*> cases[] = {
        {"ABC xyz 123", "abc xyz 123"},
        {"ÀÉÎÕÜ ÆØÞ ×", "àéîõü æøþ ×"},       // the multiplication sign has no case
        {"ŁÓDŹ ŐRÜLT ĞÜŞ", "łódź őrült ğüş"}, // Latin Extended-A, both pair runs
        {"Ÿ", "ÿ"},
        {"ΆΘΉΝΑ Ω", "άθήνα ω"},
        {"СТАЛКЕР Ёж", "сталкер ёж"},
        {"千と千尋", "千と千尋"},
        {"\xC3", "\xC3"}, // a cut sequence passes through
        // Every script with case, not only the first blocks.
        {"ҒАЛЫМ ҚАЗАҚ ҢӘ", "ғалым қазақ ңә"},                     // Cyrillic beyond Russian
        {"ԱՐԱՐԱՏ", "արարատ"},                                     // Armenian
        {"\xE1\xB2\x97\xE1\xB2\x90", "\xE1\x83\x97\xE1\x83\x90"}, // Georgian Mtavruli
        {"ＡＭＥＬＩＥ", "ａｍｅｌｉｅ"},                         // full-width Latin
        {"ǄAVOLAK Ɓ Ȃ", "ǆavolak ɓ ȃ"},                           // Latin Extended-B
        {"\xE1\x8E\xA0\xE1\x8F\xB4", "\xEA\xAD\xB0\xE1\x8F\xBC"}, // Cherokee
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                 // Deseret, four bytes
        {"ΟΔΟΣ ΣΑΣ", "οδο\xCF\x82 \xCF\x83α\xCF\x82"},            // the final sigma
        {"ISTANBUL İ", "istanbul i\xCC\x87"},                     // no Turkish rules
        {"ДОМ\xFFДОМ", "дом\xFFдом"},                             // a bad byte between runs
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(LowerCaseText(in), out) << in;
}

// The struct goes through the same rules as the list of pairs: languages are joined and sorted,
// the hash is lower-cased, and ids and numbers lose their zeros.
TEST(RestQuery, SearchStruct) {
    RestSearch hash;
    hash.moviehash = "8E245D9679D31E12";
    hash.languages = {"hu", "en"};
    EXPECT_EQ(CanonicalQuery(hash), "languages=en,hu&moviehash=8e245d9679d31e12");

    RestSearch episode;
    // Two spaces on purpose: each becomes its own plus, so runs of spaces are not folded into one.
    episode.query = "Breaking  Bad";
    episode.season_number = "02";
    episode.episode_number = "5";
    episode.languages = {"pt-br"};
    // Page 3 has to appear in the query. The empty search at the end shows that a page left alone
    // does not.
    episode.page = 3;
    EXPECT_EQ(CanonicalQuery(episode),
              "episode_number=5&languages=pt-br&page=3&query=breaking++bad&season_number=2");

    RestSearch imdb;
    imdb.imdb_id = "tt0133093";
    EXPECT_EQ(CanonicalQuery(imdb), "imdb_id=133093");
    // With no field set there is no query at all, not a row of empty parameters.
    EXPECT_EQ(CanonicalQuery(RestSearch{}), "");
}

} // namespace
} // namespace quenmark
