// REST answers mapped to the XML-RPC service's answer documents, read back
// through the same readers and stylesheets the window and the terminal use.

#include "rest/RestDocuments.h"
#include "rest/RestLimits.h"
#include "tests/rest/RestFixtures.h"

#include "render/XmlDocument.h"
#include "workflow/Search.h"
#include "workflow/Session.h"

#include "tests/service/RestCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quenmark {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;
using test::kEmptyPage;
using test::kEpisodePage;
using test::kHashSearchPage;

// A body that does not parse is recorded as a failure with the parser's reason, and an empty page
// comes back so the test can go on. Tests that index into the rows therefore assert their count
// first. The hash is the one the search was made with; left empty, no row is marked as matched by
// it.
RestSearchPage Page(const std::string& body, std::string_view hash = {}) {
    auto parsed = ParseSearchPage(body, hash);
    EXPECT_TRUE(parsed) << parsed.problem;
    return parsed ? std::move(*parsed.value) : RestSearchPage{};
}

// LoadXmlText's outcome is read from the document itself: text that did not load leaves it empty.
bool WellFormed(const std::string& xml) {
    XmlDocument document;
    LoadXmlText(document, xml);
    return !document.IsEmpty();
}

// The hash goes in with upper-case letters and the row carries it in lower case, so a match must
// not depend on the caller's case.
TEST(RestDocuments, HashSearchWithMixedMatches) {
    const RestSearchPage page = Page(kHashSearchPage, "0123456789ABCDEF");
    EXPECT_EQ(page.page, 1);
    EXPECT_EQ(page.totalPages, 1);
    EXPECT_EQ(page.totalCount, 2);
    ASSERT_EQ(page.rows.size(), 2u);
    // Members is a vector of pairs, so the comparison below covers names, values and order at
    // once. Adding, dropping or moving a member in the mapping means changing this list too.
    const Members first = {
        {"MatchedBy", "moviehash"},
        {"MovieHash", "0123456789abcdef"},
        {"MovieName", "Night Harbour"},
        {"MovieYear", "2019"},
        {"IDMovieImdb", "1234567"},
        {"ISO639", "en"},
        {"SubLanguageID", "eng"},
        {"LanguageName", "English"},
        {"SubDownloadsCnt", "15230"},
        {"MovieReleaseName", "Night.Harbour.2019.1080p.BluRay.x264-GRP"},
        {"SubFileName", "Night.Harbour.2019.1080p.BluRay.x264-GRP.en"},
        {"IDSubtitleFile", "5500001"},
        {"SubActualCD", "1"},
        {"IDSubtitle", "900001"},
        {"SubSumCD", "1"},
        {"SubRating", "9.0"},
        {"SubAddDate", "2021-03-04 10:11:12"},
        {"SubHearingImpaired", "0"},
        {"SubFromTrusted", "1"},
        {"SubAutoTranslation", "0"},
        {"UserNickName", "subfixer"},
        {"MovieKind", "movie"},
        {"SubtitlesLink", "https://www.opensubtitles.com/en/subtitles/legacy/8100001"},
        {"ZipDownloadLink",
         "https://www.opensubtitles.com/en/subtitles/legacy/8100001#file_id=5500001"},
    };
    EXPECT_EQ(page.rows[0].members, first);
    // Not a hash match: no MatchedBy, no MovieHash; a regional language.
    const SearchRow& second = page.rows[1];
    EXPECT_EQ(second.Member("MatchedBy"), nullptr);
    EXPECT_EQ(second.Member("MovieHash"), nullptr);
    // A regional language has its own pair of codes: the two-letter one is "pb" and the
    // three-letter one "pob", while the page link keeps "pt-BR".
    EXPECT_EQ(*second.Member("ISO639"), "pb");
    EXPECT_EQ(*second.Member("SubLanguageID"), "pob");
    EXPECT_EQ(*second.Member("LanguageName"), "Portuguese (BR)");
    EXPECT_EQ(*second.Member("SubAddDate"), "2020-11-30 08:00:00");
    EXPECT_EQ(*second.Member("SubAutoTranslation"), "1");
    // A rating of zero is still a rating: it is written with one decimal like the others, and not
    // left out as a missing one is.
    EXPECT_EQ(*second.Member("SubRating"), "0.0");

    // SearchDocument takes a list of pages, here a single one. The rendered text then shows the
    // rows surviving the whole way: page to XML, XML through the stylesheet to numbered lines.
    const std::string document = SearchDocument({page});
    ASSERT_TRUE(WellFormed(document));
    EXPECT_EQ(RenderResultsText(document),
              "Results: 2\n"
              "1. 1234567 - Night Harbour(2019) - Night.Harbour.2019.1080p.BluRay.x264-GRP -en - "
              "15230 - https://www.opensubtitles.com/en/subtitles/legacy/8100001#file_id=5500001\n"
              "2. 1234567 - Night Harbour(2019) - Night Harbour 2019 WEBRip -pb - 812 - "
              "https://www.opensubtitles.com/pt-BR/subtitles/legacy/8100002#file_id=5500002\n"
              "Status: 200 OK\n");
    // Without a hash sent, nothing is marked as matched by it.
    EXPECT_EQ(Page(kHashSearchPage).rows[0].Member("MatchedBy"), nullptr);
}

