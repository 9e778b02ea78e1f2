/*
 * Checks how a file name is cut out of a path under POSIX or Windows rules, which the caller
 * chooses, and how a text is turned into a fixed 16-digit hexadecimal name.
 */
#include "platform/PathNames.h"
#include "platform/FileChecks.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

TEST(PathNames, FileNamePartForEachPlatform) {
    const struct {
        const char* path;
        PathStyle style;
        const char* part;
    } cases[] = {
        {"/movies/Some.Movie.2010.avi", PathStyle::Posix, "Some.Movie.2010.avi"},
        {"dir\\name.avi", PathStyle::Posix, "dir\\name.avi"},
        {"C:name.avi", PathStyle::Posix, "C:name.avi"},
        {"plain", PathStyle::Posix, "plain"},
        {"dir/", PathStyle::Posix, ""},
        // Qt gives Windows paths with forward slashes.
        {"C:/Movies/Some.Movie.2010.avi", PathStyle::Windows, "Some.Movie.2010.avi"},
        {"C:\\Movies\\Some.Movie.2010.avi", PathStyle::Windows, "Some.Movie.2010.avi"},
        {"C:\\Movies/mixed\\x.mkv", PathStyle::Windows, "x.mkv"},
        {"C:name.avi", PathStyle::Windows, "name.avi"},
        {"\\\\server\\share\\Film.avi", PathStyle::Windows, "Film.avi"},
        {"plain", PathStyle::Windows, "plain"},
    };
    // Only the Windows rules also cut at a backslash or a drive colon: "C:name.avi" gives
    // "name.avi" there but stays whole under POSIX. A path that ends in a slash gives an empty
    // name.
    for (const auto& c : cases)
        EXPECT_EQ(FileNamePartOf(c.path, c.style), c.part) << c.path;
}

// Kept files are found again by these names: they may never change.
TEST(PathNames, ANameForATextIsItsFnv1aHashInHex) {
    // An empty text has no bytes to mix in, so its name is the 64-bit FNV-1a starting value
    // itself.
    EXPECT_EQ(NameForText(""), "cbf29ce484222325");
    EXPECT_EQ(NameForText("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(NameForText("foobar"), "85944171f73967e8");
}

} // namespace
} // namespace quenmark
