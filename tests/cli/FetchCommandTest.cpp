#include "cli/CliCommands.h"

#include "fit/SubtitleText.h"
#include "movie/MovieHash.h"
#include "tests/cli/FetchTestSupport.h"
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ServiceRulesBudget.h"
#include "tests/support/SpokenFilm.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quenmark {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test::LocalService;

using test::AddMovie;
using test::Hash;
using test::Posts;
using test::ReadFile;
using test::Requests;
using test::Tree;
using Outcome = test::FetchOutcome;

// The defaults give a REST run without a progress bar. A test that passes xmlRpc sets the service
// up with Configure and a FakeConfig, the others with ConfigureRest.
Outcome Fetch(const Strings& args, const LocalService& service, bool xmlRpc = false,
              bool progressBar = false) {
    return test::RunFetch(args, service, xmlRpc, progressBar);
}
// What a saved subtitle's fit says beside a movie file that holds no film.
constexpr const char* kNoFilm = " (en: cannot tell)";

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// What a terminal shows of each line: a carriage return starts the line
// again, and "\033[K" clears what is left of it.
Strings ShownLines(const std::string& err) {
    Strings lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        std::string shown;
        std::size_t column = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\r') {
                column = 0;
            } else if (line.compare(i, 3, "\033[K") == 0) {
                // The column never lies past the end of the text, so this only shortens and never
                // pads.
                shown.resize(column);
                // Skips two of the three bytes of the sequence; the loop's own step passes the
                // third.
                i += 2;
            } else {
                if (column < shown.size())
                    shown[column] = line[i];
                else
                    shown += line[i];
                ++column;
            }
        }
        lines.push_back(shown);
    }
    return lines;
}

TEST(FetchCommand, SavesBesideEachMovieOfAFolderAndASecondRunSavesNothing) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    const fs::path a = AddMovie(dir, "a/Alpha.2001.mkv", config);
    const fs::path b = AddMovie(dir, "Beta.avi", config);
    // Must not be counted: the summary below speaks of 2 files.
    dir.Write("notes.txt", "not a movie");
    service.ConfigureRest(config);

    // The language is given with three letters, yet the saved names and the output use the
    // two-letter "en".
    const Outcome first = Fetch({"--lang", "eng", dir.Path().string()}, service);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out,
              "saved en " + b.string() + kNoFilm + "\nsaved en " + a.string() + kNoFilm + "\n");
    EXPECT_EQ(ReadFile(dir.Path() / "a/Alpha.2001.en.srt"), "subtitle of a/Alpha.2001.mkv\n");
    EXPECT_EQ(ReadFile(dir.Path() / "Beta.en.srt"), "subtitle of Beta.avi\n");
    EXPECT_NE(first.err.find("2 files in 1 language: 2 saved, 0 skipped"), std::string::npos)
        << first.err;

    const Outcome second = Fetch({"--lang", "eng", dir.Path().string()}, service);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "skipped - " + b.string() + "\nskipped - " + a.string() + "\n");
    // Still one post for each file the first run saved, so the second run downloaded nothing.
    EXPECT_EQ(Posts(service), 2);
    // The full listing also shows that no temporary or partial file stays behind.
    EXPECT_EQ(Tree(dir.Path()), (Strings{"Beta.avi", "Beta.en.srt", "a", "a/Alpha.2001.en.srt",
                                         "a/Alpha.2001.mkv", "notes.txt"}));
}

// A name the service sends with a misleading part, beside a movie whose name
// is too long for the whole subtitle name: saved as a subtitle, shortened,
// and found again by the next run.
TEST(FetchCommand, ALongMovieNameIsSavedOnceAndSkippedAfter) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    const fs::path movie = AddMovie(dir, std::string(250, 'L') + ".mkv", config);
    // Neither ".idx" nor ".mkv" from the service's name may reach the saved file, which has to end
    // in ".srt".
    config.subtitles.back().files[0].file_name = "exq-film-1080p.idx.mkv";
    service.ConfigureRest(config);

    const Outcome first = Fetch({"--lang", "eng", movie.string()}, service);
    EXPECT_EQ(first.status, 0) << first.err;
    // The usual limit for a file name is 255 bytes. The whole name would take 250 + 7 = 257 with
    // ".en.srt", so two letters go: 248 + 7 = 255.
    const std::string saved = std::string(248, 'L') + ".en.srt";
    EXPECT_EQ(Tree(dir.Path()), (Strings{saved, movie.filename().string()}));
    const Outcome second = Fetch({"--lang", "eng", movie.string()}, service);
    EXPECT_EQ(second.status, 0) << second.err;
    // The second run skips only if it arrives at the same shortened name, so the shortening has to
    // give the same result each time.
    EXPECT_EQ(second.out, "skipped - " + movie.string() + "\n");
    EXPECT_EQ(Posts(service), 1);
}

