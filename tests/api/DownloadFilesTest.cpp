// The pieces of an XML-RPC download: the subtitle out of a zip archive, and
// its text into UTF-8.

#include "api/Limits.h"
#include "api/TextEncoding.h"
#include "api/ZipExtract.h"
#include "tests/service/ZipArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quenmark {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Size decides only among entries that count as subtitles: the 500-byte readme and the 500-byte
// index both lose to a much smaller file. The second case also shows that the extension is matched
// in any letter case and that the folder stays in the returned name.
TEST(ZipExtract, TakesTheLargestSubtitleEntry) {
    const struct {
        const char* name;
        Entries entries;
        const char* entry; // null: none taken
    } cases[] = {
        {"beside a readme",
         {{"Night.srt", "1\nhi\n"}, {"readme.txt", std::string(500, 'r')}},
         "Night.srt"},
        {"the largest of two",
         {{"a.sub", "{1}{2}x"}, {"dir/B.SRT", "1\n00:00 longer\n"}},
         "dir/B.SRT"},
        {"beside a picture subtitle's index",
         {{"Night.ssa", "[Script Info]\n"}, {"Night.IDX", std::string(500, 'i')}},
         "Night.ssa"},
        {"no subtitle", {{"readme.txt", "x"}, {"cover.jpg", "y"}}, nullptr},
    };
    for (const auto& c : cases) {
        const ZipExtraction zip = ExtractSubtitle(test::MakeZip(c.entries));
        // A case without an expected entry must also give a reason, since that text is all a
        // caller has to report.
        if (c.entry == nullptr) {
            EXPECT_FALSE(zip.subtitle) << c.name;
            EXPECT_FALSE(zip.problem.empty()) << c.name;
            continue;
        }
        // Must be an assertion, because the lines after it dereference the optional.
        ASSERT_TRUE(zip.subtitle) << c.name << ": " << zip.problem;
        EXPECT_EQ(zip.subtitle->name, c.entry) << c.name;
        for (const auto& [name, bytes] : c.entries) {
            if (name == c.entry) {
                EXPECT_EQ(zip.subtitle->bytes, bytes) << c.name;
            }
        }
    }
}

// Covers an empty input, a bare signature with no records behind it, and an archive cut in half,
// which loses the central directory that a zip keeps at its end.
TEST(ZipExtract, RefusesWhatIsNoArchiveOrPastTheCaps) {
    EXPECT_FALSE(ExtractSubtitle("").subtitle);
    EXPECT_FALSE(ExtractSubtitle("PK\x03\x04 not really a zip").subtitle);
    const std::string zip = test::MakeZip({{"a.srt", std::string(1000, 'a')}});
    EXPECT_FALSE(ExtractSubtitle(zip.substr(0, zip.size() / 2)).subtitle);

    // The `<=` makes one entry more than the limit. None of them is a subtitle, so the exact
    // problem text is checked below to show that the count was the reason.
    Entries many;
    for (std::size_t i = 0; i <= kMaxZipEntries; ++i)
        many.emplace_back(std::to_string(i) + ".txt", "");
    const ZipExtraction crowded = ExtractSubtitle(test::MakeZip(many));
    EXPECT_FALSE(crowded.subtitle);
    EXPECT_EQ(crowded.problem, "the archive has too many entries");

    // Deflate packs this into a few kilobytes; it must not be unpacked.
    const ZipExtraction bomb =
        ExtractSubtitle(test::MakeZip({{"big.srt", std::string(kMaxSubtitleBytes + 1, ' ')}}));
    EXPECT_FALSE(bomb.subtitle);
    EXPECT_EQ(bomb.problem, "the subtitle in the archive is too large");
}

// An empty encoding name passes the bytes through untouched, even 0xFF, which is not valid UTF-8.
// The byte F5 separates the Central European table, where it becomes U+0151, from the Western one,
// where it would be U+00F5.
TEST(TextEncoding, NamedEncodingsBecomeUtf8) {
    const struct {
        const char* encoding;
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"CP1250", "\x8A\xE1rga \xE8i\x9Em\xE1r",
         "\xC5\xA0\xC3\xA1rga \xC4\x8Di\xC5\xBEm\xC3\xA1r"},
        {"windows-1250", "\xF5r", "\xC5\x91r"},
        {"CP1252", "caf\xE9", "caf\xC3\xA9"},
        {"", "\xFF as sent", "\xFF as sent"},
        {"UTF-8", "\xC3\xA9", "\xC3\xA9"},
        {"utf8", "x", "x"},
        {"no-such-encoding", "x", std::nullopt},
        {"UTF-16LE", "a", std::nullopt}, // half a character
        {"CP1250", "", ""},
    };
    for (const auto& c : cases) {
        const Utf8Conversion converted = ToUtf8(c.in, c.encoding);
        EXPECT_EQ(converted.text, c.out) << c.encoding;
        // Text and problem exclude each other: a problem is set exactly when there is no text.
        // Empty input counts as success with empty text.
        EXPECT_EQ(converted.problem.empty(), c.out.has_value()) << c.encoding;
    }
    // Longer than one conversion buffer.
    const std::string long1250(100000, '\xE9');
    // Each input byte E9 becomes the two bytes C3 A9, so 100,000 bytes grow to 200,000 and a
    // character lost or doubled at a buffer's edge would show.
    std::string longUtf8;
    for (int i = 0; i < 100000; ++i)
        longUtf8 += "\xC3\xA9";
    EXPECT_EQ(ToUtf8(long1250, "CP1250").text, longUtf8);
}

} // namespace
} // namespace quenmark
