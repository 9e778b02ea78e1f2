/*
 * Runs HTML fragments through the filter that empties attribute values holding a javascript:
 * address, and compares the whole result, so a change to markup that should be kept fails as well.
 * The table first gives fragments whose values must be emptied, then ones that must stay as they
 * are, then ones where markup resumes after raw text or a comment. Each row stands alone and no
 * state passes between them.
 */
#include "platform/ScriptAddresses.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

TEST(ScriptAddresses, AreNeutralisedInEveryAttribute) {
    const struct {
        const char* in;
        // An emptied value is written in double quotes, whatever quoting the input had; the
        // attribute name keeps its case, and unclosed tags stay unclosed.
        const char* out;
    } cases[] = {
        {"<iframe src=\"javascript:alert(1)\"></iframe>", "<iframe src=\"\"></iframe>"},
        {"<a HREF='JaVaScRiPt:x()'>a</a>", "<a HREF=\"\">a</a>"},
        {"<a href=javascript:x()>a</a>", "<a href=\"\">a</a>"},
        {"<a href=\" \x01\tjava\nscript\r:x\">a</a>", "<a href=\"\">a</a>"},
        {"<a href=\"&#106;ava&#x53;cript&colon;x\">a</a>", "<a href=\"\">a</a>"},
        {"<a href=\"&#0000106&#97;vascript:x\">a</a>", "<a href=\"\">a</a>"},
        {"<a href=\"java&Tab;script&NewLine;:x\">a</a>", "<a href=\"\">a</a>"},
        {"<form action=\"javascript:x\"><button formaction=\"javascript:y\">",
         "<form action=\"\"><button formaction=\"\">"},
        {"<object data=\"javascript:x\"></object><embed src=\"javascript:x\">",
         "<object data=\"\"></object><embed src=\"\">"},
        {"<video poster=\"javascript:x\"><td background=\"javascript:x\">",
         "<video poster=\"\"><td background=\"\">"},
        {"<svg><a xlink:href=\"javascript:x\"><set attributeName=\"href\" "
         "to=\"javascript:x\"/>",
         "<svg><a xlink:href=\"\"><set attributeName=\"href\" to=\"\"/>"},
        {"<animate values=\"#a; javascript:x\">", "<animate values=\"\">"},
        {"<meta http-equiv=\"refresh\" content=\"0; url=javascript:x\">",
         "<meta http-equiv=\"refresh\" content=\"\">"},
        {"<iframe srcdoc=\"&lt;iframe src=&quot;javascript:x&quot;&gt;\"></iframe>",
         "<iframe srcdoc=\"<iframe src=&quot;&quot;>\"></iframe>"},
        // Not addresses, or not where the parser reads them: kept.
        {"<a href=\"https://x/?javascript:1\" title=\"JavaScript: a book\">a</a>",
         "<a href=\"https://x/?javascript:1\" title=\"JavaScript: a book\">a</a>"},
        {"<button onclick=\"javascript:go()\">b</button>",
         "<button onclick=\"javascript:go()\">b</button>"},
        {"<script>var a = '<a href=\"javascript:x\">';</script><p>",
         "<script>var a = '<a href=\"javascript:x\">';</script><p>"},
        {"<!-- <a href=\"javascript:x\"> --><p>", "<!-- <a href=\"javascript:x\"> --><p>"},
        {"<p>javascript:x</p>", "<p>javascript:x</p>"},
        // Markup after a raw-text element or a comment is read again.
        {"<title>t</title><!--><a href=\"javascript:x\">", "<title>t</title><!--><a href=\"\">"},
        {"<svg><style><a href=\"javascript:x\"></a></style></svg>",
         "<svg><style><a href=\"\"></a></style></svg>"},
    };
    // Values are judged after decoding: "&#106;ava&#x53;cript&colon;x" reads "javaScript:x" and is
    // emptied. A srcdoc value is decoded, filtered as a document of its own and escaped again.
    // Inside svg, style is not a raw-text element, so the link in it is filtered, while the one in
    // a script string is kept.
    for (const auto& c : cases)
        EXPECT_EQ(WithoutScriptAddresses(c.in), c.out) << c.in;
}

} // namespace
} // namespace quenmark