TEST(FetchCommand, KeepsAnExistingSubtitleUnlessForced) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    const fs::path movie = AddMovie(dir, "Gamma.mp4", config);
    service.ConfigureRest(config);
    // This is exactly the name the run would save under, so the file stands in its way.
    dir.Write("Gamma.en.srt", "mine");

    EXPECT_EQ(Fetch({"--lang", "en", movie.string()}, service).out,
              "skipped - " + movie.string() + "\n");
    EXPECT_EQ(ReadFile(dir.Path() / "Gamma.en.srt"), "mine");
    const Outcome forced = Fetch({"--force", "--lang", "en", movie.string()}, service);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(dir.Path() / "Gamma.en.srt"), "subtitle of Gamma.mp4\n");
}

TEST(FetchCommand, ADryRunListsWhatItWouldSaveAndDownloadsNothing) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    const fs::path movie = AddMovie(dir, "Delta.mkv", config);
    service.ConfigureRest(config);
    const Outcome run = Fetch({"--dry-run", "--json", "--lang", "en", movie.string()}, service);
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole line is compared, so a field added, renamed or moved fails here.
    EXPECT_EQ(run.out, "{\"status\":\"dry-run\",\"languages\":[\"en\"],\"path\":\"" +
                           movie.string() + "\",\"files\":[\"" +
                           (dir.Path() / "Delta.en.srt").string() +
                           "\"],\"by_title\":[],\"missing\":[]}\n");
    // The dry run names the file it would write, yet nothing was posted and the folder holds only
    // the movie.
    EXPECT_EQ(Posts(service), 0);
    EXPECT_EQ(Tree(dir.Path()), Strings{"Delta.mkv"});
}

TEST(FetchCommand, AnUnreadableMovieIsReportedAndTheRestGoOn) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    const fs::path movie = AddMovie(dir, "Epsilon.mkv", config);
    service.ConfigureRest(config);
    const fs::path broken = dir.Path() / "Broken.avi";
    // A link to a target that does not exist is listed in the folder but cannot be opened, even by
    // root, for whom taking away read permission would change nothing.
    fs::create_symlink(dir.Path() / "gone", broken);
    const fs::path missing = dir.Path() / "missing.mkv";
    // The missing file is named before the folder, and the output keeps that order. One failure is
    // enough for status 1, although Epsilon is still saved.
    const Outcome run = Fetch({"--lang", "en", missing.string(), dir.Path().string()}, service);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "failed - " + missing.string() + "\nfailed - " + broken.string() +
                           "\nsaved en " + movie.string() + kNoFilm + "\n");
    EXPECT_NE(run.err.find("quenmark-cli: " + missing.string() + ": no such file\n"),
              std::string::npos)
        << run.err;
    // Each line names its movie once.
    for (const auto& line : ShownLines(run.err))
        for (const auto& path : {missing, broken})
            EXPECT_LE(Occurrences(line, path.string()), 1u) << line;
    EXPECT_TRUE(fs::exists(dir.Path() / "Epsilon.en.srt"));
}

TEST(FetchCommand, AUsedUpQuotaStopsCleanlyAndTheNextRunResumes) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    std::vector<fs::path> movies;
    for (const char* name : {"m1.mkv", "m2.mkv", "m3.mkv", "m4.mkv"})
        movies.push_back(AddMovie(dir, name, config));
    // Two downloads for four movies, so the run has to stop halfway.
    config.anonymousAllowedDownloads = 2;
    service.ConfigureRest(config);
    const Outcome first = Fetch({"--lang", "en", dir.Path().string()}, service);
    EXPECT_EQ(first.status, 1);
    // The third movie meets the limit and gets the quota line. The fourth gets no line at all, but
    // both are in the "2 files left" of the summary.
    EXPECT_EQ(first.out, "saved en " + movies[0].string() + kNoFilm + "\nsaved en " +
                             movies[1].string() + kNoFilm + "\nquota - " + movies[2].string() +
                             "\n");
    EXPECT_NE(first.err.find("stopped: you have used all 2 downloads for today; they are "
                             "renewed at "),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find("; 2 files left"), std::string::npos) << first.err;

    // Five is enough even if the two earlier downloads still count, since the second run needs
    // only two more: 2 + 2 = 4.
    config.anonymousAllowedDownloads = 5; // a new day
    service.ConfigureRest(config);
    const Outcome second = Fetch({"--lang", "en", dir.Path().string()}, service);
    EXPECT_EQ(second.status, 0) << second.err;
    // The finished movies are skipped by their files on disk, so the new allowance goes only to
    // the two left over.
    EXPECT_EQ(second.out, "skipped - " + movies[0].string() + "\nskipped - " + movies[1].string() +
                              "\nsaved en " + movies[2].string() + kNoFilm + "\nsaved en " +
                              movies[3].string() + kNoFilm + "\n");
}