TEST(RestDocuments, EpisodeOnTwoFiles) {
    const RestSearchPage page = Page(kEpisodePage);
    ASSERT_EQ(page.rows.size(), 2u);
    // What belongs to the subtitle and not to one file must be repeated in both rows. The name of
    // an episode is built from two titles: the show's in quotes, then the episode's own.
    const std::pair<const char*, const char*> shared[] = {
        {"MovieName", "\"Arrow\" League of Assassins"},
        {"MovieYear", "2013"},
        {"IDMovieImdb", "3089344"},
        {"ISO639", "hu"},
        {"SubLanguageID", "hun"},
        {"IDSubtitle", "77"},
        {"SubRating", "7.5"},
        {"SubAutoTranslation", "1"},
        {"MovieKind", "episode"},
        {"SeriesSeason", "2"},
        {"SeriesEpisode", "5"},
        {"SeriesIMDBParent", "2193021"},
    };
    for (const SearchRow& row : page.rows)
        for (const auto& [name, value] : shared) {
            // Member gives a pointer that is null when the row lacks that member, so this has to
            // stop the test before the next line dereferences it.
            ASSERT_NE(row.Member(name), nullptr) << name;
            EXPECT_EQ(*row.Member(name), value) << name;
        }
    EXPECT_EQ(*page.rows[0].Member("IDSubtitleFile"), "11");
    EXPECT_EQ(*page.rows[0].Member("SubFileName"), "Arrow.S02E05.cd1");
    EXPECT_EQ(*page.rows[1].Member("IDSubtitleFile"), "12");
    EXPECT_EQ(*page.rows[1].Member("SubFileName"), "Arrow.S02E05.cd2");
    // Each file its own link; the set's size and each file's place in it.
    EXPECT_EQ(*page.rows[0].Member("ZipDownloadLink"),
              "https://www.opensubtitles.com/hu/subtitles/legacy/77#file_id=11");
    EXPECT_EQ(*page.rows[1].Member("ZipDownloadLink"),
              "https://www.opensubtitles.com/hu/subtitles/legacy/77#file_id=12");
    EXPECT_EQ(*page.rows[1].Member("SubtitlesLink"),
              "https://www.opensubtitles.com/hu/subtitles/legacy/77");
    EXPECT_EQ(*page.rows[0].Member("SubSumCD"), "2");
    EXPECT_EQ(*page.rows[0].Member("SubActualCD"), "1");
    EXPECT_EQ(*page.rows[1].Member("SubActualCD"), "2");
}

