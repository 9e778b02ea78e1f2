/*
 * Drives the built-in stylesheets over faked service answers and compares what comes out with
 * exact text. Two helpers do the transforming: one returns the serialized page or text, the other
 * the list of fields read from an answer. The page tests then cut that page into download links
 * and positions, so sorting and numbering can be checked without comparing whole pages. Subtitles
 * are built in memory, wrapped into an answer by the service fake and fed through the same
 * helpers. Each call loads its own documents, so no state passes from one test to the next.
 */
#include "render/Stylesheets.h"
#include "render/Transforms.h"

#include "tests/service/XmlRpcFake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmark {
namespace {

using test::Subtitle;

// Parses both texts into fresh documents and returns the serialized output. An empty answer is
// allowed and still produces a page, which the test of the empty document relies on.
std::string Transform(const std::string& answer, std::string_view stylesheet) {
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, answer);
    LoadXmlText(xsl, stylesheet);
    return TransformToStream(xml, xsl);
}

// Takes the field route instead: the stylesheet's output is split into values, and the values are
// copied out before the local documents and list go away.
std::vector<std::string> Fields(const std::string& answer, std::string_view stylesheet) {
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, answer);
    LoadXmlText(xsl, stylesheet);
    FieldList fields;
    TransformToFields(xml, xsl, fields);
    return fields.Values();
}

// Every text between `open` and the next `close`, in order.
std::vector<std::string> Between(const std::string& page, const std::string& open,
                                 const std::string& close) {
    std::vector<std::string> out;
    // The search resumes at the start of the text just taken, not after its closing mark, so a
    // second opening mark inside that text would be found as well. If the closing mark is absent,
    // b is npos and the huge length makes substr return the rest of the page.
    for (auto a = page.find(open); a != std::string::npos; a = page.find(open, a)) {
        a += open.size();
        const auto b = page.find(close, a);
        out.push_back(page.substr(a, b - a));
    }
    return out;
}

// Relies on the title attribute being the last one in the link's tag, because the opening mark
// ends with the tag's closing bracket. The text that follows is the release name, a space, a
// hyphen and the language.
std::vector<std::string> DownloadLinkTexts(const std::string& page) {
    return Between(page, "title=\"Subtitle Download Link\">", "</a>");
}

Subtitle Sub(std::string name, std::string year, std::string lang, std::string downloads,
             std::string release) {
    Subtitle s;
    s.MovieName = std::move(name);
    s.MovieYear = std::move(year);
    s.ISO639 = std::move(lang);
    s.SubDownloadsCnt = std::move(downloads);
    s.IDMovieImdb = "133093";
    s.ZipDownloadLink = "https://dl.example/" + s.ISO639;
    s.MovieReleaseName = std::move(release);
    return s;
}

TEST(BuiltInStylesheets, AreOneLineOfPlainAsciiWithNoEncodingNamed) {
    for (const std::string_view text :
         {TokenStatusXsl, DownloadLimitsXsl, ResultsPageXsl, ResultsTextXsl}) {
        // The 21 characters run up to and including the closing "?>", so a declaration that also
        // named an encoding would differ at the twentieth character and fail here.
        EXPECT_EQ(text.substr(0, 21), "<?xml version=\"1.0\"?>");
        // Holds whether char is signed or not: a byte of 0x80 or more is either negative, and so
        // below 0x20, or at least 0x7F. Line breaks are refused too, tab being the one control
        // character let through.
        for (const char c : text)
            ASSERT_TRUE(c == '\t' || (c >= 0x20 && c < 0x7F)) << text;
        // Being plain ASCII doesn't make the text well-formed, so each stylesheet is parsed as
        // well.
        XmlDocument doc;
        LoadXmlText(doc, text);
        EXPECT_FALSE(doc.IsEmpty()) << text;
    }
}

