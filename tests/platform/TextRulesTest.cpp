/*
 * Fixes the exact results of small text helpers: splitting comma lists, trimming, reading 32-bit
 * integers, and ASCII-only digit and case rules. The cases sit mostly at the edges, such as empty
 * input, unclosed quotes, the integer limits and the characters next to a range. Non-ASCII text is
 * given as UTF-8 bytes, which the helpers must pass through unchanged or refuse, never fold or
 * take for digits.
 */
#include "platform/TextRules.h"

#include <gtest/gtest.h>

#include <optional>

namespace quenmark {
namespace {

using Entries = std::vector<std::string>;

struct CommaCase {
    std::string text;
    Entries expected;
};

TEST(CommaText, SplitsByTheListRules) {
    // Blanks separate entries as commas do, and a closing quote ends its entry even with no comma
    // after it. A final comma adds an empty entry ("eng," gives two), but a comma followed by a
    // blank does not ("eng, " gives one). A zero byte ends the list, and that case passes its
    // length of 8 because a plain literal would stop at that byte.
    const CommaCase cases[] = {
        {"hun,eng,ger,\"hun,eng\",all", {"hun", "eng", "ger", "hun,eng", "all"}},
        {"eng, ger", {"eng", "ger"}},
        {"eng ger", {"eng", "ger"}},
        {"eng,", {"eng", ""}},
        {"eng, ", {"eng"}},
        {"eng,,ger", {"eng", "", "ger"}},
        {"eng, ,ger", {"eng", "", "ger"}},
        {",eng", {"", "eng"}},
        {",,", {"", "", ""}},
        {"", {}},
        {" \t\r\n ", {}},
        {"  eng", {"eng"}},
        {"\"a \"\"b\"\" c\"", {"a \"b\" c"}},
        {"\"unclosed, to the end", {"unclosed, to the end"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"\"\",\"\"", {"", ""}},
        {"\"abc\",\"200 OK\"\n", {"abc", "200 OK"}},
        // A quote inside a value cuts it and shifts what follows.
        {"\"a\"b\",\"c\"", {"a", "b\"", "c"}},
        {std::string("eng\0,ger", 8), {"eng"}},
        {"\xC3\xA9t\xC3\xA9,x", {"\xC3\xA9t\xC3\xA9", "x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommaText(c.text), c.expected) << "text: [" << c.text << "]";
}

TEST(Trimmed, RemovesCodesUpTo32AtBothEnds) {
    EXPECT_EQ(Trimmed(std::string("\0\t  a b \r\n\x1f", 10)), "a b");
    EXPECT_EQ(Trimmed("   "), "");
    EXPECT_EQ(Trimmed(""), "");
    // Where char is signed, the byte A9 is negative, so a plain comparison with 32 would cut the
    // letter in half.
    EXPECT_EQ(Trimmed("\xC3\xA9 "), "\xC3\xA9");
}

struct IntCase {
    const char* text;
    std::optional<std::int32_t> expected;
};

TEST(TryStrToInt, FollowsTheClassLibraryRules) {
    // Blanks may lead but not trail, and a sign comes before the hex prefix: "-$10" is -16, "$-5"
    // is refused. Hex does not wrap into negative numbers, so "$80000000" is out of range.
    const IntCase cases[] = {
        {"0012345", 12345},
        {"  42", 42},
        {"+7", 7},
        {"-7", -7},
        {"$1F", 31},
        {"x1f", 31},
        {"X10", 16},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", 2147483647},
        {"0", 0},
        {"2147483648", std::nullopt},
        {"$80000000", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"12abc", std::nullopt},
        {"1.5", std::nullopt},
        {"tt1234567", std::nullopt},
        {"42 ", std::nullopt},
        {"S02", std::nullopt},
        {"x", std::nullopt},
        {"true", std::nullopt},
        {"$-5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TryStrToInt(c.text), c.expected) << "text: [" << c.text << "]";
}

TEST(LowerAscii, LowersOnlyAtoZ) {
    EXPECT_EQ(LowerAscii("User_ID \xC3\x89"), "user_id \xC3\x89");
}

TEST(AsciiDigits, OnlyZeroToNineAndTheSixHexLettersCount) {
    EXPECT_TRUE(AllAsciiDigits("0123456789"));
    for (const char* text : {"", "12a", " 1", "\xD9\xA1", "-1", "+1"})
        EXPECT_FALSE(AllAsciiDigits(text)) << text;
    // The refused characters are the direct neighbours of the three ranges, such as '/' and ':'
    // around the digits. B0 is '0' with the top bit set, which a 7-bit mask would accept.
    const struct {
        char c;
        int value;
    } hex[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'g', -1}, {'G', -1},
               {' ', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {'\xB0', -1}};
    for (const auto& h : hex)
        EXPECT_EQ(HexDigitValue(h.c), h.value) << h.c;
}

// The last two pairs differ only in bit 20 hex, as upper and lower case letters do, so a
// comparison that merely ignored that bit would wrongly call them equal.
TEST(LowerAscii, EqualIgnoringAsciiCase) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"pt-BR", "pt-br", true},
        {"", "", true},
        {"ENG", "eng", true},
        {"eng", "en", false},
        {"\xC3\x89", "\xC3\xA9", false},
        {"[", "{", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " " << c.b;
}

} // namespace
} // namespace quenmark