// The answers the real service sent, read as they are: every file a row of
// its own, its name as sent (no extension, or a part that only looks like
// one), no format, each file its own link, a missing IMDb id left out.
TEST(RestDocuments, RecordedAnswers) {
    struct Case {
        const char* file;
        std::size_t rows;
        const char* iso639;
    };
    // The row counts are fixed by hand beside the counts taken from the recording, so a recording
    // that lost its files cannot pass with zero equal to zero. The German case must stay first, as
    // it is read again by index after the loop.
    const Case cases[] = {
        {"subtitles_imdb_id-770828_languages-de.json", 6, "de"},
        {"subtitles_episode-6_season-2_hu.json", 3, "hu"},
    };
    for (const auto& c : cases) {
        const auto recorded = test::RecordedAnswer(c.file);
        // The recording comes as parsed JSON and is turned back into text, because the parser
        // under test takes text.
        const std::string body = recorded.dump();
        const RestSearchPage page = Page(body);
        std::size_t files = 0;
        for (const auto& item : recorded["data"])
            files += item["attributes"]["files"].size();
        EXPECT_EQ(page.rows.size(), files) << c.file;
        ASSERT_EQ(page.rows.size(), c.rows) << c.file;
        std::set<std::string> links;
        // Rows are expected in the order of the answer: items in turn, and within an item its
        // files in turn. This index moves on once per file, and the count asserted above keeps it
        // within the rows.
        std::size_t row = 0;
        for (const auto& item : recorded["data"])
            for (const auto& file : item["attributes"]["files"]) {
                const SearchRow& r = page.rows[row++];
                EXPECT_EQ(*r.Member("SubFileName"), file["file_name"].get<std::string>());
                EXPECT_EQ(*r.Member("IDSubtitleFile"), std::to_string(file["file_id"].get<int>()));
                EXPECT_EQ(r.Member("SubFormat"), nullptr);
                EXPECT_EQ(*r.Member("ISO639"), c.iso639);
                const auto& imdb = item["attributes"]["feature_details"]["imdb_id"];
                // The member must be there exactly when the recording has a number for it, so both
                // a lost id and an invented one fail.
                EXPECT_EQ(r.Member("IDMovieImdb") != nullptr, imdb.is_number()) << c.file;
                // Inserting into the set reports false for a link already seen, which makes this a
                // check that no two files of the recording share a link.
                EXPECT_TRUE(links.insert(*r.Member("ZipDownloadLink")).second);
            }
        EXPECT_TRUE(WellFormed(SearchDocument({page}))) << c.file;
    }
    const RestSearchPage german = Page(test::RecordedAnswer(cases[0].file).dump());
    std::vector<std::string> names;
    for (const SearchRow& r : german.rows)
        names.push_back(*r.Member("SubFileName"));
    // Two names that a careless removal of extensions would damage: cutting at the last dot would
    // leave "exq-manofsteel-1080p.idx" and "Man of Steel".
    EXPECT_NE(std::find(names.begin(), names.end(), "exq-manofsteel-1080p.idx.mkv"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Man of Steel.Full - German"), names.end());
}

// Mixed case from the service, null where a number belongs.
TEST(RestDocuments, RegionalLanguagesAndNullIds) {
    const auto parsed = ParseSearchPage(
        R"({"data":[{"id":"1","attributes":{"language":"pt-BR","feature_details":{"imdb_id":null,)"
        R"("title":"X"},"url":"https://a.example/s/1","files":[{"file_id":5,"cd_number":1,)"
        R"("file_name":"x.pt-BR"}]}},{"id":"2","attributes":{"language":"AZ-zb","url":)"
        R"("https://a.example/s/2"}}]})");
    ASSERT_TRUE(parsed) << parsed.problem;
    // The second item has no files and still gives a row, so an item is never lost just because it
    // lists none.
    ASSERT_EQ(parsed.value->rows.size(), 2u);
    const SearchRow& first = parsed.value->rows[0];
    EXPECT_EQ(*first.Member("ISO639"), "pb");
    EXPECT_EQ(*first.Member("SubLanguageID"), "pob");
    EXPECT_EQ(first.Member("IDMovieImdb"), nullptr);
    const SearchRow& second = parsed.value->rows[1];
    // The code is matched without regard to case: "AZ-zb" becomes "azb", with its language name
    // found as well.
    EXPECT_EQ(*second.Member("ISO639"), "azb");
    EXPECT_EQ(*second.Member("LanguageName"), "South Azerbaijani");
    // No file: the page alone, which opens in the browser.
    EXPECT_EQ(*second.Member("ZipDownloadLink"), "https://a.example/s/2");
}

TEST(RestDocuments, EmptyAnswer) {
    const std::string document = SearchDocument({Page(kEmptyPage)});
    // No results is a proper answer, not a failure: the document still loads and still has its
    // status line. The status is "200 OK" unless the caller passes another, as the second check
    // does with no pages at all.
    ASSERT_TRUE(WellFormed(document));
    EXPECT_EQ(RenderResultsText(document), "Results: 0\nStatus: 200 OK\n");
    EXPECT_EQ(RenderResultsText(SearchDocument({}, "503 Service Unavailable")),
              "Results: 0\nStatus: 503 Service Unavailable\n");
}

// Missing, null and wrongly typed fields leave their member out (or, for a
// number sent as a string of digits, are read as that number); nothing throws.
TEST(RestDocuments, MissingNullAndWrongTypes) {
    struct Case {
        const char* what;
        const char* item;
        Members expected;
    };
    // Expected members are the complete list for the row, so an empty list means nothing may be
    // written. IMDb ids are padded to seven digits: "0042" is read as 42 and written "0000042",
    // and 1e3 becomes "0001000". A year of 2019.5 is no whole number and is dropped. The 20-digit
    // download count does not fit 64 bits and is dropped too, while the rating of 1e30 is written
    // out in full without an exponent.
    const Case cases[] = {
        {"bare item", R"({"id":"5"})", {{"IDSubtitle", "5"}}},
        {"attributes not an object", R"({"id":"5","attributes":[1,2]})", {{"IDSubtitle", "5"}}},
        {"nulls everywhere",
         R"({"id":null,"attributes":{"subtitle_id":null,"language":null,"download_count":null,
             "release":null,"ratings":null,"url":null,"files":null,"uploader":null,
             "feature_details":null,"hearing_impaired":null}})",
         {}},
        {"numbers as strings",
         R"({"attributes":{"subtitle_id":9,"download_count":"15230","ratings":"8.5",
             "feature_details":{"year":"2019","imdb_id":"0042"},"hearing_impaired":"1"}})",
         {{"MovieYear", "2019"},
          {"IDMovieImdb", "0000042"},
          {"SubDownloadsCnt", "15230"},
          {"IDSubtitle", "9"},
          {"SubRating", "8.5"},
          {"SubHearingImpaired", "1"}}},
        {"wrong types left out",
         R"({"attributes":{"download_count":"many","ratings":"high","hearing_impaired":"yes",
             "release":true,"feature_details":"Movie","uploader":"x","files":"f.srt",
             "upload_date":{"y":1}}})",
         {}},
        {"whole floats are integers, fractions are not",
         R"({"attributes":{"download_count":12.0,"feature_details":{"year":2019.5,"imdb_id":1e3}}})",
         {{"IDMovieImdb", "0001000"}, {"SubDownloadsCnt", "12"}}},
        {"a file without members, a file that is no object",
         R"({"attributes":{"files":[{},7]}})",
         {}},
        {"an unknown language keeps its code only",
         R"({"attributes":{"language":"XX-yy"}})",
         {{"ISO639", "xx-yy"}}},
        {"an episode with only its show's title",
         R"({"attributes":{"feature_details":{"feature_type":"Episode","parent_title":"Show"}}})",
         {{"MovieName", "\"Show\""}, {"MovieKind", "episode"}}},
        {"huge numbers stay plain decimals",
         R"({"attributes":{"ratings":1e30,"download_count":99999999999999999999}})",
         {{"SubRating", "1000000000000000019884624838656.0"}}},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseSearchPage(std::string(R"({"data":[)") + c.item + "]}");
        ASSERT_TRUE(parsed) << c.what << ": " << parsed.problem;
        // However little of an item can be used, it gives one row, even one with no members. The
        // rendering further on must cope with such a row.
        ASSERT_EQ(parsed.value->rows.size(), 1u) << c.what;
        EXPECT_EQ(parsed.value->rows[0].members, c.expected) << c.what;
        EXPECT_TRUE(WellFormed(SearchDocument({*parsed.value}))) << c.what;
    }
    // Items that are no objects are skipped; the page fields may be missing.
    const auto parsed = ParseSearchPage(R"({"data":[1,"x",null,[],{"id":"3"}]})");
    ASSERT_TRUE(parsed);
    // Of the five entries only the last is an object.
    EXPECT_EQ(parsed.value->rows.size(), 1u);
    // A missing page count reads as zero even though this page has a row, so zero means "not told"
    // here and not "no results".
    EXPECT_EQ(parsed.value->totalPages, 0);
}

