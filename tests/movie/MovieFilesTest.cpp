// Which files are movies: one list for the Open dialog, the missing-file
// fallback and the terminal's library walk.

#include "movie/MovieFiles.h"

#include <gtest/gtest.h>

namespace quenmark {
namespace {

TEST(MovieFiles, TheOpenDialogFilterNamesTheFirstSeven) {
    EXPECT_EQ(MovieFileFilter(),
              "Movie files(*.avi;*.mpg;*.mpeg;*.wmv;*.asf;*.mp4;*.mkv)|*.avi;*.mpg;*.mpeg;*.wmv;"
              "*.asf;*.mp4;*.mkv|All files(*.*)|*.*");
}

TEST(MovieFiles, Extensions) {
    const struct {
        const char* extension;
        bool movie;
    } cases[] = {
        {"mkv", true},  {"MKV", true}, {"Mp4", true},   {"webm", true}, {"rmvb", true},
        {"srt", false}, {"", false},   {".mkv", false}, {"mk", false},  {"mkv ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsMovieFileExtension(c.extension), c.movie) << c.extension;
    for (const std::string_view extension : MovieFileExtensions())
        EXPECT_TRUE(IsMovieFileExtension(extension)) << extension;
}

} // namespace
} // namespace quenmark
