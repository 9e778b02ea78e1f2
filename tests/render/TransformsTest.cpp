/*
 * Checks the XSLT layer by running small stylesheets through its two outputs, a list of fields and
 * a byte string, and by loading the results stylesheet from a folder. The first tests settle how
 * output is split and encoded; the next ones settle that a failed transform raises and leaves the
 * caller's list alone. The last ones draw the line on file access: a stylesheet given as text may
 * touch no files, while one loaded from a folder may read within that folder. In the tests shown,
 * parsing comes first and a faulty stylesheet is reported when the transform runs.
 */
#include "render/Transforms.h"
#include "render/Stylesheets.h"

#include "platform/Errors.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quenmark {
namespace {

// A text stylesheet that writes `output` literally, whatever the answer.
std::string LiteralTextXsl(const std::string& output) {
    // The output is pasted into the stylesheet without escaping, so callers must pass valid XML
    // text. A line break is given as &#10;, which the parser turns into the real character before
    // the transform writes it.
    return R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
           R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:text>)x" +
           output + "</xsl:text></xsl:template></xsl:stylesheet>";
}

std::vector<std::string> FieldsOf(const std::string& output) {
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, "<r/>");
    LoadXmlText(xsl, LiteralTextXsl(output));
    FieldList fields;
    // Starts from a filled list so that the cases expecting no fields prove that old values are
    // replaced, not just that nothing was added.
    fields.Assign({"stale"});
    TransformToFields(xml, xsl, fields);
    return fields.Values();
}

