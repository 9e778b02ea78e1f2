// `fetch` against hostile folders and download hosts, in this process over
// loopback: planted links and modes, hosts that stall, runs side by side.
#include "cli/CliCommands.h"

#include "movie/MovieHash.h"
#include "tests/cli/FetchTestSupport.h"
#include "tests/rest/RestFixtures.h"
#include "tests/service/LocalService.h"
#include "tests/support/ScopedUmask.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace quenmark {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using test::AddMovie;
using test::LocalService;
using test::Posts;
using test::ReadFile;
using test::RestFault;
using test::RestFaultKind;
using Outcome = test::FetchOutcome;

Outcome Fetch(const Strings& args, const LocalService& service) {
    return test::RunFetch(args, service);
}

using test::ScopedUmask;

struct stat LinkInfo(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// In a folder others may write to, what stands at the subtitle's name was
// put there by someone else: --force replaces it with a file of the user's
// own, of a new file's mode, and never with set-id bits.
TEST(FetchHostile, ForceNeverTakesAPlantedMode) {
    const ScopedUmask umask(022);
    const struct {
        const char* name;
        bool link; // a link to a file of that mode, else the file itself
        mode_t mode;
        bool otherUser; // the file is nobody's (needs root)
        mode_t expected;
    } cases[] = {
        {"a link to a set-id file", true, 06777, false, 0644},
        {"a link to a private file", true, 0600, false, 0644},
        {"a set-id file of ours", false, 06755, false, 0755},
        {"a file of ours", false, 0640, false, 0640},
        {"someone else's open file", false, 0666, true, 0644},
    };
    for (const auto& c : cases) {
        LocalService service;
        const test::TempDir dir;
        test::RestConfig config;
        const fs::path movie = AddMovie(dir, "Movie.mkv", config);
        service.ConfigureRest(config);
        const fs::path subtitle = dir.Path() / "Movie.en.srt";
        const fs::path planted = c.link ? dir.Write("theirs", "their bytes") : subtitle;
        if (!c.link)
            dir.Write("Movie.en.srt", "their bytes");
        ASSERT_EQ(::chmod(planted.c_str(), c.mode), 0) << c.name;
        if (c.otherUser && ::chown(planted.c_str(), 65534, 65534) != 0) {
            ASSERT_NE(::geteuid(), 0u) << c.name;
            continue; // only root can give a file away
        }
        if (c.link)
            fs::create_symlink(planted, subtitle);

        const Outcome run = Fetch({"--force", "--lang", "en", movie.string()}, service);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        const struct stat saved = LinkInfo(subtitle);
        EXPECT_TRUE(S_ISREG(saved.st_mode)) << c.name;
        EXPECT_EQ(saved.st_mode & 07777, c.expected) << c.name;
        EXPECT_EQ(saved.st_uid, ::geteuid()) << c.name;
        EXPECT_EQ(ReadFile(subtitle), "subtitle of Movie.mkv\n") << c.name;
        if (c.link) {
            EXPECT_EQ(ReadFile(planted), "their bytes") << c.name;
            EXPECT_EQ(LinkInfo(planted).st_mode & 07777, c.mode) << c.name;
        }
    }
}

// Each movie spends a download before its link is fetched: once two movies
// in a row failed on the same host the same way, the run stops before
// spending more, and says how many were not tried. Failures with a good
// download between them, or of another kind, stop nothing.
TEST(FetchHostile, ADownloadHostFailingTwiceInARowStopsTheRun) {
    RestFault good = RestFault::Status(200, "1\r\n00:00:01,000 --> 00:00:02,000\r\nA line\r\n");
    RestFault notGzip = RestFault::Status(200, "not gzip at all");
    notGzip.headers = {{"Content-Encoding", "gzip"}};
    // Cut short on every try of one movie.
    const RestFault broken = RestFault::Of(RestFaultKind::Truncated, 3);
    const struct {
        const char* name;
        std::vector<RestFault> linkFaults;
        int posts;
        const char* stopped; // "": the run went through
    } cases[] = {
        {"every link breaks",
         {RestFault::Of(RestFaultKind::Close, test::kAlways)},
         2,
         "stopped: two movies in a row failed the same way, no answer from 127.0.0.1:PORT: the "
         "connection was lost (Empty reply from server); 2 files not tried, run again later to go "
         "on\n"},
        {"a good one between", {broken, good, broken}, 4, ""},
        {"two reasons", {notGzip, broken}, 4, ""},
    };
    for (const auto& c : cases) {
        LocalService service;
        const test::TempDir dir;
        test::RestConfig config;
        Strings args = {"--lang", "en"};
        for (const char* name : {"One.mkv", "Two.mkv", "Three.mkv", "Four.mkv"})
            args.push_back(AddMovie(dir, name, config).string());
        for (const auto& fault : c.linkFaults)
            config.faults["file"].push_back(fault);
        service.ConfigureRest(config);

        const Outcome run = Fetch(args, service);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(Posts(service), c.posts) << c.name << ": " << run.err;
        std::string stopped = c.stopped;
        if (const auto port = stopped.find("PORT"); port != std::string::npos)
            stopped.replace(port, 4, std::to_string(service.Port()));
        const auto at = run.err.find("stopped:");
        EXPECT_EQ(at == std::string::npos ? "" : run.err.substr(at), stopped) << c.name;
    }
}

// Two runs over one folder at once, as two scripts or a script and a user
// start them: each movie's subtitle is downloaded once, and the run that
// comes second finds it saved.
TEST(FetchHostile, TwoRunsOverOneFolderSpendEachDownloadOnce) {
    LocalService service;
    const test::TempDir dir, state;
    test::RestConfig config;
    for (const char* name : {"One.mkv", "Two.mkv", "Three.mkv"})
        AddMovie(dir, name, config);
    // Both runs are inside a download at the same time.
    config.delay["file"] = std::chrono::milliseconds(300);
    service.ConfigureRest(config);
    const fs::path runtime = state.Path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string run = "XDG_RUNTIME_DIR='" + runtime.string() + "' XDG_CACHE_HOME='" +
                            (state.Path() / "cache").string() + "' timeout 60 " +
                            QUENMARK_CLI_PATH + " fetch --lang en --api-key quenmark-test-key " +
                            "--endpoint " + service.RestEndpoint() + " '" + dir.Path().string() +
                            "' </dev/null >/dev/null 2>&1";
    const std::string both =
        "(" + run + ") & a=$!; (" + run + ") & b=$!; wait $a; x=$?; wait $b; y=$?; exit $((x + y))";
    const int raw = std::system(both.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
    EXPECT_EQ(Posts(service), 3);
    for (const char* name : {"One.en.srt", "Two.en.srt", "Three.en.srt"})
        EXPECT_TRUE(fs::exists(dir.Path() / name)) << name;
}

// One damaged row of an answer (a file id that is no number), the most
// downloaded at that, leaves the movie's other subtitles to choose from.
TEST(FetchHostile, ARowWithoutAFileIdLeavesTheOthers) {
    LocalService service;
    const test::TempDir dir;
    test::RestConfig config;
    const fs::path movie = AddMovie(dir, "Movie.mkv", config);
    // The real shape: two English subtitles matched by the hash, the first
    // damaged; the second is the one the service has.
    std::string page = test::kHashSearchPage;
    const auto replace = [&](const std::string& from, const std::string& to) {
        page.replace(page.find(from), from.size(), to);
    };
    replace("\"file_id\":5500001", "\"file_id\":\"x5500001\"");
    replace("\"file_id\":5500002", "\"file_id\":7001");
    replace("\"language\":\"pt-BR\"", "\"language\":\"en\"");
    replace("\"moviehash_match\":false", "\"moviehash_match\":true");
    replace("\"hearing_impaired\":true", "\"hearing_impaired\":false");
    RestFault search = RestFault::Status(200, page, test::kAlways);
    search.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    config.faults["/subtitles"].push_back(search);
    service.ConfigureRest(config);

    const Outcome run = Fetch({"--lang", "en", movie.string()}, service);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir.Path() / "Movie.en.srt"), "subtitle of Movie.mkv\n") << run.err;
    EXPECT_EQ(Posts(service), 1);
}