TEST(RestDocuments, TextIsEscapedAndCleaned) {
    const std::string body =
        R"({"data":[{"attributes":{"release":"Tom & Jerry <Director's Cut> \"Ça\" 千と千尋",)"
        R"("feature_details":{"title":"Bad\u0001\u0000chars\uFFFE\r\nend","year":1999},)"
        R"("url":"https://x.example/?a=1&b=2"}}]})";
    const RestSearchPage page = Page(body);
    const std::string document = SearchDocument({page});
    ASSERT_TRUE(WellFormed(document));
    // The markup characters and the double quote become entities, while the apostrophe and the
    // text beyond ASCII stay as they are.
    EXPECT_NE(document.find("Tom &amp; Jerry &lt;Director's Cut&gt; &quot;Ça&quot; 千と千尋"),
              std::string::npos);
    // U+0001, U+0000 and U+FFFE may not appear in XML 1.0 at all, so they are removed. The
    // carriage return is allowed, but an XML reader turns a bare CR LF into LF; written as a
    // character reference it survives, and the rendered text below has it back.
    EXPECT_NE(document.find("Badchars&#13;\nend"), std::string::npos);
    // Missing fields render as empty text and their separators remain, hence the gaps where the
    // IMDb id, the language and the download count would be.
    EXPECT_EQ(RenderResultsText(document),
              "Results: 1\n1.  - Badchars\r\nend(1999) - Tom & Jerry <Director's Cut> \"Ça\" "
              "千と千尋 - -  - https://x.example/?a=1&b=2\nStatus: 200 OK\n");
}

