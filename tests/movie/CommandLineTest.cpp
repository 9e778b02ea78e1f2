/*
 * Checks how a raw UTF-16 command line is cut into arguments and how a name taken from it becomes
 * a usable path. The scanner tests feed it text directly, and each further call goes on from the
 * pointer the last one returned. The rest cover the fallback to a short path, the conversions
 * between UTF-16 and UTF-8, and the process arguments, which must be set before they are read by
 * index.
 */
#include "movie/CommandLine.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

// An empty argument is taken as the end of the line, so the scanner has to step over a bare pair
// of quotes itself: in prog "" C:\a.avi the second call must already give C:\a.avi.
std::vector<std::u16string> Tokenize(const std::u16string& line) {
    std::vector<std::u16string> args;
    const char16_t* p = line.c_str();
    for (;;) {
        std::u16string arg;
        p = NextCommandLineArgW(p, arg);
        if (arg.empty())
            break;
        args.push_back(arg);
    }
    return args;
}

struct TokenCase {
    std::u16string line;
    std::vector<std::u16string> expected;
};

TEST(CommandLine, TokenizerRules) {
    const TokenCase cases[] = {
        {u"prog.exe \"C:\\My Videos\\Some Film.mkv\"",
         {u"prog.exe", u"C:\\My Videos\\Some Film.mkv"}},
        {u"prog C:\\Vid\"eo Files\"\\a.avi", {u"prog", u"C:\\Video Files\\a.avi"}},
        {u"prog \"\" C:\\a.avi", {u"prog", u"C:\\a.avi"}},
        {u"prog \"\"\"\" \"\"x", {u"prog", u"x"}},
        {u"prog \"never closed here", {u"prog", u"never closed here"}},
        {u"\t prog\t\targ\r\n", {u"prog", u"arg"}},
        {u"prog back\\\"slash\"", {u"prog", u"back\\slash"}},
        {u"prog a\"\"b", {u"prog", u"ab"}},
        {u"", {}},
        {u"   ", {}},
        {u"prog \u00e9\u4e2d", {u"prog", u"\u00e9\u4e2d"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokenize(c.line), c.expected) << Utf16ToUtf8(c.line);
}

TEST(CommandLine, ScanStopsAtTheSeparator) {
    const std::u16string line = u"ab cd";
    std::u16string arg;
    const char16_t* end = NextCommandLineArgW(line.c_str(), arg);
    EXPECT_EQ(arg, u"ab");
    EXPECT_EQ(end, line.c_str() + 2);
}

TEST(CommandLine, ShortPathFallback) {
    int shortCalls = 0;
    auto exists = [](const std::string& n) { return n == "here"; };
    // Counts its calls and returns 16 characters with a zero after the 11th; the fallback must cut
    // the result there.
    auto shortPath = [&](const std::u16string&) {
        ++shortCalls;
        return std::u16string(u"SHORT~1.AVI\0junk", 16);
    };
    EXPECT_EQ(ApplyShortPathFallback(u"here", exists, shortPath), u"here");
    EXPECT_EQ(shortCalls, 0);
    EXPECT_EQ(ApplyShortPathFallback(u"gone", exists, shortPath), u"SHORT~1.AVI");
    EXPECT_EQ(shortCalls, 1);
    // Too long for the buffer: taken unchanged, no fallback.
    const std::u16string longName(300, u'a');
    EXPECT_EQ(ApplyShortPathFallback(longName, exists, shortPath), longName);
    EXPECT_EQ(shortCalls, 1);
}

TEST(CommandLine, NarrowFormStopsAtZeroAndBuffer) {
    EXPECT_EQ(NarrowForm(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(NarrowForm(std::u16string(400, u'a')).size(), kNameBufferChars);
    EXPECT_EQ(NarrowForm(u"\u00e9"), "\xC3\xA9");
}

TEST(CommandLine, ProcessArguments) {
    std::string a0 = "quenmark", a1 = "/tmp/some film.mkv", a2 = std::string(300, 'x');
    char* argv[] = {a0.data(), a1.data(), a2.data()};
    SetProcessArguments(3, argv);
    EXPECT_EQ(GetFileArgument(1), a1);
    EXPECT_EQ(GetFileArgument(2), a2);
    EXPECT_EQ(GetFileArgument(3), "");
    EXPECT_EQ(WideParamStr(1), u"/tmp/some film.mkv");
}

TEST(CommandLine, Utf8RoundTrip) {
    // Characters of one, two, three and four bytes; the last needs a surrogate pair in UTF-16.
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xAC";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    EXPECT_EQ(Utf8ToUtf16("\xFF"), u"\uFFFD");
}

} // namespace
} // namespace quenmark