TEST(FetchCommand, TwelveMoviesKeepWithinTheRateLimit) {
    // The service's second made short: the same counts, without real seconds.
    constexpr std::chrono::milliseconds second{100};
    // The same shortened second goes into this budget and into the service's config, so that both
    // measure over the same span.
    const test::ServiceRulesBudget budget(second);
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    // Starting at 10 keeps the numbers at two digits, Film.10 to Film.21.
    for (int i = 0; i < 12; ++i)
        AddMovie(dir, "Film." + std::to_string(10 + i) + ".mkv", config);
    config.requestsPerSecond = 5;
    config.second = second;
    // More than the twelve needed, so the daily quota cannot end the run before the rate limit is
    // put to the test.
    config.anonymousAllowedDownloads = 20;
    service.ConfigureRest(config);
    const Outcome run = Fetch({"--lang", "en", dir.Path().string()}, service);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("12 files in 1 language: 12 saved"), std::string::npos) << run.err;
    // The service answers 429 to an API request with more than five in its second.
    std::vector<std::chrono::steady_clock::time_point> api;
    // Only paths under /api/v1/ count towards the limit; other requests to the service are left
    // out.
    for (const auto& request : service.RestRequests())
        if (request.Path().rfind("/api/v1/", 0) == 0)
            api.push_back(request.at);
    int refused = 0;
    // For each request, counts those up to and including it that came less than one second before
    // it. With six requests at 0, 10, 20, 30, 40 and 50 ms, the last one counts 6 and would be
    // refused. One exactly 100 ms old no longer counts.
    for (std::size_t i = 0; i < api.size(); ++i) {
        int inSecond = 0;
        for (std::size_t j = 0; j <= i; ++j)
            inSecond += api[i] - api[j] < second ? 1 : 0;
        refused += inSecond > 5 ? 1 : 0;
    }
    EXPECT_EQ(refused, 0);
    // One post for each movie: no download was asked for twice.
    EXPECT_EQ(Posts(service), 12);
}

TEST(FetchCommand, WithoutAHashMatchTheFileNameFindsItAndSaysSo) {
    LocalService service;
    test::FakeConfig config;
    test::Subtitle s;
    s.MovieName = "Night of the Living Dead";
    s.ISO639 = "en";
    // The byte E9 is é in CP1250, the encoding named below, and is not valid UTF-8 before the "j"
    // that follows.
    s.FileBytes = "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xE9j\r\n";
    s.Others = {{"SubEncoding", "CP1250"},
                {"SubLanguageID", "eng"},
                {"SubHearingImpaired", "1"},
                {"MatchedBy", "fulltext"}};
    config.subtitles = {s};
    service.Configure(config);
    const test::TempDir dir;
    const fs::path movie = dir.Write("Night.of.the.Living.Dead.1968.avi", "movie");
    const Outcome run = Fetch({"--lang", "eng", movie.string()}, service, true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "saved en " + movie.string() + kNoFilm + "\n");
    EXPECT_NE(run.err.find("no hash match for en; found by the file name"), std::string::npos)
        << run.err;
    // The ".hi" in the name comes from the hearing impaired flag. The text is saved as UTF-8, with
    // E9 turned into C3 A9 and the line ends kept.
    EXPECT_EQ(ReadFile(dir.Path() / "Night.of.the.Living.Dead.1968.en.hi.srt"),
              "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xC3\xA9j\r\n");
}