// UTF-16LE with its byte-order mark.
std::string Utf16Le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

// A subtitle is saved as UTF-8 whatever the service sent; one whose text
// cannot be read is saved as it came, and the run says so.
TEST(FetchHostile, ASubtitleIsSavedAsUtf8) {
    const std::string czech =
        "1\r\n00:00:01,000 --> 00:00:04,000\r\nPříliš žluťoučký kůň úpěl ďábelské ódy.\r\n\r\n2\r\n"
        "00:00:05,000 --> 00:00:08,000\r\nNechť již hříšné saxofony ďáblů rozezvučí síň úděsnými "
        "tóny waltzu, tanga a quickstepu.\r\n";
    const std::string cp1250 = "1\r\n00:00:01,000 --> 00:00:04,000\r\nP\xF8"
                               "\xED"
                               "li\x9A"
                               " \x9E"
                               "lu\x9D"
                               "ou\xE8"
                               "k\xFD"
                               " k\xF9"
                               "\xF2"
                               " \xFA"
                               "p\xEC"
                               "l \xEF"
                               "\xE1"
                               "belsk\xE9"
                               " \xF3"
                               "dy.\r\n\r\n2\r\n00:00:05,000 --> 00:00:08,000\r\nNech\x9D"
                               " ji\x9E"
                               " h\xF8"
                               "\xED"
                               "\x9A"
                               "n\xE9"
                               " saxofony \xEF"
                               "\xE1"
                               "bl\xF9"
                               " rozezvu\xE8"
                               "\xED"
                               " s\xED"
                               "\xF2"
                               " \xFA"
                               "d\xEC"
                               "sn\xFD"
                               "mi t\xF3"
                               "ny waltzu, tanga a quickstepu.\r\n";
    const std::string lines = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";
    const std::string cut = Utf16Le(lines) + "x"; // half a character at the end
    const struct {
        const char* name;
        std::string sent;
        std::string saved;
        bool noted;
    } cases[] = {
        {"UTF-16 with its mark", Utf16Le(lines), lines, false},
        {"Windows-1250, not named", cp1250, czech, false},
        {"UTF-8 already", czech, czech, false},
        {"UTF-16 cut short", cut, cut, true},
    };
    for (const auto& c : cases) {
        LocalService service;
        const test::TempDir dir;
        test::RestConfig config;
        const fs::path movie = AddMovie(dir, "Movie.mkv", config);
        config.subtitles.back().files[0].content = c.sent;
        service.ConfigureRest(config);
        const Outcome run = Fetch({"--lang", "en", movie.string()}, service);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(ReadFile(dir.Path() / "Movie.en.srt"), c.saved) << c.name;
        EXPECT_EQ(run.err.find("saved as it came") != std::string::npos, c.noted)
            << c.name << ": " << run.err;
    }
}

} // namespace
} // namespace quenmark
