// The native renderer against libxslt with the built-in stylesheets: every
// output byte must agree, for every answer; and the typed rows hold what
// libxml2's XPath reads of the loaded answer.
#include "render/NativeRender.h"
#include "render/AnswerReader.h"
#include "render/ResultRows.h"
#include "render/XmlDocument.h"
#include "rest/RestDocuments.h"

#include "tests/service/RestCatalogue.h"
#include "tests/service/XmlRpcFake.h"

#include <gtest/gtest.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <vector>

namespace quenmark {
namespace {

using test::Subtitle;

// Both parts go in unescaped, so a value may be plain text, a typed element, nested structs or
// deliberately odd markup. A caller that wants a literal ampersand must write the entity itself.
std::string Member(const std::string& name, const std::string& value) {
    return "<member><name>" + name + "</name><value>" + value + "</value></member>";
}

// The XML declaration takes exactly 38 characters before the line end. The Latin-1 case cuts off
// that many to put its own declaration in front, so a change to this text must change that number
// too.
std::string Answer(const std::string& topMembers) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<methodResponse><params><param><value>"
           "<struct>" +
           topMembers + "</struct></value></param></params></methodResponse>";
}

// A search answer whose rows are the given struct bodies.
std::string Rows(const std::vector<std::string>& rows, const std::string& status = "200 OK") {
    std::string data;
    // An empty list still gives a data array, just without values; the cases past the row cap use
    // that as a frame to insert their own rows.
    for (const auto& row : rows)
        data += "<value><struct>" + row + "</struct></value>";
    return Answer(Member("status", "<string>" + status + "</string>") +
                  Member("data", "<array><data>" + data + "</data></array>"));
}

// The members come in a fixed order with extra last, so a MovieName passed in extra is a second
// one behind the row's own. The release text also ends the download link, which lets one argument
// test both link escaping and plain output.
std::string Row(const std::string& name, const std::string& year, const std::string& lang,
                const std::string& count, const std::string& release = "R",
                const std::string& extra = "") {
    return Member("MovieName", "<string>" + name + "</string>") +
           Member("MovieYear", "<string>" + year + "</string>") +
           Member("ISO639", "<string>" + lang + "</string>") +
           Member("SubDownloadsCnt", "<string>" + count + "</string>") +
           Member("IDMovieImdb", "<string>0113277</string>") +
           Member("ZipDownloadLink", "<string>https://dl.example/" + release + "</string>") +
           Member("MovieReleaseName", "<string>" + release + "</string>") + extra;
}

// Fills the same seven members that Row writes, so one difficult text is tried in each place where
// the outputs may treat it differently, for instance as a link, a number or plain text.
Subtitle Everywhere(const std::string& text) {
    Subtitle s;
    s.MovieName = s.MovieYear = s.ISO639 = s.SubDownloadsCnt = s.IDMovieImdb = s.ZipDownloadLink =
        s.MovieReleaseName = text;
    return s;
}

// One answer to run through both renderers. The name appears in failure messages and need not be
// unique.
struct Case {
    const char* name;
    std::string answer;
    bool native = true; // read natively, without falling back to the engine
};

// Builds the table shared by the renderer comparison and the XPath comparison, so a case added
// here is checked by both, except that the latter skips answers that need the engine or use
// xml:space.
std::vector<Case> Cases() {
    test::FakeConfig config;
    config.downloadLimits = test::DownloadLimits{"10.0.0.1", "200", "7", "user_id", "42"};
    // Some cases depend on exact lengths or order. The truncated one keeps 300 bytes, which ends
    // inside the first row's second member tag, just after the complete MovieName member. In
    // "equal sort keys" four of the five rows agree in name, year, language and count, so only
    // their release names show whether ties stay in document order. Duplicate members put the
    // value that must win first, even when it is empty.
    std::vector<Case> cases = {
        {"empty text", ""},
        {"not XML", "not xml <at all"},
        {"truncated", Rows({Row("Heat", "1995", "en", "1")}).substr(0, 300)},
        {"fault", test::MakeFaultAnswer(5, "boom & <bust>")},
        {"log-in", test::MakeLogInAnswer(config)},
        {"no-operation", test::MakeNoOperationAnswer(config)},
        {"document type",
         "<!DOCTYPE methodResponse [<!ENTITY x \"y\">]>" + Rows({Row("&x;", "1", "en", "1")})},
        {"root in a namespace", "<methodResponse xmlns=\"urn:x\"><params><param><value><struct>" +
                                    Member("status", "s") +
                                    "</struct></value></param></params></methodResponse>"},
        {"generated rows", test::MakeSearchAnswer(60)},
        {"no rows", test::MakeSearchAnswer({}, "200 OK")},
        {"special characters in every member",
         test::MakeSearchAnswer({Everywhere("a&amp;b&lt;c&gt;d\"e'f"), Everywhere(" x&amp;{y}z"),
                                 Everywhere("<!-- a b -->&lt;!-- c --&gt;&amp;{ q }")},
                                "&lt;&amp;\"'")},
        {"non-ASCII", test::MakeSearchAnswer(
                          {Everywhere("caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC"),
                           Everywhere("\xC3\x89t\xC3\xA9"), Everywhere("Ete")})},
        {"href blanks and controls",
         Rows({Row("a", "1", "en", "1", " \t\n lead", ""),
               Row("b", "1", "en", "1", "&#13;&#9;cr", ""),
               Row("c", "1", "en", "1", "a b%20c#d?e=f[g]{h}|i\\j^k`l", "")})},
        {"equal sort keys",
         Rows({Row("Heat", "1995", "en", "5", "one"), Row("Heat", "1995", "en", "5", "two"),
               Row("Heat", "1995", "en", "5", "three"), Row("Heat", "1995", "de", "5", "four"),
               Row("Heat", "1995", "en", "5", "five")})},
        {"numbers that are not numbers",
         Rows({Row("M", "abc", "en", "abc", "1"), Row("M", "", "en", "", "2"),
               Row("M", "-5", "en", "-5", "3"), Row("M", " 12 ", "en", " 12 ", "4"),
               Row("M", "1.5", "en", "1.50", "5"), Row("M", "1e3", "en", "1E3", "6"),
               Row("M", "12abc", "en", "+3", "7"), Row("M", ".5", "en", "5.", "8"),
               Row("M", "-0", "en", "0", "9"), Row("M", "NaN", "en", "Infinity", "10"),
               Row("M", "99999999999999999999", "en", "-.5", "11"),
               Row("M", "0x10", "en", "1 2", "12"), Row("M", "\t7\n", "en", "007", "13")})},
        {"missing members", test::MakeSearchAnswer({[] {
             Subtitle s = Everywhere("x");
             s.Omit = {"MovieYear", "IDMovieImdb", "ZipDownloadLink", "SubDownloadsCnt"};
             return s;
         }()})},
        {"missing status and data", Answer(Member("seconds", "<double>0.1</double>"))},
        {"extra nested structs",
         Rows({Row("a", "1", "en", "1", "R",
                   Member("Nested", "<struct>" + Member("MovieName", "<string>inner</string>") +
                                        "</struct>")),
               "<member><name>MovieName</name><value><struct>" +
                   Member("x", "<string>deep</string>") +
                   "<member><name>y</name><value><int>2</int></value></member></struct></value></"
                   "member>"})},
        {"members out of order", Rows({Member("ISO639", "en") + Member("MovieReleaseName", "rel") +
                                       Member("MovieName", "N") + Member("SubDownloadsCnt", "3") +
                                       Member("MovieYear", "2001")})},
        {"duplicate members", Rows({Row("first", "1", "en", "1") + Member("MovieName", "second") +
                                        Member("MovieYear", "0"),
                                    Member("MovieName", "") + Member("MovieName", "later")})},
        {"a member with two names and two values",
         Rows({"<member><name>MovieName</name><name>ISO639</name><value>v1</value><value>v2</"
               "value></member>"})},
        {"a member without a value, then one with",
         Rows({"<member><name>MovieName</name></member>" + Member("MovieName", "kept")})},
        {"value texts as plain text, CDATA, comments and PIs",
         Rows({Member("MovieName", "plain") + Member("MovieYear", "<![CDATA[19]]><!-- c -->95") +
               Member("ISO639", "<string>e<?pi x?>n</string>") +
               Member("MovieReleaseName", "<![CDATA[<b>&amp;</b>]]>") +
               "<member><!-- c "
               "--><name><![CDATA[SubDownloadsCnt]]></name><?p?><value>4<!---->2</value></"
               "member>"})},
        {"whitespace between and around",
         Rows({Member("MovieName", " <![CDATA[x]]>") + Member("MovieYear", "<a/> <![CDATA[1]]>") +
               Member("ISO639", "<string> </string>") +
               Member("MovieReleaseName", " a <b/> <c/> b ") +
               Member("SubDownloadsCnt", "\n  <i>1</i>\n  <i>2</i>\n") +
               Member("IDMovieImdb", "&#32;<x/>&#32;<![CDATA[ ]]> y")})},
        {"blanks that start a text, before CDATA and line ends",
         Rows({Member("MovieName", "\n  <![CDATA[x]]>") +
               Member("MovieYear", "<!--c--> \r\n <![CDATA[1]]> ") +
               Member("ISO639", "<a/>  \r\n  e<b/> <![CDATA[n]]>") +
               Member("MovieReleaseName", "\r \r\n\t<?p?> \n")})},
        {"xml:space preserve",
         Rows({"<member xml:space=\"preserve\"><name>MovieName</name><value> <b> </b> "
               "</value></member>" +
               Member("MovieYear", "<x xml:space=\"preserve\"> <![CDATA[2]]></x>")})},
        {"name after value", Rows({"<member><value>late</value><name>MovieName</name></member>" +
                                   Member("MovieName", "no") + Member("ISO639", "en")})},
        {"a wanted name after a value and another name",
         Rows({"<member><name>x</name><value>late</value><name>MovieName</name></member>"}), false},
        {"a name with markup",
         Rows({"<member><name>Movie<b>Name</b></name><value>split</value></member>"})},
        {"names with blanks", Rows({Member(" MovieName", "no") + Member("MovieName ", "no")})},
        {"prefixed and namespaced elements",
         "<methodResponse xmlns:p=\"urn:p\"><params><param><value><struct>" +
             Member("status", "ok") + "<p:member><name>status</name><value>no</value></p:member>" +
             Member("data", "<array><data><value><struct>" + Member("MovieName", "a") +
                                "</struct></value><value><struct xmlns=\"urn:d\">" +
                                Member("MovieName", "b") + "</struct></value></data></array>") +
             "</struct></value></param></params></methodResponse>"},
        {"two params and two data members",
         "<methodResponse><params><param><value><struct>" +
             Member("data", "<array><data><value><struct>" + Row("B", "1", "en", "1") +
                                "</struct></value></data></array>") +
             "</struct></value></param><param><value><struct>" + Member("status", "second") +
             Member("data", "<array><data><value><struct>" + Row("A", "1", "en", "1") +
                                "</struct></value></data></array><array><data><value><struct>" +
                                Row("C", "1", "en", "1") + "</struct></value></data></array>") +
             "</struct></value></param></params></methodResponse>"},
        {"status that is also data",
         Answer("<member><name>status</name><name>data</name><value><array><data><value><struct>" +
                Row("A", "1", "en", "1") + "</struct></value></data></array></value></member>")},
        {"token answers in two structs",
         "<methodResponse><params><param><value><struct>" + Member("token", "t1") +
             Member("status", "s1") + "</struct></value><value><struct>" + Member("status", "s2") +
             "</struct></value></param></params></methodResponse>"},
        {"quotes and commas in fields",
         Answer(Member("token", "a\",\"b") + Member("status", " 200, OK ") +
                Member("download_limits", "<struct>" + Member("client_ip", "1\"2") +
                                              Member("user_id", "<int>7</int>") + "</struct>"))},
        {"two download_limits members",
         Answer(Member("download_limits", "<struct>" + Member("client_ip", "a") +
                                              "</struct><struct>" + Member("limit_check_by", "b") +
                                              Member("client_ip", "c") + "</struct>") +
                Member("download_limits", ""))},
        {"encoding declared Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                          Rows({Row("caf\xE9", "1", "\xE9n", "1")}).substr(38)},
    };
    std::vector<std::string> many;
    // The remainders repeat at different lengths, so equal names come with varying years,
    // languages and counts, while the release name tells each row apart. Rows 0 and 37 are both
    // "Movie 0", the first 1950, en, 0 and the second 1987, de, 37.
    for (int i = 0; i < 5000; ++i)
        many.push_back(Row("Movie " + std::to_string(i % 37), std::to_string(1950 + i % 70),
                           i % 3 == 0 ? "en" : "de", std::to_string(i % 101),
                           "r" + std::to_string(i)));
    cases.push_back({"5,000 rows", Rows(many)});
    // Past the row cap, the data's content is left out, its text too where a
    // value holds it (a status that is also the data).
    std::string pastCap;
    // With a cap of 500 rows, the last three are past it. Every second row is followed by loose
    // text and a comment, so there is text between the structs on both sides of the cap.
    for (int i = 0; i < 503; ++i)
        pastCap += "<value><struct>" + Row("M" + std::to_string(i), "1", "en", "1") +
                   "</struct></value>" + (i % 2 == 0 ? "t<!--c-->" : "");
    // The insert position comes from a second, identical call, so it fits the string being
    // changed. The length of 0 means that nothing is overwritten and the rows land just before the
    // end of the data.
    cases.push_back({"rows past the cap", Rows({}).replace(Rows({}).find("</data>"), 0, pastCap)});
    cases.push_back(
        {"rows past the cap in the status",
         Answer("<member><name>status</name><name>data</name><value><array><data>" + pastCap +
                "<p:x xmlns:p='u'>t</p:x>tail</data></array></value></member>")});
    // Around the deepest nesting libxml2 takes (256 open elements).
    for (const int depth : {240, 250, 260}) {
        // Thirteen elements are already open around this text, from methodResponse down to the
        // member's value. A depth of 240 therefore reaches 253, within the limit of 256, while 250
        // and 260 reach 263 and 273 and go beyond it.
        std::string deep = "x";
        for (int i = 0; i < depth; ++i)
            deep = "<b>" + deep + "</b>";
        cases.push_back(
            {"deep nesting", Rows({Row("a", "1", "en", "1", "R", Member("MovieName", deep))})});
    }
    // The real service's answers, as the REST service hands them on.
    for (const auto& [file, hash] : std::vector<std::pair<std::string, std::string>>{
             {"subtitles_episode-6_season-2_hu.json", ""},
             {"subtitles_imdb_id-770828_languages-de.json", ""},
             {"subtitles_languages-en_moviehash-5b8f8f4e41ccb21e.json", "5b8f8f4e41ccb21e"}}) {
        // The hash handed over is the one in the recording's file name, or empty where the name
        // has none. A recording that cannot be parsed is reported without stopping, so the other
        // cases still run; a fatal assertion could not be used here, because this function returns
        // a value.
        auto page = ParseSearchPage(test::RecordedAnswer(file).dump(), hash);
        if (page.value)
            cases.push_back({"recorded answer", SearchDocument({*page.value})});
        else
            ADD_FAILURE() << file;
    }
    // Past the longest text node libxml2's tree builder takes (10,000,000).
    cases.push_back(
        {"a text of 10 MB", Rows({Row(std::string(10'200'000, 'x'), "1", "en", "1")}), false});
    return cases;
}

// Malformed answers take part as well: whatever the engine makes of them, be it an empty page or
// part of one, the native side must make the same. Each answer also goes through the token and
// limits readers, even when it is a search answer, so missing fields are compared too.
TEST(NativeRender, WritesWhatLibxsltWritesForEveryAnswer) {
    for (const auto& c : Cases()) {
        // Adds the case name to each failure in this pass, since the compared pages alone would
        // not tell which answer they came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RenderBuiltInResultsPage(c.answer, ResultsRenderer::Native),
                  RenderBuiltInResultsPage(c.answer, ResultsRenderer::Xslt));
        EXPECT_EQ(RenderBuiltInResultsText(c.answer, ResultsRenderer::Native),
                  RenderBuiltInResultsText(c.answer, ResultsRenderer::Xslt));
        EXPECT_EQ(ReadTokenStatusFields(c.answer, ResultsRenderer::Native).Values(),
                  ReadTokenStatusFields(c.answer, ResultsRenderer::Xslt).Values());
        EXPECT_EQ(ReadDownloadLimitsFields(c.answer, ResultsRenderer::Native).Values(),
                  ReadDownloadLimitsFields(c.answer, ResultsRenderer::Xslt).Values());
        // Without this check the comparisons above could pass for the wrong reason: an answer
        // handed over to the engine is compared with the engine's own output. It fails in both
        // directions, when a native case falls back and when a case marked as not native is read
        // natively after all.
        EXPECT_EQ(detail::ReadAnswer(c.answer, detail::AnswerShape::Results).needsEngine,
                  !c.native);
    }
}

// libxml2 objects must be released by the library's own functions, as these also free what the
// object holds. The default deleter would release only the outer struct, and with the wrong
// allocator.
struct XPathContextFree {
    void operator()(xmlXPathContext* c) const noexcept { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* o) const noexcept { xmlXPathFreeObject(o); }
};
using XPathObject = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

// The rows as the stylesheets select them from the loaded answer, each
// member as value-of reads it.
std::vector<ResultRow> RowsByXPath(std::string_view answer) {
    // Declared before the context and the results, so it is destroyed after them; they point into
    // its tree.
    XmlDocument doc;
    LoadXmlText(doc, answer);
    // An answer that cannot be loaded counts as having no rows, so the reader under test must
    // return none for it either.
    if (doc.IsEmpty())
        return {};
    const std::unique_ptr<xmlXPathContext, XPathContextFree> context(
        xmlXPathNewContext(doc.Handle()));
    // The path below is relative, so it needs a starting node. From the document node its first
    // step finds the root element.
    context->node = reinterpret_cast<xmlNode*>(doc.Handle());
    // Unprefixed names in XPath 1.0 match only elements in no namespace, so a struct under
    // xmlns="urn:d" is not a row. The test on name holds if any of a member's names is "data",
    // which is why a member named both status and data counts.
    const XPathObject found(xmlXPathEvalExpression(
        BAD_CAST "methodResponse/params/param/value/struct/member[name = 'data']/value/array/"
                 "data/value/struct",
        context.get()));
    std::vector<ResultRow> rows;
    // The node set is owned by the result object, which must outlive the loop. It may be null when
    // nothing was found, hence the check in the loop condition.
    const xmlNodeSet* nodes = found ? found->nodesetval : nullptr;
    for (int i = 0; nodes != nullptr && i < nodes->nodeNr; ++i) {
        // Moves the starting node to this row, so the member paths below search only its direct
        // members and not those of nested structs or other rows.
        context->node = nodes->nodeTab[i];
        ResultRow& row = rows.emplace_back();
        for (std::size_t m = 0; m < kRowMemberCount; ++m) {
            // string() takes the first node in document order and gives an empty text if there is
            // none. For members MovieName "first" and then "second" it reads "first"; for a
            // MovieName without a value followed by one with "kept", the first value found is
            // "kept".
            const std::string path =
                "string(member[name = '" + std::string(kRowMemberNames[m]) + "']/value)";
            const XPathObject value(xmlXPathEvalExpression(BAD_CAST path.c_str(), context.get()));
            // The index serves both as position in the name table and as enum value, so the two
            // must stay in the same order.
            row.Set(static_cast<RowMember>(m), reinterpret_cast<const char*>(value->stringval));
        }
    }
    return rows;
}

TEST(ResultRows, HoldWhatXPathReadsOfTheLoadedAnswer) {
    for (const auto& c : Cases()) {
        // The loader may refuse what the reader reads; and the tree keeps the
        // blanks of xml:space="preserve" that the stylesheets (and the
        // reader) strip, which the page comparison covers.
        if (!c.native || c.answer.find("xml:space") != std::string::npos)
            continue;
        SCOPED_TRACE(c.name);
        const std::vector<ResultRow> expected = RowsByXPath(c.answer);
        const ResultRows read = ReadResultRows(c.answer);
        // Stops the test on a different row count, because the loop below indexes both lists by
        // the expected size.
        ASSERT_EQ(read.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            for (std::size_t m = 0; m < kRowMemberCount; ++m) {
                const auto member = static_cast<RowMember>(m);
                EXPECT_EQ(read.rows[i][member], expected[i][member])
                    << "row " << i << ", " << kRowMemberNames[m];
            }
    }
}

TEST(ResultRows, EveryMemberIsReadUnderItsOwnNameAndOnlyWhenAsked) {
    // In reverse order, so each value lands before those already set.
    std::string row;
    // The test on m comes before the decrement, so the body runs from the last index down to 0 and
    // the unsigned counter is never used after wrapping.
    for (std::size_t m = kRowMemberCount; m-- > 0;)
        row += Member(std::string(kRowMemberNames[m]),
                      "<string>v " + std::string(kRowMemberNames[m]) + "</string>");
    // The second row holds a single member, so its other fields must come out empty rather than
    // keep what the first row had.
    const std::string answer = Rows({row, Member("IDSubtitle", "2")}, "200 OK");
    const ResultRows every = ReadResultRows(answer);
    ASSERT_EQ(every.rows.size(), 2u);
    EXPECT_EQ(every.status, "200 OK");
    // Reads the same answer with a selection: a member left out of it must read as empty although
    // the answer contains it.
    const ResultRows page = ReadResultRows(answer, kPageRowMembers);
    ASSERT_EQ(page.rows.size(), 2u);
    for (std::size_t m = 0; m < kRowMemberCount; ++m) {
        const auto member = static_cast<RowMember>(m);
        const std::string value = "v " + std::string(kRowMemberNames[m]);
        EXPECT_EQ(every.rows[0][member], value);
        EXPECT_EQ(every.rows[1][member], member == RowMember::IDSubtitle ? "2" : "");
        // Bit m of the mask stands for member m, and the shift is done before the bitwise and.
        // With a mask of binary 101, members 0 and 2 would be on the page and member 1 would not.
        const bool onPage = (kPageRowMembers >> m & 1u) != 0;
        EXPECT_EQ(page.rows[0][member], onPage ? value : "") << kRowMemberNames[m];
    }
}

TEST(ResultRows, EveryMemberIsNamedAsTheServiceNamesIt) {
    // A misspelt name would never be read.
    const std::string answer = test::MakeSearchAnswer(1);
    // The name is searched together with its tags, so one that is merely part of a longer name
    // does not count as found.
    for (const std::string_view name : kRowMemberNames)
        EXPECT_NE(answer.find("<name>" + std::string(name) + "</name>"), std::string::npos) << name;
}

TEST(ResultRows, AMemberSetAgainKeepsTheOthers) {
    ResultRow row;
    row.Set(RowMember::SubFormat, "srt");
    row.Set(RowMember::MovieName, "a long name");
    row.Set(RowMember::SubtitlesLink, "https://example.org/");
    // Replaces eleven characters by one, and the next call replaces "srt" by nothing. The link set
    // in between must stay intact through both changes in length, and a member that was never set
    // reads as empty.
    row.Set(RowMember::MovieName, "b");
    row.Set(RowMember::SubFormat, "");
    EXPECT_EQ(row[RowMember::MovieName], "b");
    EXPECT_EQ(row[RowMember::SubFormat], "");
    EXPECT_EQ(row[RowMember::SubtitlesLink], "https://example.org/");
    EXPECT_EQ(row[RowMember::MovieYear], "");
}

TEST(NativeRender, BothRenderersKeepTheRowsUpToTheCap) {
    std::vector<std::string> rows;
    // Starting at 1000 keeps the names equally long, so sorting them as text gives the same order
    // as the numbers. The 500th row is then M1499, and M1500 to M1502 must be dropped.
    for (int i = 0; i < 503; ++i)
        rows.push_back(Row("M" + std::to_string(1000 + i), "1", "en", "1"));
    const std::string answer = Rows(rows);
    for (const auto renderer : {ResultsRenderer::Native, ResultsRenderer::Xslt}) {
        const std::string page = RenderBuiltInResultsPage(answer, renderer);
        // The heading must count the rows that were kept, not the 503 that the answer holds.
        EXPECT_NE(page.find("Results: 500</h3>"), std::string::npos);
        EXPECT_NE(page.find(">M1499("), std::string::npos);
        EXPECT_EQ(page.find(">M1500("), std::string::npos);
    }
}

} // namespace
} // namespace quenmark
