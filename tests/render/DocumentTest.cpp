/*
 * Tests loading XML from text and from files by running the result through a tiny stylesheet that
 * prints the root's text in brackets, followed by the number of text nodes. The output "[x]1" thus
 * shows decoding, whitespace handling and node merging at once. A failed load must leave an empty
 * document, which prints "[]0". The tests also demand that nothing outside the text is fetched and
 * that a document type makes the load fail.
 */
#include "render/Transforms.h"
#include "render/XmlDocument.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace quenmark {
namespace {

// Writes the string value of the root element between brackets, and the
// number of text nodes in the document.
constexpr const char* kProbeXsl =
    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
    R"x(<xsl:output method="text" encoding="utf-8"/><xsl:template match="/">[<xsl:value-of select="/*"/>])x"
    R"x(<xsl:value-of select="count(//text())"/></xsl:template></xsl:stylesheet>)x";

// Loads the stylesheet afresh for each call, so no state passes from one probe to the next.
std::string Probe(const XmlDocument& xml) {
    XmlDocument xsl;
    LoadXmlText(xsl, kProbeXsl);
    return TransformToStream(xml, xsl);
}

std::string ProbeText(const std::string& text) {
    XmlDocument xml;
    LoadXmlText(xml, text);
    return Probe(xml);
}

struct EncodingCase {
    const char* name;
    std::string bytes;
    std::string probe;
};

TEST(LoadXmlText, TheDeclarationOrByteOrderMarkDecidesTheEncoding) {
    const std::string eAcuteUtf8 = "\xC3\xA9";
    // The output is always UTF-8, whatever the input: byte 0x8A in windows-1250 is U+0160 and
    // comes out as C5 A0. The UTF-16 text holds zero bytes, so its length of 18 has to be given.
    const EncodingCase cases[] = {
        {"no declaration is UTF-8", "<r>caf\xC3\xA9</r>", "[caf" + eAcuteUtf8 + "]1"},
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><r>caf\xC3\xA9</r>",
         "[caf" + eAcuteUtf8 + "]1"},
        {"declared Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>",
         "[caf" + eAcuteUtf8 + "]1"},
        {"declared windows-1250", "<?xml version=\"1.0\" encoding=\"windows-1250\"?><r>\x8A</r>",
         "[\xC5\xA0]1"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF<r>caf\xC3\xA9</r>", "[caf" + eAcuteUtf8 + "]1"},
        {"UTF-16LE byte-order mark", std::string("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18),
         "[" + eAcuteUtf8 + "]1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProbeText(c.bytes), c.probe) << c.name;
}

TEST(LoadXmlText, AFailedLoadLeavesTheDocumentEmptyAndRaisesNothing) {
    const std::string bad[] = {
        "", "<r>", "not xml", "<?xml version=\"1.0\"?>", "<a></b>", std::string("<r>\0</r>", 8)};
    for (const auto& text : bad) {
        XmlDocument doc;
        // Fills the document first, so that emptiness afterwards proves the failed load cleared
        // it.
        LoadXmlText(doc, "<r>earlier</r>");
        ASSERT_FALSE(doc.IsEmpty());
        EXPECT_NO_THROW(LoadXmlText(doc, text));
        EXPECT_TRUE(doc.IsEmpty()) << text;
        // What an empty document transforms to: no root, no text.
        EXPECT_EQ(Probe(doc), "[]0") << text;
    }
}

TEST(LoadXmlText, DropsWhitespaceOnlyTextNodes) {
    const struct {
        const char* xml;
        const char* probe;
    } cases[] = {
        {"<r>\n  <a>x</a>\n  <b> </b>\n</r>", "[x]1"},
        {"<r><value><string> \t\r\n</string></value></r>", "[]0"},
        {"<r>a<b/> <c/>b</r>", "[ab]2"},
        {"<r> x </r>", "[ x ]1"},
        {"<r xml:space=\"preserve\"><a> </a></r>", "[ ]1"},
        {"<r xml:space=\"preserve\"><a xml:space=\"default\"> </a>\t</r>", "[\t]1"},
        {"<r>x <!--c--> <?p?> </r>", "[x ]1"},
        // Text is kept whole as written: blanks that start it stay, also
        // before a CDATA section and across a line end.
        {"<r> <![CDATA[x]]></r>", "[ x]1"},
        {"<r><a/>\n <![CDATA[x]]> <!--c--> <b/></r>", "[\n x ]1"},
        {"<r>  \r\n  x</r>", "[  \n  x]1"},
        {"<r>&#32;<![CDATA[ ]]></r>", "[]0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProbeText(c.xml), c.probe) << c.xml;
}

TEST(LoadXmlText, FetchesNothingFromOutside) {
    test::TempDir dir;
    const auto secret = dir.Write("secret.txt", "SECRET");
    const std::string url = "file://" + secret.string();
    // The same file is named by URL and by plain path as an entity, and again as an external
    // document type, since each goes through a different part of the parser.
    const std::string cases[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret.string() + "\">]><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r>&x;</r>",
        "<!DOCTYPE r SYSTEM \"" + url + "\"><r>ok</r>",
    };
    for (const auto& text : cases) {
        XmlDocument doc;
        LoadXmlText(doc, text);
        // Either outcome will do, an empty document or one without the file's content.
        if (!doc.IsEmpty()) {
            EXPECT_EQ(Probe(doc).find("SECRET"), std::string::npos) << text;
        }
    }
}

TEST(LoadXmlText, AnAnswerWithADocumentTypeIsAFailedLoad) {
    // Ten levels of ten references: a few hundred bytes that would read as
    // 10^9 characters.
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 \"ha\">";
    // Each level is ten references to the one below, so the text grows by 55 bytes per level while
    // its expansion grows tenfold.
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><r>&l9;</r>";
    // The text is 538 bytes, which shows that a limit on the input size would not stop it.
    ASSERT_LT(laughs.size(), 600u);
    // The harmless ones matter too: a document type is refused as such, even when it declares
    // nothing.
    const std::string cases[] = {
        laughs,
        "<!DOCTYPE r [<!ENTITY x \"in\">]><r>&x;side</r>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r><r>plain</r>",
        "<!DOCTYPE r [<!ELEMENT r (#PCDATA)>]><r>plain</r>",
    };
    for (const auto& text : cases) {
        XmlDocument doc;
        LoadXmlText(doc, "<r>earlier</r>");
        LoadXmlText(doc, text);
        EXPECT_TRUE(doc.IsEmpty()) << text;
        EXPECT_EQ(Probe(doc), "[]0") << text;
    }
}

TEST(LoadXmlFile, ReadsTheFileByItsOwnDeclaration) {
    test::TempDir dir;
    const auto latin = dir.Write("latin.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                              "<r>\xE9t\xE9</r>");
    XmlDocument doc;
    LoadXmlFile(doc, latin);
    EXPECT_EQ(Probe(doc), "[\xC3\xA9t\xC3\xA9]1");

    LoadXmlFile(doc, dir.Path() / "missing.xml");
    EXPECT_TRUE(doc.IsEmpty());
    // Loads the good file again, so that the emptiness checked next comes from the broken file and
    // not from the missing one.
    LoadXmlFile(doc, latin);
    LoadXmlFile(doc, dir.Write("broken.xml", "<r>"));
    EXPECT_TRUE(doc.IsEmpty());
}

} // namespace
} // namespace quenmark
