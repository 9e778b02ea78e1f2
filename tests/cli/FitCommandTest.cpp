/*
 * Checks the `fit` command by writing subtitles a known time off a film's speech, then reading
 * back what the command says and what it leaves on disk. The suite makes one film with known
 * speech spans; each test links it into a folder of its own and writes subtitles there from those
 * spans. Most tests call the command in this process and capture both streams, while the last runs
 * the program through a pipe. Signs flip between the two sides: a shift in the subtitle is
 * reported as the opposite correction.
 */
#include "cli/CliCommands.h"

#include "fit/SubtitleText.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SpokenFilm.h"
#include "tests/support/TempDir.h"
#include "workflow/FitStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace quenmark {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test::ReadFile;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome Fit(const Strings& args) {
    std::ostringstream out, err;
    Outcome run;
    run.status = cli::FitCommand(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// One film for the whole program: making it is the slow part.
class FitCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder comes first because the film is written into it; both then live until the
        // last test of the suite has run.
        folder_ = new test::TempDir;
        test::FilmRecipe recipe;
        recipe.seconds = 60;
        // The dialogue is laid out from the recipe's length, so the length has to be set before
        // this line.
        recipe.lines = test::DialogueLines(recipe.seconds);
        film_ = new test::SpokenFilm(test::MakeSpokenFilm(folder_->Path(), "Film", recipe));
    }
    static void TearDownTestSuite() {
        delete film_;
        delete folder_;
    }

    // A movie of its own in a fresh folder (a hard link to the one film), so
    // subtitles beside it are the test's alone.
    fs::path Movie(const std::string& name = "Movie.mkv") {
        const fs::path movie = dir_.Path() / name;
        // A link shares the film's bytes, so a test must not write through this path: the change
        // would reach every later test. The link also needs both temporary folders on one file
        // system, and throws if the name is taken.
        fs::create_hard_link(film_->path, movie);
        return movie;
    }

    static test::TempDir* folder_;
    static test::SpokenFilm* film_;
    test::TempDir dir_;
};

test::TempDir* FitCommand::folder_ = nullptr;
test::SpokenFilm* FitCommand::film_ = nullptr;

// The number after `"name":` in a JSON line; NaN when there is none.
double JsonNumber(const std::string& line, const std::string& name) {
    const auto at = line.find("\"" + name + "\":");
    // The 3 skips the two quotes and the colon: for `offset` the number starts 6 + 3 = 9
    // characters after the match. NaN makes a missing field fail EXPECT_NEAR, since no comparison
    // with it holds.
    return at == std::string::npos ? std::nan("")
                                   : std::strtod(line.c_str() + at + name.size() + 3, nullptr);
}

// How many of the subtitle's cues start within 400 ms of where the film speaks.
double ShareOnTime(const std::string& subtitle, const std::vector<test::SpokenSpan>& truth) {
    // Cues are paired with spans by position, so a subtitle that can't be read or has another
    // number of cues scores 0 instead of being compared out of step.
    const auto read = fit::ReadSubtitle(subtitle);
    const auto* text = std::get_if<fit::SubtitleText>(&read);
    if (text == nullptr || text->cues.size() != truth.size())
        return 0;
    std::size_t good = 0;
    for (std::size_t i = 0; i < truth.size(); ++i)
        good += std::llabs(text->cues[i].start - truth[i].startMs) <= 400 ? 1 : 0;
    return static_cast<double>(good) / static_cast<double>(truth.size());
}