// Some of these are valid JSON of the wrong shape: the top level must be an object and "data" must
// be there as an array, unlike the page counts, which may be missing. 1e999 is beyond the range of
// a double and fails the whole body, where an ordinary number in that place is merely skipped.
TEST(RestDocuments, MalformedBodiesFailWithAReason) {
    const char* bodies[] = {
        "",
        "{",
        "null",
        "[]",
        "\"data\"",
        R"({"data":{}})",
        R"({"data":5})",
        R"({"total_pages":1})",
        "<html><body>502 Bad Gateway</body></html>",
        R"({"data":[{"attributes":{"release":"\xff"}}]})", // not UTF-8
        R"({"data":[1e999]})",
        R"({"data":[]} trailing)",
    };
    for (const char* body : bodies) {
        const auto parsed = ParseSearchPage(body);
        EXPECT_FALSE(parsed) << body;
        EXPECT_FALSE(parsed.problem.empty()) << body;
    }
    // Every cut of a real answer fails, never crashes.
    for (std::size_t length = 0; length < kEpisodePage.size(); ++length) {
        // Each cut is a view with no terminator at its end, so the parser has to go by the length.
        // The fixture must end with its closing brace: with a newline after it, the longest cut
        // would be a complete answer and parse.
        const auto parsed = ParseSearchPage(std::string_view(kEpisodePage).substr(0, length));
        EXPECT_FALSE(parsed) << length;
        EXPECT_FALSE(parsed.problem.empty()) << length;
    }
}

