#include "workflow/FitStep.h"
#include "workflow/Download.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenmark {
namespace {

namespace fs = std::filesystem;

// The subtitles of a movie are those a download would have named so, the
// movie's name cut to fit included; nothing else in its folder.
TEST(FitStep, TheSubtitlesBesideAMovieAreThoseADownloadNamesSo) {
    const test::TempDir dir;
    const fs::path movie = dir.Write("Movie.mkv", "");
    const fs::path longMovie = dir.Write(std::string(250, 'L') + ".mkv", "");
    const fs::path longSubtitle = SubtitleBesideMovie(longMovie, "en", false, "srt");
    ASSERT_LT(longSubtitle.filename().string().size(), longMovie.stem().string().size() + 7);
    for (const std::string name :
         {"Movie.en.srt", "Movie.pt-br.hi.ass", "Movie.notes.txt", "Other.en.srt",
          "Movie.en.srt.bak", "Movie.Extended.en.srt", "Movie.srt"})
        dir.Write(name, "1\n");
    dir.Write(longSubtitle.filename().string(), "1\n");
    fs::create_directory(dir.Path() / "Movie.de.srt");

    EXPECT_EQ(SubtitlesBeside(movie), (std::vector<fs::path>{dir.Path() / "Movie.en.srt",
                                                             dir.Path() / "Movie.pt-br.hi.ass"}));
    EXPECT_EQ(SubtitlesBeside(longMovie), std::vector<fs::path>{longSubtitle});
}

} // namespace
} // namespace quenmark
