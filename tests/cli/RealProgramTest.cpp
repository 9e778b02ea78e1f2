// quenmark-cli as a user runs it: the real program, its output in a pipe (a
// script, a cron log) or in a terminal.
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/OptionNames.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quenmark {
namespace {

using test::LocalService;
using test::ProgramRun;
using test::RunInTerminal;
using test::RunPiped;
using Strings = std::vector<std::string>;

// A home of its own: no config.ini, cache or keyring of the user's.
struct Home {
    test::TempDir dir;
    Strings Env() const {
        const std::string home = dir.Path().string();
        std::filesystem::create_directories(dir.Path() / "run");
        std::filesystem::permissions(dir.Path() / "run", std::filesystem::perms::owner_all);
        return {"HOME=" + home,
                "XDG_CONFIG_HOME=" + home + "/config",
                "XDG_CACHE_HOME=" + home + "/cache",
                "XDG_RUNTIME_DIR=" + home + "/run",
                "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quenmark-test-bus",
                "QUENMARK_ENDPOINT",
                "QUENMARK_REST_ENDPOINT",
                "QUENMARK_API_KEY"};
    }
};

Strings Cli(Strings args) {
    args.insert(args.begin(), QUENMARK_CLI_PATH);
    return args;
}

// The SearchSubtitles calls' imdbid members.
Strings ImdbIdsSent(const LocalService& service) {
    Strings ids;
    for (const auto& call : service.Calls())
        if (call.method == "SearchSubtitles")
            ids.push_back(call.Member("imdbid").value_or("<none>"));
    return ids;
}

TEST(RealCli, AnImdbIdSearchTakesTheIdAsUsersCopyIt) {
    const Home home;
    LocalService service;
    for (const char* copied :
         {"tt0063350", "https://www.imdb.com/title/tt0063350/?ref_=fn_al_tt_1", "63350"}) {
        const ProgramRun run = RunPiped(
            Cli({"search", "--imdb", copied, "--format", "text", "--endpoint", service.Endpoint()}),
            home.Env());
        EXPECT_EQ(run.status, 0) << copied << ": " << run.err;
    }
    EXPECT_EQ(ImdbIdsSent(service), (Strings{"63350", "63350", "63350"}));
    // Anything else keeps its check and its message, and sends nothing.
    const ProgramRun bad = RunPiped(
        Cli({"search", "--imdb", "tt63350x", "--endpoint", service.Endpoint()}), home.Env());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "quenmark-cli: \"tt63350x\" is not a valid IMDB id number.\n");
    EXPECT_EQ(ImdbIdsSent(service).size(), 3u);
}

TEST(RealCli, SessionPrintsWhatTheWindowShowsAndNeverTheWholeToken) {
    const Home home;
    LocalService service;
    service.ConfigureRest(test::AnnaAndHeat("s3cret word"));
    // A key and no account: the window's texts, not an empty token.
    const ProgramRun anonymous = RunPiped(
        Cli({"session", "--endpoint", service.RestEndpoint(), "--api-key", "quenmark-test-key"}),
        home.Env());
    EXPECT_EQ(anonymous.status, 0) << anonymous.err;
    EXPECT_EQ(anonymous.out, "Token: none needed (API key, no account)\n"
                             "Status: 200 OK\n"
                             "Checked: this address (no account)\n"
                             "Download Limit (24h): shown after the first download\n"
                             "Download Count (24h): shown after the first download\n");

    // An account: the token shortened in a log and in a terminal alike.
    const std::string token = test::FakeConfig{}.token;
    const auto ini = home.dir.Write("account.ini", "[config]\nUsername=anna\nPassword=pw\n");
    const Strings session =
        Cli({"session", "--config", ini.string(), "--endpoint", service.Endpoint()});
    const ProgramRun logged = RunPiped(session, home.Env());
    EXPECT_EQ(logged.status, 0) << logged.err;
    EXPECT_EQ(logged.out.rfind("Token: q7n2k4...tr9ue6\nStatus: 200 OK\n", 0), 0u) << logged.out;
    EXPECT_EQ((logged.out + logged.err).find(token), std::string::npos);
    const ProgramRun shown = RunInTerminal(session, home.Env());
    EXPECT_EQ(shown.status, 0) << shown.out;
    EXPECT_EQ(shown.out.find(token), std::string::npos) << shown.out;
    // Asked for, it is printed whole.
    Strings asked = session;
    asked.push_back("--show-token");
    const ProgramRun whole = RunInTerminal(asked, home.Env());
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_EQ(whole.out.rfind("Token: " + token + "\n", 0), 0u) << whole.out;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Progress is for a person at a terminal; a pipe (a cron log, 2>log) gets
// the result lines and what went wrong, each movie named once in each.
TEST(RealCli, FetchShowsProgressOnlyOnATerminal) {
    const Home home;
    LocalService service;
    service.ConfigureRest(test::RestConfig{});
    const std::string missing = (home.dir.Path() / "Missing.1999.mkv").string();
    const Strings fetch = Cli({"fetch", "--endpoint", service.RestEndpoint(), "--api-key",
                               "quenmark-test-key", "--lang", "en", missing});
    const ProgramRun piped = RunPiped(fetch, home.Env());
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.out, "failed - " + missing + "\n");
    EXPECT_EQ(piped.err, "quenmark-cli: " + missing +
                             ": no such file\n"
                             "quenmark-cli: 1 file in 1 language: 0 saved, 0 skipped, 0 dry-run, "
                             "0 without subtitles, 1 failed; 0 downloads\n");
    EXPECT_EQ(Count(piped.err, missing), 1u);

    const ProgramRun shown = RunInTerminal(fetch, home.Env());
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.out.find("\r[" + std::string(30, ' ') + "] 0/1 Missing.1999.mkv"),
              std::string::npos)
        << shown.out;
}

