/*
 * Checks how the file name is cut from a path under either platform's rules, chosen by an argument
 * so that both run on any system. Posix splits at the forward slash alone, so a backslash or a
 * drive colon stays in the name. Windows splits at the last slash, backslash or colon, whichever
 * comes later.
 */
#include "platform/PathNames.h"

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
    for (const auto& c : cases)
        EXPECT_EQ(FileNamePartOf(c.path, c.style), c.part) << c.path;
}

} // namespace
} // namespace quenmark