TEST(TokenStatusXsl, ReadsTokenThenStatus) {
    test::FakeConfig config;
    config.token = "tok1";
    const std::string noToken = "<methodResponse><params><param><value><struct><member><name>"
                                "status</name><value><string>401 Unauthorized</string></value>"
                                "</member></struct></value></param></params></methodResponse>";
    // A struct without a token still gives two columns, the first empty, so the status stays at
    // index 1. A fault and an empty document give no columns at all, which lets a caller tell them
    // from an answer that has a status.
    const struct {
        const char* name;
        std::string answer;
        std::vector<std::string> fields;
    } cases[] = {
        {"accepted", test::MakeLogInAnswer(config), {"tok1", "200 OK"}},
        {"no token member", noToken, {"", "401 Unauthorized"}},
        {"fault", test::MakeFaultAnswer(5, "boom"), {}},
        {"empty answer", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fields(c.answer, TokenStatusXsl), c.fields) << c.name;
}

TEST(DownloadLimitsXsl, ReadsTheFiveMembersInColumnOrder) {
    test::FakeConfig config;
    // The five values differ from one another, so a swapped pair of columns would show up in the
    // comparison.
    config.downloadLimits = test::DownloadLimits{"10.0.0.1", "200", "7", "user_id", "42"};
    EXPECT_EQ(Fields(test::MakeNoOperationAnswer(config), DownloadLimitsXsl),
              (std::vector<std::string>{"10.0.0.1", "200", "7", "user_id", "42"}));

    // With no limits in the answer the list is empty rather than five empty strings.
    config.downloadLimits.reset();
    EXPECT_TRUE(Fields(test::MakeNoOperationAnswer(config), DownloadLimitsXsl).empty());

    // A missing member keeps its column, empty.
    const std::string partial =
        "<methodResponse><params><param><value><struct><member><name>download_limits</name>"
        "<value><struct><member><name>client_24h_download_count</name><value><int>3</int>"
        "</value></member></struct></value></member></struct></value></param></params>"
        "</methodResponse>";
    // The count is the third column, so two empty fields come before it and two after. Dropping
    // empty columns would move the 3 to index 0.
    EXPECT_EQ(Fields(partial, DownloadLimitsXsl), (std::vector<std::string>{"", "", "3", "", ""}));
}

TEST(ResultsPageXsl, WritesThePageExactly) {
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<methodResponse><params><param><value>"
        "<struct><member><name>status</name><value><string>200 OK</string></value></member>"
        "<member><name>data</name><value><array><data><value><struct>"
        "<member><name>MovieName</name><value><string>Heat</string></value></member>"
        "<member><name>MovieYear</name><value><string>1995</string></value></member>"
        "<member><name>ISO639</name><value><string>en</string></value></member>"
        "<member><name>SubDownloadsCnt</name><value><string>12</string></value></member>"
        "<member><name>IDMovieImdb</name><value><string>113277</string></value></member>"
        "<member><name>ZipDownloadLink</name><value><string>https://dl.example/1</string>"
        "</value></member>"
        "<member><name>MovieReleaseName</name><value><string>Heat.1995.DVDRip</string>"
        "</value></member>"
        "</struct></value></data></array></value></member></struct></value></param></params>"
        "</methodResponse>";
    // The whitespace is part of the expectation, including the tab inside the style element and
    // the line breaks around each block. A change of layout in the stylesheet has to be repeated
    // here.
    const std::string expected =
        "<html>\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "\t<style type=\"text/css\">\tbody {font-family: Arial, Helvetica, sans-serif; "
        "color:#000000; background-color:#FFFFFF; word-wrap: break-word;}h3 {color:#AA0000;}"
        "#position {color:#000000; font-weight: bold;}#imdblink {color:#000000;}"
        "#downloads {color:#808080; font-weight: bold;}#status {font-weight: bold;}</style> "
        "</head>\n<body>\n<h3>Results: 1</h3>\n<div>\n"
        "<span id=\"position\">1. </span><span id=\"imdbid\" title=\"IMDB id\">113277</span> - "
        "<a href=\"" QUENMARK_IMDB_BASE "/title/tt113277/\" id=\"imdblink\" target=\"_blank\" "
        "title=\"IMDB Link\">Heat(1995)</a> - "
        "<a href=\"https://dl.example/1\" title=\"Subtitle Download Link\">Heat.1995.DVDRip -en</a>"
        "<span id=\"downloads\" title=\"Download Count\"> - 12</span>\n</div>\n"
        "<br><br><span id=\"status\">Status:\t200 OK</span>\n</body>\n</html>\n";
    EXPECT_EQ(Transform(answer, ResultsPageXsl), expected);
}

// Each case leaves one sort key to decide the order. Compared as text, "9" would come before "10"
// and "100" in descending order, and "972" after "2002" in ascending order; the expected rows need
// numeric comparison. In the last case Alien leads although its language, zz, sorts after aa.
TEST(ResultsPageXsl, SortsByNameYearLanguageThenMostDownloads) {
    const struct {
        const char* name;
        std::vector<Subtitle> subtitles;
        std::vector<std::string> rows;
    } cases[] = {
        {"one movie in several languages",
         {Sub("Heat", "1995", "fr", "1", "F"), Sub("Heat", "1995", "de", "1", "D"),
          Sub("Heat", "1995", "en", "1", "E")},
         {"D -de", "E -en", "F -fr"}},
        {"10 downloads before 9",
         {Sub("Heat", "1995", "en", "9", "nine"), Sub("Heat", "1995", "en", "10", "ten"),
          Sub("Heat", "1995", "en", "100", "hundred")},
         {"hundred -en", "ten -en", "nine -en"}},
        {"same name, years as numbers",
         {Sub("Solaris", "2002", "en", "1", "new"), Sub("Solaris", "972", "en", "1", "old"),
          Sub("Solaris", "1972", "en", "1", "mid")},
         {"old -en", "mid -en", "new -en"}},
        {"name first",
         {Sub("Zelig", "1983", "aa", "1", "Z"), Sub("Alien", "1979", "zz", "1", "A")},
         {"A -zz", "Z -aa"}},
    };
    for (const auto& c : cases) {
        const std::string page = Transform(test::MakeSearchAnswer(c.subtitles), ResultsPageXsl);
        EXPECT_EQ(DownloadLinkTexts(page), c.rows) << c.name;
        // Positions must count the rows after sorting. Numbers taken from the order of the answer
        // would come out shuffled, for example 3, 2, 1 for the downloads case.
        std::vector<std::string> positions;
        for (std::size_t i = 1; i <= c.rows.size(); ++i)
            positions.push_back(std::to_string(i) + ". ");
        EXPECT_EQ(Between(page, "<span id=\"position\">", "</span>"), positions) << c.name;
        EXPECT_NE(page.find("<h3>Results: " + std::to_string(c.rows.size()) + "</h3>"),
                  std::string::npos);
    }
}

TEST(ResultsPageXsl, AnAnswerWithoutResultsAndTheEmptyDocument) {
    const std::string none = Transform(test::MakeSearchAnswer({}, "200 OK"), ResultsPageXsl);
    const std::string empty = Transform("", ResultsPageXsl);
    // The first element fixes the pair type, which lets the second be written as bare braces. The
    // empty document has no status to show, so its label is followed directly by the closing tag.
    for (const auto& [page, status] : {std::pair{none, std::string("200 OK")}, {empty, ""}}) {
        EXPECT_NE(page.find("<h3>Results: 0</h3>\n<br><span id=\"status\">Status:\t" + status +
                            "</span>"),
                  std::string::npos)
            << page;
        // Rows are wrapped in div elements, so their absence shows that no blank row was written
        // for a missing result.
        EXPECT_EQ(page.find("<div>"), std::string::npos);
    }
}

TEST(ResultsPageXsl, ServiceValuesAreEscapedAsText) {
    Subtitle s = Sub("Tom & Jerry <3", "1940", "en", "1", "R&D <script>alert(1)</script>");
    // The quotes test a different rule from the ampersand: inside href the HTML serializer
    // percent-encodes a quote as %22, while the ampersand becomes &amp;. Either one left raw could
    // end or change the attribute.
    s.ZipDownloadLink = "https://dl.example/?a=1&b=\"2\"";
    const std::string page = Transform(test::MakeSearchAnswer({s}), ResultsPageXsl);
    EXPECT_EQ(DownloadLinkTexts(page),
              std::vector<std::string>{"R&amp;D &lt;script&gt;alert(1)&lt;/script&gt; -en"});
    EXPECT_NE(page.find("Tom &amp; Jerry &lt;3(1940)"), std::string::npos);
    EXPECT_NE(page.find("href=\"https://dl.example/?a=1&amp;b=%222%22\""), std::string::npos);
    // The escaped form was found above; this makes sure that the raw tag doesn't also appear
    // elsewhere on the page.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST(ResultsTextXsl, ListsTheSameRowsInTheSameOrder) {
    const std::vector<Subtitle> subs = {Sub("Heat", "1995", "en", "9", "nine"),
                                        Sub("Heat", "1995", "en", "10", "ten")};
    // The row with 10 downloads comes first although it was given second, as on the HTML page.
    // Both rows share one link because the link is built from the language alone.
    EXPECT_EQ(Transform(test::MakeSearchAnswer(subs), ResultsTextXsl),
              "Results: 2\n"
              "1. 133093 - Heat(1995) - ten -en - 10 - https://dl.example/en\n"
              "2. 133093 - Heat(1995) - nine -en - 9 - https://dl.example/en\n"
              "Status: 200 OK\n");
}

} // namespace
} // namespace quenmark
