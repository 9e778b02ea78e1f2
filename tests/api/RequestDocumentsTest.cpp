// The request documents, byte for byte.

#include "api/OpensubtitlesAPI.h"

#include <gtest/gtest.h>

#include <string>

namespace quenmark {
namespace {

// The search frame around the members after "sublanguageid".
std::string Search(const std::string& token, const std::string& languages,
                   const std::string& members) {
    // The literals join with no line breaks, so the leading spaces in them are part of the
    // expected bytes. They aren't uniform: the first param is indented by four spaces, the second
    // by two, and the closing params tag by one. Tidying the indentation here would make the
    // comparisons fail.
    return "<?xml version=\"1.0\"?>"
           "<methodCall>"
           "  <methodName>SearchSubtitles</methodName>"
           "  <params>"
           "    <param>"
           "      <value><string>" +
           token +
           "</string></value>"
           "    </param>"
           "  <param>"
           "   <value>"
           "    <array>"
           "     <data>"
           "      <value>"
           "       <struct>"
           "        <member>"
           "         <name>sublanguageid</name>"
           "         <value><string>" +
           languages +
           "</string>"
           "         </value>"
           "        </member>" +
           members +
           "       </struct>"
           "      </value>"
           "     </data>"
           "    </array>"
           "   </value>"
           "  </param>"
           " </params>"
           "</methodCall>";
}

// The value line goes in as given, so the caller supplies a whole value element with its text
// already escaped. The sublanguageid member can't be built this way, because Search has spaces
// between its closing string and value tags.
std::string Member(const std::string& name, const std::string& valueLine) {
    return "        <member>"
           "         <name>" +
           name +
           "</name>"
           "         " +
           valueLine + "        </member>";
}

// Nothing is escaped here. Expected values are written in escaped form, such as a&amp;b, so that a
// fault in XmlEscape can't cancel itself out on both sides of a comparison.
std::string StringParam(const std::string& value) {
    return "    <param>"
           "      <value><string>" +
           value +
           "</string></value>"
           "    </param>";
}

// The params are taken as one string already joined, and their order is the order of the request's
// arguments. The closing params tag has two leading spaces here, against one in Search.
std::string Simple(const std::string& method, const std::string& params) {
    return "<?xml version=\"1.0\"?>"
           "<methodCall>"
           "  <methodName>" +
           method +
           "</methodName>"
           "  <params>" +
           params +
           "  </params>"
           "</methodCall>";
}

struct DocumentCase {
    const char* name;
    std::string actual;
    std::string expected;
};

// Each request function is compared with a document put together by the helpers above, which call
// none of the code under test.
TEST(RequestDocuments, ByteForByte) {
    // Both strings are built while the table is initialised. The sizes 3000000000 and 5000000000
    // lie above the signed and unsigned 32-bit ranges, so a size narrowed to 32 bits would show.
    // The lowest int is written as -2147483647 - 1 because 2147483648 by itself doesn't fit an
    // int.
    const DocumentCase cases[] = {
        {"anonymous log-in", LogInRequest("", "", "en", "Torvanic - Quenmark v1.0"),
         Simple("LogIn", StringParam("") + StringParam("") + StringParam("en") +
                             StringParam("Torvanic - Quenmark v1.0"))},
        {"escaping only & < >", LogInRequest("a&b", "<p>\"'x'\"", "en", "id"),
         Simple("LogIn", StringParam("a&amp;b") + StringParam("&lt;p&gt;\"'x'\"") +
                             StringParam("en") + StringParam("id"))},
        {"escape order: & first", LogInRequest("&lt;", "", "", ""),
         Simple("LogIn",
                StringParam("&amp;lt;") + StringParam("") + StringParam("") + StringParam(""))},
        {"UTF-8 passes unchanged", LogInRequest("Jürgen", "пароль", "en", "x"),
         Simple("LogIn", StringParam("Jürgen") + StringParam("пароль") + StringParam("en") +
                             StringParam("x"))},
        {"log-out", LogOutRequest("tok1"), Simple("LogOut", StringParam("tok1"))},
        {"log-out, empty token", LogOutRequest(""), Simple("LogOut", StringParam(""))},
        {"no-operation", NoOperationRequest("tok1"), Simple("NoOperation", StringParam("tok1"))},
        {"hash, 3 000 000 000 bytes",
         SearchByHashRequest("tok1", "hun,eng", "8e245d9679d31e12", 3000000000LL),
         Search("tok1", "hun,eng",
                Member("moviehash", "<value><string>8e245d9679d31e12</string></value>") +
                    Member("moviebytesize", "<value><double>3000000000</double></value>"))},
        {"hash, 5 000 000 000 bytes",
         SearchByHashRequest("", "all", "0000000000000000", 5000000000LL),
         Search("", "all",
                Member("moviehash", "<value><string>0000000000000000</string></value>") +
                    Member("moviebytesize", "<value><double>5000000000</double></value>"))},
        {"hash, zero and negative sizes",
         SearchByHashRequest("t", "eng", "h", 0) + SearchByHashRequest("t", "eng", "h", -12),
         Search("t", "eng",
                Member("moviehash", "<value><string>h</string></value>") +
                    Member("moviebytesize", "<value><double>0</double></value>")) +
             Search("t", "eng",
                    Member("moviehash", "<value><string>h</string></value>") +
                        Member("moviebytesize", "<value><double>-12</double></value>"))},
        {"imdb 111161", SearchByImdbIdRequest("tok1", "hun,eng", 111161),
         Search("tok1", "hun,eng", Member("imdbid", "<value><string>111161</string></value>"))},
        {"imdb, negative", SearchByImdbIdRequest("tok1", "eng", -2147483647 - 1),
         Search("tok1", "eng", Member("imdbid", "<value><string>-2147483648</string></value>"))},
        {"query with empty season, episode and tag",
         SearchByQueryRequest("tok1", "eng", "Tom & Jerry <3>", "", "", ""),
         Search("tok1", "eng",
                Member("query", "<value><string>Tom &amp; Jerry &lt;3&gt;</string></value>") +
                    Member("season", "<value><string></string></value>") +
                    Member("episode", "<value><string></string></value>") +
                    Member("tag", "<value><string></string></value>"))},
        {"query with season and episode", SearchByQueryRequest("t", "eng", "Lost", "2", "13", ""),
         Search("t", "eng",
                Member("query", "<value><string>Lost</string></value>") +
                    Member("season", "<value><string>2</string></value>") +
                    Member("episode", "<value><string>13</string></value>") +
                    Member("tag", "<value><string></string></value>"))},
    };
    for (const DocumentCase& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
        // None of the inputs holds a line feed, so one found here comes from a request's own
        // frame.
        EXPECT_EQ(c.actual.find('\n'), std::string::npos) << c.name;
    }
}

// With the placeholders standing in for the values, each document has the
// length its layout fixes: a check on every space of the frames.
TEST(RequestDocuments, UnfilledLengths) {
    // The frame of Simple takes 94 characters and each StringParam 61. With the 5 letters of LogIn
    // and four placeholders of 4 characters, that is 94 + 5 + 4 * 65 = 359.
    EXPECT_EQ(LogInRequest("%0:s", "%1:s", "%2:s", "%3:s").size(), 359u);
    EXPECT_EQ(LogOutRequest("%0:s").size(), 165u);
    EXPECT_EQ(NoOperationRequest("%0:s").size(), 170u);
    // The number 1234 stands in for the placeholder noted at the end of the line because it too is
    // 4 characters long. A number with another digit count would change the total.
    EXPECT_EQ(SearchByHashRequest("%0:s", "%1:s", "%2:s", 1234).size(), 661u); // "%3:d"
    EXPECT_EQ(SearchByImdbIdRequest("%0:s", "%1:s", 1234).size(), 545u);       // "%2:d"
    EXPECT_EQ(SearchByQueryRequest("%0:s", "%1:s", "%2:s", "%3:s", "%4:s", "%5:s").size(), 860u);
    // A LogOut for a token of length t is 165 - 4 + t long.
    EXPECT_EQ(LogOutRequest("").size(), 161u);
    // By the same rule, 165 - 4 + 40 = 201.
    EXPECT_EQ(LogOutRequest(std::string(40, 'k')).size(), 201u);
}

TEST(RequestDocuments, XmlEscapeTouchesNothingElse) {
    // The quotes, the control byte 0x01 and the two UTF-8 bytes of é must come through as they
    // are. Only the ampersand and the two angle brackets change.
    EXPECT_EQ(XmlEscape("a&b<c>d\"e'f\x01 \xc3\xa9"), "a&amp;b&lt;c&gt;d\"e'f\x01 \xc3\xa9");
    // Text that is already escaped is escaped again, so a value must pass through XmlEscape just
    // once.
    EXPECT_EQ(XmlEscape("&amp;"), "&amp;amp;");
    EXPECT_EQ(XmlEscape(""), "");
}

} // namespace
} // namespace quenmark