TEST(RestDocuments, PagesMergeUpToTheCap) {
    // The second page repeats the last row of the first, as when results shift.
    const RestSearchPage first = Page(kEpisodePage);
    RestSearchPage second = Page(kHashSearchPage);
    // The copied row makes three rows on the second page, five in all; the repeat is dropped when
    // the pages are merged, which leaves the four expected below.
    second.rows.insert(second.rows.begin(), first.rows.back());
    const std::string merged = SearchDocument({first, second});
    EXPECT_EQ(RenderResultsText(merged).substr(0, 11), "Results: 4\n");

    // Twelve full pages give the first 500 rows.
    std::vector<RestSearchPage> pages;
    // Twelve pages of 50 make 600 rows, numbered 0 to 599.
    for (int p = 0; p < 12; ++p) {
        std::string body = R"({"page":)" + std::to_string(p + 1) + R"(,"data":[)";
        for (int i = 0; i < 50; ++i) {
            // Numbers run on from page to page, because repeated rows would be dropped as
            // duplicates and the cap would not be what limits the count.
            const int id = p * 50 + i;
            body += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(id) +
                    R"(","attributes":{"files":[{"file_id":)" + std::to_string(id) + "}]}}";
        }
        pages.push_back(Page(body + "]}"));
    }
    const std::string capped = SearchDocument(pages);
    EXPECT_EQ(RenderResultsText(capped).substr(0, 13), "Results: 500\n");
    // Row 499 is the last one kept and 500 the first one cut, so the cap keeps the earliest rows
    // and is not off by one.
    EXPECT_NE(capped.find("<string>499</string>"), std::string::npos);
    EXPECT_EQ(capped.find("<string>500</string>"), std::string::npos);
    // The figures above are written out for a cap of 500; this fails when the cap changes, as a
    // sign that they must change with it.
    EXPECT_EQ(kMaxAnswerRows, 500u);
}

TEST(RestDocuments, LogIn) {
    const auto parsed = ParseLogInAnswer(test::kLogInAnswer);
    ASSERT_TRUE(parsed) << parsed.problem;
    EXPECT_EQ(parsed.value->token.substr(0, 8), "eyJ0eXAi");
    // The base address is a bare host name, without a scheme or a path.
    EXPECT_EQ(parsed.value->baseUrl, "vip-api.opensubtitles.com");
    EXPECT_EQ(parsed.value->userId, 123456);
    EXPECT_EQ(parsed.value->allowedDownloads, 20);
    EXPECT_EQ(parsed.value->vip, false);
    EXPECT_EQ(parsed.value->level, "Sub leecher");

    // The token goes into a document in the older service's form and is read back by the reader
    // used for that form, so both sides must agree on the member names.
    const LogInFields fields = ReadLogInAnswer(LogInDocument(parsed.value->token, "200 OK"));
    EXPECT_EQ(fields.token, parsed.value->token);
    EXPECT_EQ(fields.status, "200 OK");
    // A refused log-in: no token member, the status line.
    const std::string refused = LogInDocument("", "401 Unauthorized");
    EXPECT_EQ(refused.find("token"), std::string::npos);
    EXPECT_EQ(ReadLogInAnswer(refused).status, "401 Unauthorized");

    // A log-in counts only with a token that is a non-empty string: an error body, a null and an
    // empty token are refused just like an array or JSON that breaks off.
    for (const char* body :
         {R"({"message":"Error, invalid username/password failed:1 remaining:9  ","status":401})",
          R"({"token":null})", R"({"token":""})", "[]", "{"})
        EXPECT_FALSE(ParseLogInAnswer(body)) << body;
}