// One table of exit codes: 0 done, 1 the service or a file failed it, 2
// wrong usage; a missing file is 1 in every command.
TEST(RealCli, EveryCommandEndsAMissingFileWithStatusOne) {
    const Home home;
    LocalService service;
    service.ConfigureRest(test::RestConfig{});
    const std::string missing = (home.dir.Path() / "gone.avi").string();
    const Strings service_ = {"--endpoint", service.RestEndpoint(), "--api-key",
                              "quenmark-test-key"};
    const auto with = [&](Strings args) {
        args.insert(args.end(), service_.begin(), service_.end());
        return Cli(std::move(args));
    };
    EXPECT_EQ(RunPiped(Cli({"hash", missing}), home.Env()).status, 1);
    EXPECT_EQ(RunPiped(with({"search", "--file", missing}), home.Env()).status, 1);
    EXPECT_EQ(RunPiped(with({"fetch", missing}), home.Env()).status, 1);
    // An empty path is no file at all: said, with the usage, and nothing runs.
    const ProgramRun empty = RunPiped(with({"fetch", ""}), home.Env());
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err.rfind("quenmark-cli: an empty path (\"\") names no movie file or folder\n"
                              "usage: quenmark-cli fetch",
                              0),
              0u)
        << empty.err;
    EXPECT_EQ(RunPiped(with({"search", "--imdb", "x"}), home.Env()).status, 2);
    EXPECT_EQ(RunPiped(Cli({"bogus"}), home.Env()).status, 2);
}

// The help and the manual give the same table.
TEST(RealCli, TheHelpAndTheManualGiveTheExitStatusTable) {
    const ProgramRun help = RunPiped(Cli({"--help"}));
    EXPECT_EQ(help.status, 0);
    const std::string man =
        test::ReadFile(std::filesystem::path(QUENMARK_SOURCE_DIR) / "packaging/man/quenmark-cli.1");
    for (const auto& [inHelp, inMan] :
         {std::pair{"  0  done: every file hashed", "Done: every file hashed"},
          std::pair{"  1  not done: no answer or a refusal", "Not done: no answer or a refusal"},
          std::pair{"  2  wrong usage: an unknown command", "Wrong usage: an unknown command"}}) {
        EXPECT_NE(help.out.find(inHelp), std::string::npos) << inHelp;
        EXPECT_NE(man.find(inMan), std::string::npos) << inMan;
    }
}

// Every option the terminal takes; a new one is added here, to --help, to
// the man page and to the README.
const std::set<std::string> kCliOptions = {
    "--api-key",    "--api-key-file", "--config",   "--dry-run", "--endpoint", "--episode",
    "--file",       "--force",        "--format",   "--help",    "--hi",       "--imdb",
    "--json",       "--lang",         "--logout",   "--no-fit",  "--repeat",   "--season",
    "--show-token", "--title",        "--try-next", "--undo",    "--version",  "-o",
};

TEST(RealCli, TheHelpTheManualAndTheReadmeNameTheSameOptions) {
    const ProgramRun help = RunPiped(Cli({"--help"}));
    ASSERT_EQ(help.status, 0);
    EXPECT_EQ(test::OptionNames(help.out), kCliOptions);
    const std::filesystem::path source(QUENMARK_SOURCE_DIR);
    EXPECT_EQ(test::OptionNames(
                  test::ManPageText(test::ReadFile(source / "packaging/man/quenmark-cli.1"))),
              kCliOptions);
    const std::set<std::string> readme = test::OptionNames(test::ReadFile(source / "README.md"));
    for (const std::string& option : kCliOptions)
        EXPECT_TRUE(readme.contains(option)) << option << " is not in the README";
}

// The POST /login requests the REST service got.
std::size_t LogIns(const LocalService& service) {
    std::size_t n = 0;
    for (const auto& request : service.RestRequests())
        n += request.method == "POST" && request.Path() == "/api/v1/login" ? 1 : 0;
    return n;
}

TEST(RealCli, AKeptSessionAnswersOnlyToTheCredentialsThatMadeIt) {
    const Home home;
    LocalService service;
    service.ConfigureRest(test::AnnaAndHeat("s3cret word"));
    const auto session = [&](const std::string& password) {
        const auto ini =
            home.dir.Write("account.ini", "[config]\nUsername=anna\nPassword=" + password + "\n");
        return RunPiped(Cli({"session", "--config", ini.string(), "--endpoint",
                             service.RestEndpoint(), "--api-key", "quenmark-test-key"}),
                        home.Env());
    };
    ASSERT_EQ(session("s3cret word").status, 0);
    ASSERT_EQ(session("s3cret word").status, 0);
    EXPECT_EQ(LogIns(service), 1u); // kept and reused
    const auto folder = home.dir.Path() / "cache" / "quenmark";
    const std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(folder), {});
    ASSERT_EQ(files.size(), 1u);
    const std::string kept = test::ReadFile(files[0]);
    EXPECT_EQ(kept.find("s3cret"), std::string::npos);
    EXPECT_NE(kept.find("\ncredentials "), std::string::npos);

    // The same user with a wrong password: asked of the service, and refused.
    const ProgramRun wrong = session("guessed");
    EXPECT_EQ(wrong.status, 1) << wrong.out;
    EXPECT_EQ(LogIns(service), 2u);
    EXPECT_NE(wrong.out.find("Status: 401"), std::string::npos) << wrong.out;
    EXPECT_EQ(wrong.out.find("Status: 200 OK"), std::string::npos) << wrong.out;
    // The right one logs in anew and works.
    EXPECT_EQ(session("s3cret word").status, 0);
    EXPECT_EQ(LogIns(service), 3u);
}

} // namespace
} // namespace quenmark