TEST(TransformToFields, SplitsTheTrimmedOutputAsCommaText) {
    // Two quoted empty strings are two fields, but output that trims to nothing is none. In the
    // case with the stray quote, "tok" ends at its second quote, then en" is read unquoted up to
    // the comma, and "200 OK" follows as a third field: one bad value shifts those after it.
    const struct {
        const char* output;
        std::vector<std::string> fields;
    } cases[] = {
        {"\"abc\",\"200 OK\"&#10;", {"abc", "200 OK"}},
        {"\"\",\"\"", {"", ""}},
        {"", {}},
        {"&#10;&#9; ", {}},
        {" \"a, b\" \"c\"", {"a, b", "c"}},
        // A value holding a quote is cut there and the rest moves on.
        {"\"tok\"en\",\"200 OK\"", {"tok", "en\"", "200 OK"}},
        {"\"caf\xC3\xA9\"", {"caf\xC3\xA9"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldsOf(c.output), c.fields) << c.output;
}

TEST(TransformToFields, WritesUtf8WhateverTheStylesheetDeclares) {
    XmlDocument xml;
    XmlDocument xsl;
    // The two bytes are é in UTF-8. Had the declared ISO-8859-1 been honoured, the field would
    // hold the single byte E9; field output has to be UTF-8 whatever the user's stylesheet asks
    // for.
    LoadXmlText(xml, "<r>\xC3\xA9</r>");
    LoadXmlText(
        xsl,
        R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
        R"x(<xsl:output method="text" encoding="ISO-8859-1"/>)x"
        R"x(<xsl:template match="/">"<xsl:value-of select="r"/>"</xsl:template></xsl:stylesheet>)x");
    FieldList fields;
    TransformToFields(xml, xsl, fields);
    EXPECT_EQ(fields.Values(), std::vector<std::string>{"\xC3\xA9"});
}

TEST(FieldList, ReadingPastTheEndRaises) {
    FieldList fields;
    // A new list has no index 0, so even the first read raises. Callers that index into an
    // answer's fields get an exception for a fault or an empty answer, not a stray read.
    EXPECT_THROW(fields[0], QuenmarkError);
    fields.Assign({"a", "b"});
    EXPECT_EQ(fields[1], "b");
    // With two fields the last valid index is 1, so 2 is the first one past the end.
    EXPECT_THROW(fields[2], QuenmarkError);
}

TEST(TransformToStream, ReturnsTheBytesInTheDeclaredOutputEncoding) {
    const std::string answer = "<r>caf\xC3\xA9 &amp; <b>x</b></r>";
    // One answer is written in three encodings. The é becomes the single byte E9 in ISO-8859-1, E9
    // 00 in UTF-16LE and the reference &#233; in US-ASCII, which has no such character. The UTF-16
    // text is eight characters, so 16 bytes; the length is given because the literal contains zero
    // bytes that would otherwise end the string at "c".
    const struct {
        const char* output;
        std::string bytes;
    } cases[] = {
        {R"x(<xsl:output method="xml" encoding="ISO-8859-1"/>)x",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<p>caf\xE9 &amp; x</p>\n"},
        {R"x(<xsl:output method="text" encoding="UTF-16LE"/>)x",
         std::string("c\0a\0f\0\xE9\0 \0&\0 \0x\0", 16)},
        {R"x(<xsl:output method="html" encoding="US-ASCII"/>)x", "<p>caf&#233; &amp; x</p>\n"},
    };
    XmlDocument xml;
    LoadXmlText(xml, answer);
    for (const auto& c : cases) {
        // Text output takes the bare value, while XML and HTML get a p element around it so that
        // there is markup to serialize. The b element in the answer disappears either way, because
        // value-of takes just the text.
        const std::string body = std::string(c.output).find("text") != std::string::npos
                                     ? R"x(<xsl:value-of select="r"/>)x"
                                     : R"x(<p><xsl:value-of select="r"/></p>)x";
        XmlDocument xsl;
        LoadXmlText(
            xsl,
            R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x" +
                std::string(c.output) + R"x(<xsl:template match="/">)x" + body +
                "</xsl:template></xsl:stylesheet>");
        EXPECT_EQ(TransformToStream(xml, xsl), c.bytes) << c.output;
    }
}

TEST(Transforms, FailuresRaiseWithTheEnginesMessage) {
    // The causes fail at different stages: no document, a document that is no stylesheet, an
    // expression that doesn't compile, and a message that stops a running transform. The last
    // column is a piece of text that must survive into the exception, so the user can see what is
    // wrong.
    const struct {
        const char* name;
        std::string xsl;
        const char* inMessage;
    } cases[] = {
        {"empty stylesheet document", "", "not well-formed"},
        {"not a stylesheet", "<html/>", "not a stylesheet"},
        {"bad expression",
         R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
         R"x(<xsl:template match="/"><xsl:value-of select="foo(("/></xsl:template></xsl:stylesheet>)x",
         "foo(("},
        {"terminating message",
         R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
         R"x(<xsl:template match="/"><xsl:message terminate="yes">stop here</xsl:message></xsl:template></xsl:stylesheet>)x",
         "stop here"},
    };
    XmlDocument xml;
    LoadXmlText(xml, "<r/>");
    for (const auto& c : cases) {
        XmlDocument xsl;
        // Stands outside the try block on purpose for these cases: loading must not raise, even
        // for the empty text, and the failure has to come from the transform.
        LoadXmlText(xsl, c.xsl);
        try {
            TransformToStream(xml, xsl);
            // Reached when nothing was thrown. Without it a transform that quietly succeeded would
            // pass the test.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const QuenmarkError& e) {
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos)
                << c.name << ": " << e.what();
        }
        FieldList fields;
        // The list must still hold its old value after the exception, so fields may be replaced
        // only once the whole transform has succeeded.
        fields.Assign({"kept"});
        EXPECT_THROW(TransformToFields(xml, xsl, fields), QuenmarkError) << c.name;
        EXPECT_EQ(fields.Values(), std::vector<std::string>{"kept"}) << c.name;
    }
}

TEST(Transforms, AStylesheetCanNeitherReadNorWriteFilesNorReachTheNetwork) {
    test::TempDir dir;
    const auto secret = dir.Write("secret.xml", "<s>SECRET</s>");
    const auto written = dir.Path() / "written.txt";
    // Version 1.1 goes with xsl:document, the element from the XSLT 1.1 draft that writes a second
    // output file.
    const std::string head =
        R"x(<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
        R"x(<xsl:template match="/">)x";
    const std::string tail = "</xsl:template></xsl:stylesheet>";
    // Three ways to read (plain path, file URL, HTTP) and two to write, one into an existing
    // folder and one into a folder that would have to be created first.
    const std::string bodies[] = {
        "<xsl:copy-of select=\"document('" + secret.string() + "')\"/>",
        "<xsl:copy-of select=\"document('file://" + secret.string() + "')\"/>",
        "<xsl:copy-of select=\"document('http://127.0.0.1:9/x.xml')\"/>",
        "<xsl:document href=\"" + written.string() + "\">x</xsl:document>",
        "<xsl:document href=\"" + (dir.Path() / "sub" / "w.txt").string() + "\">x</xsl:document>",
    };
    XmlDocument xml;
    LoadXmlText(xml, "<r/>");
    for (const auto& body : bodies) {
        XmlDocument xsl;
        LoadXmlText(xsl, head + body + tail);
        // Shows that the stylesheet was parsed, so the exception expected next can't be blamed on
        // an empty document.
        ASSERT_FALSE(xsl.IsEmpty()) << body;
        EXPECT_THROW(TransformToStream(xml, xsl), QuenmarkError) << body;
    }
    // An exception alone would not rule out that a file or folder had been made before it was
    // raised, so the disk is checked too.
    EXPECT_FALSE(std::filesystem::exists(written));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "sub"));

    // Importing a file is reading one.
    XmlDocument importing;
    // The imported file exists and is a valid stylesheet, so a missing or broken file can't
    // explain the failure. Loading the outer text doesn't raise; the import is followed, and
    // refused, when the transform compiles it.
    LoadXmlText(
        importing,
        R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
        "<xsl:import href=\"" +
            dir.Write("other.xsl", "<xsl:stylesheet version=\"1.0\" "
                                   "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>")
                .string() +
            "\"/></xsl:stylesheet>");
    EXPECT_THROW(TransformToStream(xml, importing), QuenmarkError);
}

// The E9 byte sits in an ordinary literal because raw strings don't process escapes. It is é in
// the declared ISO-8859-1 but would be malformed as UTF-8, so the file loads just when its own
// declaration is obeyed.
constexpr const char* kUserXsl =
    R"x(<?xml version="1.0" encoding="ISO-8859-1"?><xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
    R"x(<xsl:output method="text" encoding="ISO-8859-1"/><xsl:template match="/">user )x"
    "\xE9"
    R"x(</xsl:template></xsl:stylesheet>)x";

TEST(LoadResultsStylesheet, TakesResultXslWhileItExistsAndTheBuiltInPageOtherwise) {
    test::TempDir dir;
    XmlDocument xml;
    LoadXmlText(xml, "<methodResponse/>");
    // Loads the stylesheet anew on each call, so every step below sees the folder as it is at that
    // moment. A copy kept from an earlier call would fail the "changed" step.
    const auto page = [&] {
        XmlDocument xsl;
        LoadResultsStylesheet(xsl, dir.Path());
        return TransformToStream(xml, xsl);
    };
    EXPECT_NE(page().find("<h3>Results: 0</h3>"), std::string::npos);

    dir.Write("result.xsl", kUserXsl);
    EXPECT_EQ(page(), "user \xE9");

    dir.Write("result.xsl",
              std::string(kUserXsl).replace(std::string(kUserXsl).find("user"), 4, "changed"));
    EXPECT_EQ(page(), "changed \xE9");

    // A broken user stylesheet raises instead of falling back to the built-in page, so a typing
    // error doesn't go unnoticed.
    dir.Write("result.xsl", "<xsl:stylesheet");
    EXPECT_THROW(page(), QuenmarkError);

    std::filesystem::remove(dir.Path() / "result.xsl");
    EXPECT_NE(page().find("<h3>Results: 0</h3>"), std::string::npos);

    // A folder of that name is no file.
    std::filesystem::create_directory(dir.Path() / "result.xsl");
    EXPECT_NE(page().find("<h3>Results: 0</h3>"), std::string::npos);
}

constexpr const char* kXslHead =
    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" )x"
    R"x(xmlns:my="urn:quenmark-test">)x";

TEST(LoadResultsStylesheet, AUserStylesheetReadsFilesBesideItAndNoOthers) {
    test::TempDir root;
    // A folder name with a space, as users' folders often have.
    const auto folder = root.Path() / "my styles";
    std::filesystem::create_directories(folder / "lib");
    // The temporary folder takes names relative to its root, so the full paths used below are cut
    // back to that form first.
    const auto write = [&](const std::filesystem::path& file, const std::string& text) {
        root.Write(file.lexically_relative(root.Path()).string(), text);
    };
    write(folder / "lib" / "shared.xsl",
          std::string(kXslHead) + R"x(<xsl:template name="shared">shared </xsl:template>)x"
                                  "</xsl:stylesheet>");
    write(folder / "first.xsl", std::string(kXslHead) +
                                    R"x(<xsl:template name="first">first </xsl:template>)x"
                                    "</xsl:stylesheet>");
    write(root.Path() / "outside.xsl", std::string(kXslHead) +
                                           R"x(<xsl:template name="x">OUT</xsl:template>)x"
                                           "</xsl:stylesheet>");
    // The link's own path lies inside the folder while its target lies outside. A check on the
    // path as written would accept it; the target has to be resolved first.
    std::filesystem::create_symlink(root.Path() / "outside.xsl", folder / "link.xsl");

    XmlDocument xml;
    LoadXmlText(xml, "<r><k>b</k></r>");
    // The imports in top go before everything else because XSLT requires xsl:import to come first.
    // The my:table element is data kept in the stylesheet itself, allowed at top level because it
    // has a namespace of its own. Each call overwrites result.xsl and loads it again.
    const auto page = [&](const std::string& top, const std::string& body) {
        write(folder / "result.xsl",
              std::string(kXslHead) + top + R"x(<xsl:output method="text"/>)x" +
                  R"x(<my:table><my:e k="a">Alpha</my:e><my:e k="b">Beta</my:e></my:table>)x"
                  R"x(<xsl:template match="/">)x" +
                  body + "</xsl:template></xsl:stylesheet>");
        XmlDocument xsl;
        LoadResultsStylesheet(xsl, folder);
        return TransformToStream(xml, xsl);
    };

    // Covers an import beside the stylesheet, an include from a subfolder and document(''), which
    // stands for the stylesheet itself. The answer's k is b, so the lookup in my:table picks the
    // second entry, Beta.
    EXPECT_EQ(
        page(R"x(<xsl:import href="first.xsl"/><xsl:include href="lib/shared.xsl"/>)x",
             R"x(<xsl:call-template name="first"/><xsl:call-template name="shared"/>)x"
             R"x(<xsl:value-of select="document('')/*/my:table/my:e[@k = current()/r/k]"/>)x"),
        "first shared Beta");

    // Parent path, absolute path, link and file URL are four spellings of reading outside the
    // folder. The last case shows that being allowed to read in a folder doesn't include writing
    // there.
    const struct {
        const char* name;
        std::string top;
        std::string body;
    } refused[] = {
        {"include out of the folder", R"x(<xsl:include href="../outside.xsl"/>)x", ""},
        {"import by absolute path", R"x(<xsl:import href="/etc/hostname"/>)x", ""},
        {"link leading out", R"x(<xsl:include href="link.xsl"/>)x", ""},
        {"document() out of the folder", "",
         R"x(<xsl:value-of select="document('../outside.xsl')"/>)x"},
        {"document() by file URL", "",
         "<xsl:value-of select=\"document('file://" + (root.Path() / "outside.xsl").string() +
             "')\"/>"},
        {"writing beside it", "",
         "<xsl:document href=\"" + (folder / "w.txt").string() + "\">x</xsl:document>"},
    };
    for (const auto& c : refused) {
        try {
            const std::string out = page(c.top, c.body);
            ADD_FAILURE() << c.name << ": no exception, output " << out;
        } catch (const QuenmarkError& e) {
            // The word tells a refusal from other failures. A file that was merely not found would
            // raise too, and would hide a gap in the check.
            EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "w.txt"));
}

} // namespace
} // namespace quenmark
