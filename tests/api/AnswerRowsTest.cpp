// CapAnswerRows: where the cut falls, and the texts it must leave alone.

#include "api/AnswerRows.h"

#include <gtest/gtest.h>

#include <string>

namespace quenmark {
namespace {

// Puts `data` inside the array of the struct member named data, and `after` behind that member but
// still in the same struct. The frame is the same on each call, so an input and its expected text
// built here differ only in what the test passes in.
std::string Answer(const std::string& data, const std::string& after = "") {
    return "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value><struct>"
           "<member><name>data</name><value><array><data>" +
           data + "</data></array></value></member>" + after +
           "</struct></value></param></params></methodResponse>\n";
}

// Rows stand next to each other with no blanks between, so cutting RowsOf(5) to three rows must
// give exactly RowsOf(3).
std::string RowsOf(int n, const std::string& row = "<value><struct/></value>") {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += row;
    return out;
}

// `expected` is the whole text after the cut, not a count of rows, so a stray change elsewhere in
// the document fails the case too.
struct Case {
    const char* name;
    std::string text;
    std::string expected;
};

// The cap is 3 in each case. Where `text` and `expected` are alike although there are more than
// three rows, the function must refuse to cut at all.
TEST(CapAnswerRows, CutsRowsPastTheCapAndNothingElse) {
    const std::string status = "<member><name>status</name><value><string>200 OK</string>"
                               "</value></member>";
    // Five rows, so a cap of 3 would bite. Without the surplus, the cases left to the loader would
    // pass even if the function did cut them. Dropping the last 20 characters takes the final 18,
    // the closing methodResponse tag and its newline, and two more, so the text ends inside the
    // closing params tag.
    const std::string unchanged = Answer(RowsOf(5), status);
    const Case cases[] = {
        {"rows past the cap go, the members after them stay", Answer(RowsOf(5), status),
         Answer(RowsOf(3), status)},
        {"exactly the cap", Answer(RowsOf(3)), Answer(RowsOf(3))},
        {"all that follows the first row past the cap goes",
         Answer(RowsOf(3) + " <!-- c --> <value/>x<other/><!-- d -->"),
         Answer(RowsOf(3) + " <!-- c --> ")},
        {"markup inside comments, CDATA, instructions and attributes is not a row",
         Answer(RowsOf(2) + "<!--<value>--><![CDATA[<value>]]><?pi <value>?>" +
                "<value a='>' b=\"/>\"><struct/></value><value><struct/></value>"),
         Answer(RowsOf(2) + "<!--<value>--><![CDATA[<value>]]><?pi <value>?>" +
                "<value a='>' b=\"/>\"><struct/></value>")},
        {"each array of rows is cut by itself",
         Answer(RowsOf(4), "<member><name>more</name><value><array><data>" + RowsOf(4) +
                               "</data></array></value></member>"),
         Answer(RowsOf(3), "<member><name>more</name><value><array><data>" + RowsOf(3) +
                               "</data></array></value></member>")},
        {"an array deeper down is not the rows",
         "<methodResponse><params><param><value><array><data>" + RowsOf(5) +
             "</data></array></value></param></params></methodResponse>",
         "<methodResponse><params><param><value><array><data>" + RowsOf(5) +
             "</data></array></value></param></params></methodResponse>"},
        {"prefixed names are not the path",
         "<methodResponse><params><param><value><struct><member><name>data</name><value>"
         "<array><x:data xmlns:x='u'>" +
             RowsOf(5) +
             "</x:data></array></value></member></struct></value></param></params>"
             "</methodResponse>",
         "<methodResponse><params><param><value><struct><member><name>data</name><value>"
         "<array><x:data xmlns:x='u'>" +
             RowsOf(5) +
             "</x:data></array></value></member></struct></value></param></params>"
             "</methodResponse>"},
        {"a document type: left to the loader", "<!DOCTYPE m>" + unchanged,
         "<!DOCTYPE m>" + unchanged},
        {"cut short: left to the loader", unchanged.substr(0, unchanged.size() - 20),
         unchanged.substr(0, unchanged.size() - 20)},
        {"mismatched end tag: left to the loader", Answer(RowsOf(5) + "</value>"),
         Answer(RowsOf(5) + "</value>")},
        {"UTF-16: left to the loader", std::string("<\0m\0>\0", 6), std::string("<\0m\0>\0", 6)},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        // The function edits its argument in place and the cases are const, so each one works on a
        // copy.
        std::string text = c.text;
        CapAnswerRows(text, 3);
        // A failed expectation does not end the loop; the name tells which case it was.
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

} // namespace
} // namespace quenmark