TEST(FetchCommand, ANoteWhileTheBarShowsStandsOnALineOfItsOwn) {
    LocalService service;
    test::FakeConfig config;
    test::Subtitle s;
    s.MovieName = "Charade";
    s.ISO639 = "en";
    s.FileBytes = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n";
    s.Others = {{"SubLanguageID", "eng"}, {"MatchedBy", "fulltext"}};
    config.subtitles = {s};
    service.Configure(config);
    const test::TempDir dir;
    const fs::path movie = dir.Write("Charade.1963.mp4", "movie");
    // The last argument turns the progress bar on, so the bar and the note share the error stream.
    const Outcome run = Fetch({"--lang", "eng", movie.string()}, service, true, true);
    EXPECT_EQ(run.status, 0) << run.err;
    // The raw stream holds each redrawing of the bar, so it is reduced to what stays visible
    // before it is compared.
    const Strings shown = ShownLines(run.err);
    // An assertion that ends the test, because the two lines are indexed next.
    ASSERT_EQ(shown.size(), 2u) << run.err;
    // Compared as a whole: anything left of the bar before or after the note would fail.
    EXPECT_EQ(shown[0],
              "quenmark-cli: " + movie.string() + ": no hash match for en; found by the file name");
    // A find that may only match at position 0, so this tests how the line starts.
    EXPECT_EQ(shown[1].rfind("quenmark-cli: 1 file in 1 language: 1 saved", 0), 0u) << run.err;
}