TEST(RestDocuments, DownloadLimits) {
    const auto info = ParseUserInfoAnswer(test::kUserInfoAnswer);
    ASSERT_TRUE(info) << info.problem;
    EXPECT_EQ(info.value->allowedDownloads, 20);
    EXPECT_EQ(info.value->downloadsCount, 3);
    EXPECT_EQ(info.value->remainingDownloads, 17);
    EXPECT_EQ(info.value->userId, 123456);
    EXPECT_EQ(info.value->username, "someone");

    // The values go in by position: the limit, the count, then the user id. The texts below would
    // show a swap, since all three differ.
    const std::string document = DownloadLimitsDocument(
        {info.value->allowedDownloads, info.value->downloadsCount, info.value->userId});
    EXPECT_EQ(document.find("client_ip"), std::string::npos);
    const DownloadInfoTexts texts = ReadDownloadInfoAnswer(document);
    EXPECT_EQ(texts.checkedBy, "Checked User id: 123456");
    EXPECT_EQ(texts.limit, "Download Limit (24h): 20");
    EXPECT_EQ(texts.count, "Download Count (24h): 3");

    // Anonymous, nothing known yet: no member is invented.
    const std::string empty = DownloadLimitsDocument({});
    ASSERT_TRUE(WellFormed(empty));
    EXPECT_EQ(empty.find("limit_check_by"), std::string::npos);
    EXPECT_EQ(empty.find("client_24h"), std::string::npos);

    // Neither an array under "data" nor a limit at the top level without "data" is accepted as
    // user info.
    EXPECT_FALSE(ParseUserInfoAnswer(R"({"data":[]})"));
    EXPECT_FALSE(ParseUserInfoAnswer(R"({"allowed_downloads":20})"));
    EXPECT_EQ(StatusDocument("200 OK").find("<string>200 OK</string>") != std::string::npos, true);
}

TEST(RestDocuments, DownloadAndErrorBodies) {
    const auto download = ParseDownloadAnswer(test::kDownloadAnswer);
    ASSERT_TRUE(download) << download.problem;
    EXPECT_EQ(download.value->link,
              "https://www.opensubtitles.com/download/0A1B2C/subfile/Night.Harbour.en.srt");
    EXPECT_EQ(download.value->fileName, "Night.Harbour.en.srt");
    EXPECT_EQ(download.value->requests, 4);
    EXPECT_EQ(download.value->remaining, 16);
    EXPECT_EQ(download.value->resetTimeUtc, "2026-01-01T23:59:59.999Z");

    // A used-up quota still parses as a download answer, only with an empty link. Success here
    // does not mean there is something to fetch, so a caller has to look at the link as well.
    const auto quota = ParseDownloadAnswer(test::kQuotaAnswer);
    ASSERT_TRUE(quota);
    EXPECT_TRUE(quota.value->link.empty());
    EXPECT_EQ(quota.value->remaining, 0);
    EXPECT_FALSE(ParseDownloadAnswer("<html>"));

    struct Case {
        const char* body;
        std::optional<std::string> text;
        std::optional<std::int64_t> status;
    };
    // The text is the message first, then the errors, joined by "; ". "Bad" with ["one",2,null]
    // gives "Bad; one; 2": the number is printed and the null skipped. Blanks at the end of a
    // message are trimmed. A body with a status but no text gives no error at all, the same as an
    // empty body or an HTML page.
    const Case cases[] = {
        {R"({"message":"Error, invalid username/password failed:1 remaining:9  ","status":401})",
         "Error, invalid username/password failed:1 remaining:9", 401},
        {R"({"errors":["Invalid domain"],"status":401})", "Invalid domain", 401},
        {R"({"message":"API rate limit exceeded"})", "API rate limit exceeded", std::nullopt},
        {R"({"message":"Bad","errors":["one",2,null]})", "Bad; one; 2", std::nullopt},
        {R"({"status":500})", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"<html><body>503 Service Temporarily Unavailable</body></html>", std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto error = ParseErrorBody(c.body);
        EXPECT_EQ(error.has_value(), c.text.has_value()) << c.body;
        // The check above only records a mismatch and goes on, so both sides are tested again
        // before they are dereferenced.
        if (error && c.text) {
            EXPECT_EQ(error->Text(), *c.text) << c.body;
            EXPECT_EQ(error->status, c.status) << c.body;
        }
    }
}

} // namespace
} // namespace quenmark