TEST_F(FitCommand, FitsALateSubtitleInPlaceAndUndoPutsItBack) {
    const fs::path movie = Movie();
    const std::string late = test::SubRipOf(film_->spans, 3000);
    const fs::path subtitle = dir_.Write("Movie.en.srt", late);

    const Outcome run = Fit({movie.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, subtitle.string() + ": fitted its timing (-3.0 s)\n");
    // The fitted times are an estimate, so they are held to the film's speech within a tolerance
    // and not to exact bytes; the undo below must restore the exact bytes.
    EXPECT_GE(ShareOnTime(ReadFile(subtitle), film_->spans), 0.95);

    const Outcome undo = Fit({"--undo", movie.string()});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(undo.out, subtitle.string() + ": put back as it was before its fit\n");
    EXPECT_EQ(ReadFile(subtitle), late);
    // Once undone, there is nothing more to undo.
    EXPECT_EQ(Fit({"--undo", movie.string(), subtitle.string()}).status, 1);
}

TEST_F(FitCommand, SaysEachVerdictAndTouchesOnlyWhatItFitted) {
    const fs::path movie = Movie();
    const auto otherSpans = test::OtherFilmSpans(60, 7);
    struct Case {
        const char* name;
        std::string bytes;
        const char* sentence;
        bool changed;
    } cases[] = {
        {"Movie.en.srt", test::SubRipOf(film_->spans), "it fits as it is", false},
        {"Movie.de.srt", test::SubRipOf(otherSpans),
         "its speech does not line up with this movie: it may be for another release or film",
         false},
        {"Movie.fr.srt", test::SubRipOf(film_->spans, -20000), "fitted its timing (+20.0 s)", true},
    };
    for (const Case& c : cases)
        dir_.Write(c.name, c.bytes);
    // Neither of these two may be picked up: the output is compared whole, so a line about either
    // would fail the test.
    dir_.Write("Other.en.srt", "not beside this movie");
    dir_.Write("Movie.notes.txt", "not a subtitle name");

    const Outcome run = Fit({movie.string()});
    // A subtitle that doesn't line up is a verdict and not an error, so the status stays 0 with
    // one among the three.
    EXPECT_EQ(run.status, 0) << run.err;
    // The lines are expected in order of file name (de, en, fr), which is not the order of the
    // table.
    std::string expected;
    for (const char* name : {"Movie.de.srt", "Movie.en.srt", "Movie.fr.srt"})
        for (const Case& c : cases)
            if (std::string(c.name) == name)
                expected += (dir_.Path() / name).string() + ": " + c.sentence + "\n";
    EXPECT_EQ(run.out, expected);
    for (const Case& c : cases)
        EXPECT_EQ(ReadFile(dir_.Path() / c.name) != c.bytes, c.changed) << c.name;
}

TEST_F(FitCommand, ADryRunAndJsonSayWhatWouldChangeAndWriteNothing) {
    const fs::path movie = Movie();
    const std::string early = test::SubRipOf(film_->spans, -2500);
    // This name doesn't follow the movie's, so the subtitle is passed as an argument of its own.
    const fs::path subtitle = dir_.Write("sub.srt", early);

    const Outcome run = Fit({"--dry-run", "--json", movie.string(), subtitle.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(subtitle), early);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test of the prefix.
    EXPECT_EQ(
        run.out.rfind("{\"subtitle\":\"" + subtitle.string() + "\",\"verdict\":\"fitted\"", 0), 0u)
        << run.out;
    EXPECT_NEAR(JsonNumber(run.out, "offset"), 2.5, 0.1) << run.out;
    EXPECT_NE(run.out.find("\"written\":false"), std::string::npos) << run.out;
    // The profile is kept: a second fit of this movie decodes nothing.
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(FitCacheFolder()))
        kept = kept || entry.path().extension() == ".profile";
    EXPECT_TRUE(kept);
}

TEST_F(FitCommand, BadInputIsAClearErrorAndChangesNothing) {
    const fs::path movie = Movie();
    // The length is given because the text holds NUL bytes: built from the pointer alone, the
    // string would end after "1\n". The - 1 drops the literal's own terminator.
    constexpr char kBinary[] = "1\n\0\0\x01\x02 binary";
    const fs::path binary = dir_.Write("Movie.en.srt", std::string(kBinary, sizeof kBinary - 1));
    const fs::path notMedia = dir_.Write("Notes.mkv", "these are not the droids");
    // With a subtitle beside it, Notes.mkv gets past the "no subtitles beside" error, and the run
    // fails on the movie itself.
    const fs::path subtitle = dir_.Write("Notes.en.srt", test::SubRipOf(film_->spans, 900));
    struct Case {
        Strings args;
        // 2 is for a wrong command line, 1 for files the command can't work with.
        int status;
        const char* says; // in standard output or standard error
    } cases[] = {
        {{}, 2, "name the movie file"},
        {{"--frobnicate", movie.string()}, 2, "unknown option '--frobnicate'"},
        {{(dir_.Path() / "Gone.mkv").string()}, 1, "no such file"},
        {{(dir_.Path() / "Lonely.mkv").string()}, 1, "no subtitles beside"},
        {{movie.string(), binary.string()}, 1, "not text"},
        {{notMedia.string()}, 1, "Notes.mkv"},
        {{dir_.Path().string(), subtitle.string()}, 1, "is a folder"},
    };
    // The table holds only paths, so the link can be made after it, but it must exist before the
    // loop: otherwise this case would end in "no such file" like Gone.mkv.
    fs::create_hard_link(movie, dir_.Path() / "Lonely.mkv");
    for (const Case& c : cases) {
        const std::string before = ReadFile(subtitle) + ReadFile(binary);
        const Outcome run = Fit(c.args);
        EXPECT_EQ(run.status, c.status) << c.says << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        EXPECT_EQ(ReadFile(subtitle) + ReadFile(binary), before) << c.says;
    }
}

// The installed program, in a pipe, as a script or the mpv key runs it.
TEST_F(FitCommand, TheProgramPrintsOneJsonLinePerSubtitleAndItsStatus) {
    const fs::path movie = Movie();
    const fs::path subtitle = dir_.Write("Movie.en.srt", test::SubRipOf(film_->spans, 1500));
    const std::string command =
        std::string(QUENMARK_CLI_PATH) + " fit --json '" + movie.string() + "' 2>&1 </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // Reads to the end of the output before closing, so the program can finish writing and its
    // exit status is its own.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    const int status = ::pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("\"verdict\":\"fitted\""), std::string::npos) << out;
    EXPECT_NEAR(JsonNumber(out, "offset"), -1.5, 0.1) << out;
    EXPECT_NE(out.find("\"written\":true"), std::string::npos) << out;
    // Standard error is joined into the same pipe, so a stray warning line would also break this
    // count.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

} // namespace
} // namespace quenmark