TEST(FetchCommand, ARefusedKeyStopsTheRunOnce) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    std::vector<fs::path> movies;
    for (const char* name : {"k1.mkv", "k2.mkv", "k3.mkv"})
        movies.push_back(AddMovie(dir, name, config));
    service.ConfigureRest(config);
    // The fault stays for every search, so a run that went on would be refused for each movie.
    service.AddRestFault("/subtitles",
                         test::RestFault::Of(test::RestFaultKind::RefusedKey, test::kAlways));
    const Outcome run = Fetch({"--lang", "en", dir.Path().string()}, service);
    EXPECT_EQ(run.status, 1);
    // Only the first movie gets a line. The other two appear just as a number, "2 files not
    // tried".
    EXPECT_EQ(run.out, "failed - " + movies[0].string() + "\n");
    EXPECT_EQ(Occurrences(run.err, "refused the API key"), 1u) << run.err;
    // The text stops at the colon, so the port is not fixed by the test.
    EXPECT_NE(run.err.find("quenmark-cli: stopped: 127.0.0.1:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("check the API key"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("; 2 files not tried\n"), std::string::npos) << run.err;
    // A single search in all: the refused one is not repeated, and no search by name follows it.
    EXPECT_EQ(Requests(service, "/api/v1/subtitles"), 1);
}

TEST(FetchCommand, AFailedSearchByNameIsAFailureNotNoSubtitles) {
    LocalService service;
    const test::TempDir dir;
    service.ConfigureRest(test::RestConfig{});
    // The search by hash finds nothing; the search by the file name breaks.
    test::RestFault empty = test::RestFault::Status(
        200, R"({"total_pages":0,"total_count":0,"per_page":60,"page":1,"data":[]})");
    empty.headers = {{"Content-Type", "application/json"}};
    // The two faults are met in the order they are added. The empty list answers one search, and
    // the 500 answers those after it.
    service.AddRestFault("/subtitles", empty);
    service.AddRestFault("/subtitles", test::RestFault::Status(500, "", test::kAlways));
    // Written without AddMovie, so the config holds no subtitle for this movie.
    const fs::path movie = dir.Write("Zeta.2004.mkv", "movie bytes");
    const Outcome run = Fetch({"--lang", "en", movie.string()}, service);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "failed - " + movie.string() + "\n");
    EXPECT_NE(run.err.find("quenmark-cli: " + movie.string() + ": no answer from 127.0.0.1:"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("HTTP 500"), std::string::npos) << run.err;
    // A search that broke does not show that there are no subtitles, so the movie counts as failed
    // and not as "without subtitles".
    EXPECT_NE(run.err.find("0 without subtitles, 1 failed"), std::string::npos) << run.err;
}

TEST(FetchCommand, TheServicesWordsReachTheTerminalWithoutControls) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    const fs::path movie = AddMovie(dir, "Eta.mkv", config);
    service.ConfigureRest(config);
    // A refusal whose message carries a C1 escape (CSI) and a right-to-left override.
    service.AddRestFault("/subtitles",
                         test::RestFault::Status(403,
                                                 "{\"message\":\"bad\u009b31m key\u202etxt.exe"
                                                 "\u2066x\u2069\u200f\"}",
                                                 test::kAlways));
    // Both forms are run because the message goes to different streams: to the error stream in
    // plain output, to the standard one with --json.
    for (const bool json : {false, true}) {
        Strings args = {"--lang", "en", movie.string()};
        if (json)
            args.insert(args.begin(), "--json");
        const Outcome run = Fetch(args, service);
        EXPECT_EQ(run.status, 1);
        // The marks are the UTF-8 bytes of the five characters sent: U+009B, U+202E, U+2066,
        // U+2069 and U+200F. Neither stream may hold any of them.
        for (const std::string& text : {run.out, run.err})
            for (const char* mark :
                 {"\xC2\x9B", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9", "\xE2\x80\x8F"})
                EXPECT_EQ(text.find(mark), std::string::npos) << text;
        EXPECT_NE((json ? run.out : run.err).find("bad?31m key?txt.exe?x??"), std::string::npos)
            << run.out << run.err;
    }
}

// A film that speaks, and two hash matches: the most downloaded is another
// film's subtitle, the other this film's, 2.4 s late.
TEST(FetchCommand, FitsWhatItSavesAndSpendsMoreOnlyWhenAskedWhileItDoesNotFit) {
    LocalService service;
    const test::TempDir dir;
    test::FilmRecipe recipe;
    recipe.seconds = 60;
    recipe.lines = test::DialogueLines(recipe.seconds, 3);
    const test::SpokenFilm film = test::MakeSpokenFilm(dir.Path(), "Night.Train.2001", recipe);
    // Speech times that do not belong to the film made above, so a subtitle built from them cannot
    // fit it.
    const auto elsewhere = test::OtherFilmSpans(60, 5);
    test::RestConfig config;
    // The counts decide which is tried first: the wrong subtitle has 900 downloads, the late one
    // 40. They also keep the file ids apart, 8000 and 7140.
    for (const auto& [count, content] : {std::pair{900, test::SubRipOf(elsewhere)},
                                         std::pair{40, test::SubRipOf(film.spans, 2400)}}) {
        test::RestSubtitle s;
        s.title = "Night Train";
        s.year = 2001;
        s.download_count = count;
        // Both carry the film's own hash, so the hash alone cannot tell the right one from the
        // wrong one.
        s.moviehash = Hash(film.path);
        s.files = {test::RestFile{7100 + count, "Night.Train.2001", 1, content}};
        config.subtitles.push_back(s);
    }
    service.ConfigureRest(config);
    const std::string movie = film.path.string();
    const fs::path saved = dir.Path() / "Night.Train.2001.en.srt";

    const Outcome first = Fetch({"--lang", "en", movie}, service);
    EXPECT_EQ(first.status, 0) << first.err;
    // Without --try-next the misfit is reported but still saved, at the cost of one download and
    // with status 0.
    EXPECT_EQ(first.out, "saved en " + movie + " (en: does not fit this movie)\n");
    EXPECT_EQ(ReadFile(saved), test::SubRipOf(elsewhere));
    EXPECT_EQ(Posts(service), 1);

    const Outcome next =
        Fetch({"--force", "--try-next", "3", "--json", "--lang", "en", movie}, service);
    EXPECT_EQ(next.status, 0) << next.err;
    // The subtitle is 2400 ms late, so the shift is negative. Only "-2." is compared, since the
    // offset is measured from the sound and its decimals may vary.
    EXPECT_NE(next.out.find("\"fit\":{\"en\":{\"verdict\":\"fitted\",\"offset\":-2."),
              std::string::npos)
        << next.out;
    EXPECT_NE(next.err.find("does not fit this movie; trying the next subtitle"), std::string::npos)
        << next.err;
    // One post from the first run and two from this one: the wrong subtitle, then the one that
    // could be fitted. The third try allowed is not used.
    EXPECT_EQ(Posts(service), 3);
    const auto fitted = fit::ReadSubtitle(ReadFile(saved));
    ASSERT_TRUE(std::holds_alternative<fit::SubtitleText>(fitted));
    const auto& cues = std::get<fit::SubtitleText>(fitted).cues;
    // Checked before the loop, which uses the same index for the cues and the film's spans.
    ASSERT_EQ(cues.size(), film.spans.size());
    // Unshifted cues would start about 2400 ms late, far outside the 400 ms allowed here.
    for (std::size_t i = 0; i < cues.size(); ++i)
        EXPECT_NEAR(cues[i].start, film.spans[i].startMs, 400) << i;
    // The rejected subtitle leaves no file of its own; the fitted one took its place.
    EXPECT_EQ(Tree(dir.Path()), (Strings{"Night.Train.2001.en.srt", "Night.Train.2001.mkv"}));

    // With --no-fit there is no verdict in the output and no choice by fit, so the most downloaded
    // subtitle, the other film's, replaces the fitted one.
    const Outcome plain = Fetch({"--force", "--no-fit", "--lang", "en", movie}, service);
    EXPECT_EQ(plain.out, "saved en " + movie + "\n");
    EXPECT_EQ(ReadFile(saved), test::SubRipOf(elsewhere));
}

// Counted per movie and language: a movie that got German and no French is
// one saved and one without, and says which language is missing.
TEST(FetchCommand, CountsEachLanguageAndNamesTheMissingOnes) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    const fs::path both = AddMovie(dir, "Both.mkv", config, "de");
    // Copied from the entry AddMovie has just appended, so the French one matches Both.mkv as
    // well. This has to come before German.mkv is added, which would then be the last entry.
    test::RestSubtitle french = config.subtitles.back();
    french.language = "fr";
    french.files = {test::RestFile{7100, "film", 1, "sous-titre\n"}};
    config.subtitles.push_back(french);
    const fs::path german = AddMovie(dir, "German.mkv", config, "de");
    service.ConfigureRest(config);
    const Outcome run =
        Fetch({"--lang", "de,fr", "--json", both.string(), german.string()}, service);
    // One missing language is enough for status 1, even though each movie got a subtitle.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("quenmark-cli: " + german.string() + ": no subtitle in fr\n"),
              std::string::npos)
        << run.err;
    // Two movies in two languages make four cases: three saved and one without.
    EXPECT_NE(run.err.find("quenmark-cli: 2 files in 2 languages: 3 saved, 0 skipped, 0 dry-run, "
                           "1 without subtitles, 0 failed; 3 downloads"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\"languages\":[\"de\"],\"path\":" + std::string("\"") +
                           german.string() + "\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"missing\":[\"fr\"],"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"missing\":[],"), std::string::npos) << run.out;
    // A second run: the three there are skipped, French is searched again.
    const Outcome again = Fetch({"--lang", "de,fr", both.string(), german.string()}, service);
    EXPECT_NE(again.err.find("3 skipped, 0 dry-run, 1 without subtitles, 0 failed"),
              std::string::npos)
        << again.err;
}

// With nothing listening, the first movie says why and the run stops.
TEST(FetchCommand, AServiceOutOfReachStopsTheRunOnce) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    const fs::path first = AddMovie(dir, "m1.mkv", config);
    AddMovie(dir, "m2.mkv", config);
    AddMovie(dir, "m3.mkv", config);
    const test::TempDir exeDir;
    // Calls the command directly, because Fetch would point it at the running service and this
    // test needs an endpoint where nothing answers.
    std::ostringstream out, err;
    const int status =
        cli::FetchCommand({"--endpoint", test::DeadEndpoint(), "--lang", "en", dir.Path().string()},
                          out, err, exeDir.Path(), false);
    EXPECT_EQ(status, 1);
    // The two other movies get no failed line; the closing message counts them as not tried.
    EXPECT_EQ(out.str(), "failed - " + first.string() + "\n");
    EXPECT_EQ(Occurrences(err.str(), "connection refused"), 1u) << err.str();
    EXPECT_NE(err.str().find("; check the network connection and the endpoint; 2 files not "
                             "tried\n"),
              std::string::npos)
        << err.str();
}

TEST(FetchCommand, WrongUsageIsStatusTwo) {
    LocalService service;
    // No arguments, an unknown option, an unknown language, an option without its value, a config
    // file that does not exist, and an empty path, alone or after a good one.
    for (const Strings& args : {Strings{}, Strings{"--bogus", "x"}, Strings{"--lang", "xyz", "x"},
                                Strings{"--lang"}, Strings{"--config", "/no/such.ini", "x"},
                                Strings{"--lang", "en", ""}, Strings{"x", ""}}) {
        const Outcome run = Fetch(args, service);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(run.err.find("usage: quenmark-cli fetch"), std::string::npos);
    }
    // Wrong usage is found before anything is sent, so even the good path "x" beside the empty one
    // causes no request.
    EXPECT_TRUE(service.RestRequests().empty());
}

} // namespace
} // namespace quenmark
