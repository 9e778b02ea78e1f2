/*
 * Runs the search and session commands against a local service and checks the exit status, what
 * was printed and which requests arrived. Most tests call the command functions inside the test
 * process through Command, or through RestCommand, which adds an API key and the REST endpoint;
 * two start the real program from a shell. The order is the same throughout: configure or script
 * the service, run the command, then read back what the service recorded. The commands take
 * folders and settings from the environment, which the whole process shares, so tests that depend
 * on a cache or config folder point the variable at a temporary one before the first command.
 */
#include "cli/CliCommands.h"

#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ServiceRulesBudget.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quenmark {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// What one run left behind. The status starts at -1, which no test here expects, so a run that
// never set it cannot pass for a success (0), a failure (1) or wrong usage (2).
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a command in this process against `endpoint`, with `exeDir` standing
// for the executable's folder (config.ini, result.xsl).
Outcome Command(const std::string& name, Strings args, const std::string& endpoint,
                const test::TempDir& exeDir) {
    // The arguments were taken by value, so the endpoint is added to a copy and a test's table of
    // cases stays as written. It goes last, after an option that may lack its value: {"--imdb"}
    // becomes --imdb --endpoint <address>.
    args.push_back("--endpoint");
    args.push_back(endpoint);
    std::ostringstream out, err;
    Outcome run;
    // Any name but "session" runs the search, so a misspelt name in a test would search without
    // complaint.
    run.status = name == "session" ? cli::SessionCommand(args, out, err, exeDir.Path())
                                   : cli::SearchCommand(args, out, err, exeDir.Path());
    // Both streams are copied out before QUENMARK_ENDPOINT is cleared. The clearing matters
    // because commands share this process: a value left in the variable would still be there for
    // the next one.
    run.out = out.str();
    run.err = err.str();
    ::unsetenv("QUENMARK_ENDPOINT");
    return run;
}

using test::Methods;

// The three log-ins show how config.ini is read: section and key names match in either case,
// quotes around a password are dropped, and with no file the name and password go out empty. A
// refused log-in still prints the address and limits, with an empty token and status 1.
TEST(SessionCommand, PrintsTheSessionPanel) {
    const std::string token = test::FakeConfig{}.token;
    const struct {
        const char* name;
        const char* configIni; // null: no config.ini
        bool refuse;
        Strings logInParams;
        std::string out;
        int status;
    } cases[] = {
        {"anonymous",
         nullptr,
         false,
         {"", "", "en", "Torvanic - Quenmark v1.0"},
         "Token: q7n2k4...tr9ue6"
         "\nStatus: 200 OK\nChecked Client IP: 192.0.2.17\n"
         "Download Limit (24h): 200\nDownload Count (24h): 3\n",
         0},
        {"named",
         "[CONFIG]\nusername = anna\nPassword=\"s3cret word\"\n",
         false,
         {"anna", "s3cret word", "en", "Torvanic - Quenmark v1.0"},
         "Token: q7n2k4...tr9ue6"
         "\nStatus: 200 OK\nChecked Client IP: 192.0.2.17\n"
         "Download Limit (24h): 200\nDownload Count (24h): 3\n",
         0},
        {"refused",
         "[config]\nUsername=anna\nPassword=wrong\n",
         true,
         {"anna", "wrong", "en", "Torvanic - Quenmark v1.0"},
         "Token: \nStatus: 401 Unauthorized\nChecked Client IP: 192.0.2.17\n"
         "Download Limit (24h): 200\nDownload Count (24h): 3\n",
         1},
    };
    // A new service and a new folder for each case, so the recorded calls start at none and no
    // config.ini is carried over from the case before.
    for (const auto& c : cases) {
        test::LocalService service;
        test::FakeConfig config;
        // Has to be set before Configure hands the settings to the service, and both come before
        // the command runs.
        config.refuseLogIn = c.refuse;
        service.Configure(config);
        test::TempDir exeDir;
        if (c.configIni != nullptr)
            exeDir.Write("config.ini", c.configIni);
        const Outcome run = Command("session", {}, service.Endpoint(), exeDir);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.name;
        const auto calls = service.Calls();
        // Fatal, because front() and back() below need at least one call.
        ASSERT_FALSE(calls.empty()) << c.name;
        // The log-in is the first call, and its parameters compare by position: name, password,
        // language, program name.
        EXPECT_EQ(calls.front().params, c.logInParams) << c.name;
        // Logged out with the token it got; a refused log-in has none to end.
        if (c.refuse) {
            EXPECT_EQ(Methods(service), (Strings{"LogIn", "NoOperation"})) << c.name;
        } else {
            // The full token goes to LogOut although the panel shows it shortened, so the
            // shortening must touch the printed text alone.
            EXPECT_EQ(Methods(service), (Strings{"LogIn", "NoOperation", "LogOut"})) << c.name;
            EXPECT_EQ(calls.back().params, Strings{token}) << c.name;
        }
    }
}

// With nobody answering, the panel keeps its five labels, but the last three have no value and no
// space after the colon. The reason appears twice, in the status line of the panel and on standard
// error.
TEST(SessionCommand, NoServiceShowsTheNotConnectedPanel) {
    test::TempDir exeDir;
    const Outcome run = Command("session", {}, test::DeadEndpoint(), exeDir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Token: None\nStatus: Not Connected (connection refused)\n"
                       "Checked Client IP:\nDownload Limit (24h):\nDownload Count (24h):\n");
    // rfind with position 0 can match only at the start, so this tests a prefix. It stops before
    // the port, and the next check looks for the reason that follows it.
    EXPECT_EQ(run.err.rfind("quenmark-cli: no answer from 127.0.0.1:", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(": connection refused\n"), std::string::npos) << run.err;
}

TEST(SessionCommand, ConfigElsewhereAndBadOptions) {
    test::LocalService service;
    test::TempDir exeDir;
    test::TempDir other;
    const auto ini = other.Write("my.ini", "[config]\nUsername=bob\n");
    EXPECT_EQ(Command("session", {"--config", ini.string()}, service.Endpoint(), exeDir).status, 0);
    // The first parameter of the first call is the user name of the log-in, which proves that the
    // named file was read rather than one in the program's folder.
    EXPECT_EQ(service.Calls().front().params.front(), "bob");
    EXPECT_EQ(Command("session", {"--verbose"}, service.Endpoint(), exeDir).status, 2);
}

// Each row pairs the options with the exact members sent. Titles and --lang lose their outer
// blanks, a season keeps its leading zero ("02"), and an IMDB id loses its own along with any "tt"
// or address around it ("0012345" gives "12345"). Without --lang the language comes from
// config.ini, where "eng, ger" gives "eng", and without either it is "hun"; --lang "fre,spa" goes
// out as the whole list.
TEST(SearchCommand, RunsTheSearchTheWindowWouldRun) {
    test::TempDir files;
    // Three bytes make the hash easy to work out: the size plus the 64-bit little-endian words of
    // the file's first and last 64 KiB. Here both blocks are the same zero-padded word, 0x636261,
    // so 2 * 0x636261 + 3 = 0xc6c4c5, the moviehash expected below.
    const std::string movie = files.Write("movie.avi", "abc").string();
    const struct {
        const char* name;
        Strings args;
        const char* configIni;
        Members sent;
        const char* err; // part of standard error, or ""
    } cases[] = {
        {"by file",
         {"--file", movie},
         nullptr,
         {{"sublanguageid", "hun"}, {"moviehash", "0000000000c6c4c5"}, {"moviebytesize", "3"}},
         ""},
        {"title with season and episode",
         {"--title", " Heat ", "--season", "02", "--episode", "7"},
         "[config]\nLanguages= eng, ger\n",
         {{"sublanguageid", "eng"},
          {"query", "Heat"},
          {"season", "02"},
          {"episode", "7"},
          {"tag", ""}},
         ""},
        {"title, season only",
         {"--title", "Heat", "--season", "2", "--lang", " fre,spa "},
         nullptr,
         {{"sublanguageid", "fre,spa"},
          {"query", "Heat"},
          {"season", "2"},
          {"episode", ""},
          {"tag", ""}},
         ""},
        {"imdb id",
         {"--imdb", "0012345"},
         nullptr,
         {{"sublanguageid", "hun"}, {"imdbid", "12345"}},
         ""},
        {"imdb id as copied",
         {"--imdb", "tt0063350"},
         nullptr,
         {{"sublanguageid", "hun"}, {"imdbid", "63350"}},
         ""},
        {"imdb address",
         {"--imdb", "https://www.imdb.com/title/tt0063350/?ref_=fn_al_tt_1"},
         nullptr,
         {{"sublanguageid", "hun"}, {"imdbid", "63350"}},
         ""},
    };
    for (const auto& c : cases) {
        test::LocalService service;
        test::TempDir exeDir;
        if (c.configIni != nullptr)
            exeDir.Write("config.ini", c.configIni);
        const Outcome run = Command("search", c.args, service.Endpoint(), exeDir);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_NE(run.out.find("<h3>Results: 0</h3>"), std::string::npos) << c.name;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(Methods(service), (Strings{"LogIn", "SearchSubtitles", "LogOut"})) << c.name;
        const auto calls = service.Calls();
        // Fatal, since calls[1] is read next; the search sits between the log-in and the log-out.
        ASSERT_EQ(calls.size(), 3u) << c.name;
        EXPECT_EQ(calls[1].params.front(), test::FakeConfig{}.token) << c.name;
        // Members is a list of pairs, not a map, so this also fixes the order in which the members
        // are sent.
        EXPECT_EQ(calls[1].members, c.sent) << c.name;
    }
}

// Two kinds of refusal. A value that is well placed but wrong gets an exact message of its own,
// quoted after trimming (" x " is reported as "x"); a wrong mix of options, a missing value or a
// blank title gets the usage text.
TEST(SearchCommand, BadInputSendsNothing) {
    test::TempDir files;
    const std::string missing = (files.Path() / "none.avi").string();
    const std::string folder = files.Path().string();
    const struct {
        Strings args;
        // Empty when the case expects the usage text instead of an exact message.
        std::optional<std::string> err;
        // Wrong usage is the default, so only the two rows about a file that cannot be opened as
        // one spell out a 1.
        int status = 2;
    } cases[] = {
        {{"--imdb", "tt12x"}, "quenmark-cli: \"tt12x\" is not a valid IMDB id number.\n"},
        {{"--imdb", "https://www.imdb.com/name/nm0000001/"},
         "quenmark-cli: \"https://www.imdb.com/name/nm0000001/\" is not a valid IMDB id "
         "number.\n"},
        {{"--title", "Heat", "--season", "S02"},
         "quenmark-cli: \"S02\" is not a valid Season/Episode number.\n"},
        {{"--title", "Heat", "--season", "2", "--episode", " x "},
         "quenmark-cli: \"x\" is not a valid Season/Episode number.\n"},
        // A missing file is status 1, as in hash and fetch.
        {{"--file", missing},
         "quenmark-cli: " + missing + ": no such file (or it is a folder)\n",
         1},
        {{"--file", folder}, "quenmark-cli: " + folder + ": no such file (or it is a folder)\n", 1},
        {{"--title", "   "}, std::nullopt},
        {{}, std::nullopt},
        {{"--title", "a", "--imdb", "1"}, std::nullopt},
        {{"--imdb", "1", "--season", "1"}, std::nullopt},
        {{"--imdb", "1", "--format", "pdf"}, std::nullopt},
        {{"--imdb"}, std::nullopt},
        {{"--imdb", "1", "--repeat", "0"}, std::nullopt},
        {{"--imdb", "1", "--repeat", "x"}, std::nullopt},
        {{"--imdb", "1", "--config", missing}, std::nullopt},
    };
    for (const auto& c : cases) {
        test::LocalService service;
        test::TempDir exeDir;
        const Outcome run = Command("search", c.args, service.Endpoint(), exeDir);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.err) {
            EXPECT_EQ(run.err, *c.err);
        } else {
            EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out, "");
        // Counts connections, not calls: the input has to be checked before the command even
        // connects, so a log-in followed by a complaint would fail here.
        EXPECT_EQ(service.Connections(), 0u);
    }
}

TEST(SearchCommand, WritesTheChosenFormat) {
    test::LocalService service;
    test::FakeConfig config;
    // Three results, so that the heading, the last numbered entry and the page written with -o can
    // all be checked against the same count.
    config.generatedResults = 3;
    service.Configure(config);
    test::TempDir exeDir;

    const Outcome text =
        Command("search", {"--title", "x", "--format", "text"}, service.Endpoint(), exeDir);
    EXPECT_EQ(text.status, 0);
    // 11 is the length of "Results: 3\n", and the 15 below that of "Status: 200 OK\n": the count
    // must open the text and the status must close it.
    EXPECT_EQ(text.out.substr(0, 11), "Results: 3\n");
    EXPECT_NE(text.out.find("\n3. "), std::string::npos);
    EXPECT_EQ(text.out.substr(text.out.size() - 15), "Status: 200 OK\n");

    const auto file = exeDir.Path() / "page.html";
    const Outcome toFile =
        Command("search", {"--title", "x", "-o", file.string()}, service.Endpoint(), exeDir);
    EXPECT_EQ(toFile.status, 0);
    // With -o the page goes to the file alone; a copy on standard output would fail here.
    EXPECT_EQ(toFile.out, "");
    std::ifstream in(file, std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find("<h3>Results: 3</h3>"), std::string::npos);
    // A device behind the name is written to, not replaced by a file.
    const auto device = exeDir.Path() / "device";
    std::filesystem::create_symlink("/dev/null", device);
    EXPECT_EQ(Command("search", {"--title", "x", "-o", device.string()}, service.Endpoint(), exeDir)
                  .status,
              0);
    // Writing to a temporary file and renaming it over the name would leave a plain file here
    // instead of the link.
    EXPECT_TRUE(std::filesystem::is_symlink(device));

    // Put in place only after the checks above, because a result.xsl in the program's folder
    // replaces the built-in page for every later search that uses this folder.
    exeDir.Write(
        "result.xsl",
        R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
        R"x(<xsl:output method="text"/><xsl:template match="/">mine</xsl:template></xsl:stylesheet>)x");
    EXPECT_EQ(Command("search", {"--title", "x"}, service.Endpoint(), exeDir).out, "mine");
    // Cut off in the middle of a tag, so it cannot be parsed. The search must then fail and name
    // the stylesheet, not fall back to the built-in page.
    exeDir.Write("result.xsl", "<xsl:stylesheet");
    const Outcome broken = Command("search", {"--title", "x"}, service.Endpoint(), exeDir);
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("stylesheet"), std::string::npos) << broken.err;
}

TEST(SearchCommand, ReadsTheStylesheetWhereTheWindowDoes) {
    // An installed program's folder holds no config: result.xsl comes from
    // the user's config folder, as the window reads it.
    test::LocalService service;
    test::TempDir exeDir;
    test::TempDir home;
    std::filesystem::create_directories(home.Path() / "quenmark");
    home.Write(
        "quenmark/result.xsl",
        R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
        R"x(<xsl:output method="text"/><xsl:template match="/">users</xsl:template>)x"
        R"x(</xsl:stylesheet>)x");
    // Set before the command runs, since the command looks the folder up in this process's
    // environment. The path it leads to is <home>/quenmark/result.xsl.
    const test::ScopedEnv config("XDG_CONFIG_HOME", home.Path().string());
    EXPECT_EQ(Command("search", {"--title", "x"}, service.Endpoint(), exeDir).out, "users");
}

TEST(SearchCommand, RepeatRunsEveryRoundAndWritesThePageOnce) {
    test::LocalService service;
    test::FakeConfig config;
    config.generatedResults = 2;
    service.Configure(config);
    test::TempDir exeDir;
    const Outcome once = Command("search", {"--imdb", "1"}, service.Endpoint(), exeDir);
    // Compared with the single run before it: three rounds must print the same page once, and the
    // count of rounds goes to standard error so that the page stays clean for a pipe.
    const Outcome repeated =
        Command("search", {"--imdb", "1", "--repeat", "3"}, service.Endpoint(), exeDir);
    EXPECT_EQ(repeated.status, 0);
    EXPECT_EQ(repeated.out, once.out);
    EXPECT_EQ(repeated.err, "quenmark-cli: 3 of 3 rounds done\n");
    Strings expected;
    // Four rounds: one from the single search and three from --repeat 3, each with a log-in and a
    // log-out of its own, 12 calls in all.
    for (int round = 0; round < 4; ++round)
        expected.insert(expected.end(), {"LogIn", "SearchSubtitles", "LogOut"});
    EXPECT_EQ(Methods(service), expected);

    // A failing round ends the run at once, with nothing written.
    config.fail["SearchSubtitles"] = test::FailMode::Close;
    service.Configure(config);
    const Outcome failed =
        Command("search", {"--imdb", "1", "--repeat", "5"}, service.Endpoint(), exeDir);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    // The service still holds the 12 earlier calls, and the failing round adds LogIn,
    // SearchSubtitles and LogOut: 15. Had all five rounds run, there would be 27.
    EXPECT_EQ(Methods(service).size(), expected.size() + 3);
}

// Three ways to get no answer: nothing listening, a connection closed during the search, and an
// HTTP error in place of an answer. Each gives status 1 and one message that names the host, the
// port and the reason.
TEST(SearchCommand, NoAnswerIsAFailure) {
    test::TempDir exeDir;
    const Outcome nowhere = Command("search", {"--title", "Heat"}, test::DeadEndpoint(), exeDir);
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.out, "");
    EXPECT_EQ(nowhere.err.rfind("quenmark-cli: no answer from 127.0.0.1:", 0), 0u) << nowhere.err;
    EXPECT_NE(nowhere.err.find(": connection refused\n"), std::string::npos) << nowhere.err;

    test::LocalService service;
    test::FakeConfig config;
    config.fail["SearchSubtitles"] = test::FailMode::Close;
    service.Configure(config);
    const Outcome failed = Command("search", {"--imdb", "1"}, service.Endpoint(), exeDir);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err,
              "quenmark-cli: no answer from 127.0.0.1:" + std::to_string(service.Port()) +
                  ": the connection was lost (closed before the answer was whole)\n");
    // The log-in had succeeded, so the session is still ended after the search is lost.
    EXPECT_EQ(Methods(service), (Strings{"LogIn", "SearchSubtitles", "LogOut"}));

    // A refusal from the web server in front of the service, with its page.
    test::LocalService guarded;
    // Scripted before the command starts, so the 503 answers its very first request, the log-in.
    guarded.Script(test::HttpResponse(503, "Service Unavailable", "<html>down</html>"));
    const Outcome refused = Command("session", {}, guarded.Endpoint(), exeDir);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "quenmark-cli: no answer from 127.0.0.1:" +
                               std::to_string(guarded.Port()) + ": HTTP 503 Service Unavailable\n");
    // Unlike a failed search, which prints nothing, a failed session still prints its panel with
    // the reason in the status line.
    EXPECT_NE(refused.out.find("Status: Not Connected (HTTP 503 Service Unavailable)\n"),
              std::string::npos);
}

TEST(SearchCommand, TheProgramPrintsAPage) {
    // The program starts itself again once to set up its heap; the user's own
    // glibc settings must not stop it, nor must the search go out twice.
    for (const char* environment : {"", "GLIBC_TUNABLES=glibc.malloc.tcache_count=0 ",
                                    "GLIBC_TUNABLES=glibc.malloc.hugetlb=0 "}) {
        SCOPED_TRACE(environment);
        test::LocalService service;
        test::FakeConfig config;
        config.generatedResults = 2;
        service.Configure(config);
        test::TempDir dir;
        const auto page = dir.Path() / "out.html";
        // The environment text carries its own trailing blank and stands directly before the
        // program's path, so the shell sets the variable for that one program and not for the
        // tests.
        const std::string command = std::string(environment) + QUENMARK_CLI_PATH +
                                    " search --title Heat --endpoint " + service.Endpoint() +
                                    " >'" + page.string() + "' 2>/dev/null";
        const int raw = std::system(command.c_str());
        // system() returns a wait status, not an exit code. A program ended by a signal has no
        // exit code, and the -1 makes that case fail too.
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
        std::ifstream in(page, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_NE(bytes.find("<h3>Results: 2</h3>"), std::string::npos);
        EXPECT_EQ(Methods(service), (Strings{"LogIn", "SearchSubtitles", "LogOut"}));
    }
}

// A fault and an answer that is not XML share one message, because neither can be read as a search
// result; a readable answer with a status such as 406 is reported with that status. Zero results
// under a good status are a normal page and status 0.
TEST(SearchCommand, ARefusedSearchIsAFailureAndAnEmptyOneIsNot) {
    const struct {
        const char* name;
        std::string answer;
        const char* err;
    } cases[] = {
        {"fault", test::MakeFaultAnswer(1, "no"),
         "quenmark-cli: the service's answer to the search could not be read\n"},
        {"not XML", "Results: none",
         "quenmark-cli: the service's answer to the search could not be read\n"},
        {"no session", test::MakeSearchAnswer(std::vector<test::Subtitle>{}, "406 No session"),
         "quenmark-cli: the service refused the search: 406 No session\n"},
    };
    for (const auto& c : cases) {
        test::LocalService service;
        // Scripted answers are used in order: this one must let the log-in succeed so that the
        // next one meets the search.
        service.Script(test::HttpResponse(200, "OK", test::Gzip(test::MakeLogInAnswer({}))));
        service.Script(test::HttpResponse(200, "OK", test::Gzip(c.answer)));
        test::TempDir exeDir;
        const Outcome run = Command("search", {"--imdb", "1"}, service.Endpoint(), exeDir);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
    test::LocalService service;
    test::TempDir exeDir;
    const Outcome empty = Command("search", {"--imdb", "1"}, service.Endpoint(), exeDir);
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_NE(empty.out.find("<h3>Results: 0</h3>"), std::string::npos);
}

} // namespace
} // namespace quenmark

namespace quenmark {
namespace {

using test::ScopedEnv;

// The service's limits keep their counts; only its second is short, so the
// cases see the budget pace the programs without sitting through seconds.
constexpr std::chrono::milliseconds kServiceSecond{100};

// The accounts with the limits switched on: five requests in each service second of 100 ms, and a
// separate limit on log-ins.
test::RestConfig RestAccounts() {
    test::RestConfig config = test::AnnaAndHeat("s3cret word");
    // The service's own limits: past them 429.
    config.requestsPerSecond = 5;
    config.loginRateLimit = true;
    // The tests build their ServiceRulesBudget from the same constant. Change one without the
    // other and the programs would be paced for a different second than the one the service
    // counts.
    config.second = kServiceSecond;
    return config;
}

// Adds the key, after which Command adds the endpoint, so a call ends in --api-key
// quenmark-test-key --endpoint <REST address>.
Outcome RestCommand(const std::string& name, Strings args, const test::LocalService& service,
                    const test::TempDir& exeDir) {
    args.insert(args.end(), {"--api-key", "quenmark-test-key"});
    return Command(name, std::move(args), service.RestEndpoint(), exeDir);
}

// One line per request, in the order recorded. Search terms are not part of it: a search by id and
// one by title both read "GET /api/v1/subtitles".
Strings RestPaths(const test::LocalService& service) {
    Strings paths;
    for (const auto& request : service.RestRequests())
        paths.push_back(request.method + " " + request.Path());
    return paths;
}

TEST(SessionCommand, AKeyWithoutAnAccountIsAnAnonymousSession) {
    const test::ServiceRulesBudget budget(kServiceSecond);
    test::LocalService service;
    service.ConfigureRest(RestAccounts());
    test::TempDir exeDir, cache;
    // Sends kept sessions to a temporary folder, so that the test neither finds nor leaves one in
    // the user's own cache.
    const ScopedEnv env("XDG_CACHE_HOME", cache.Path().string());
    const Outcome session = RestCommand("session", {}, service, exeDir);
    EXPECT_EQ(session.status, 0) << session.err;
    EXPECT_NE(session.out.find("Status: 200 OK\n"), std::string::npos) << session.out;
    // The note belongs to the session command alone; the search below must leave standard error
    // empty.
    EXPECT_EQ(session.err, "quenmark-cli: an anonymous session: the API key works; no account is "
                           "set, so downloads count against this address's daily limit\n");

    // A search on it says nothing about a missing log-in.
    const Outcome search =
        RestCommand("search", {"--imdb", "113277", "--lang", "eng"}, service, exeDir);
    EXPECT_EQ(search.status, 0) << search.err;
    EXPECT_EQ(search.err, "");
    EXPECT_NE(search.out.find("<h3>Results: 1</h3>"), std::string::npos);
}

TEST(SessionCommand, TheTerminalKeepsItsSessionUntilLoggedOut) {
    const test::ServiceRulesBudget budget(kServiceSecond);
    test::LocalService service;
    service.ConfigureRest(RestAccounts());
    test::TempDir exeDir, cache;
    exeDir.Write("config.ini", "[config]\nUsername=anna\nPassword=s3cret word\n");
    const ScopedEnv env("XDG_CACHE_HOME", cache.Path().string());

    // Three commands, one log-in, and no log-out between them.
    for (const auto& args : {Strings{"--imdb", "113277", "--lang", "eng"},
                             Strings{"--title", "Heat", "--lang", "eng"}}) {
        const Outcome run = RestCommand("search", args, service, exeDir);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    const Outcome session = RestCommand("session", {}, service, exeDir);
    EXPECT_EQ(session.status, 0) << session.err;
    EXPECT_EQ(RestPaths(service), (Strings{"POST /api/v1/login", "GET /api/v1/subtitles",
                                           "GET /api/v1/subtitles", "GET /api/v1/infos/user"}));
    // Request 0 is the log-in, so request 1 is the first that carries a token. The whole header
    // value is kept, scheme included, and request 3 must repeat it exactly.
    const std::string token = *service.RestRequests()[1].Header("Authorization");
    EXPECT_EQ(*service.RestRequests()[3].Header("Authorization"), token);

    // The file: the user's alone, the token in it, never the password.
    const auto folder = cache.Path() / "quenmark";
    std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(folder), {});
    // Fatal, because files[0] is used from here on; it also shows that three commands kept one
    // session between them, not one each.
    ASSERT_EQ(files.size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(files[0]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // substr(7) skips "Bearer ", seven characters with the blank, because the file is searched for
    // the bare token.
    EXPECT_NE(text.find(token.substr(7)), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);

    // An expired token: one log-in again, and the new token is kept.
    service.ExpireRestTokens();
    ASSERT_EQ(RestCommand("search", {"--imdb", "113277", "--lang", "eng"}, service, exeDir).status,
              0);
    ASSERT_EQ(RestCommand("search", {"--imdb", "113277", "--lang", "eng"}, service, exeDir).status,
              0);
    const Strings paths = RestPaths(service);
    // The first four requests were checked above. Of the next four, the first search is turned
    // down, logs in and asks again, which makes three; the second search needs a single request,
    // which proves that the new token was kept.
    EXPECT_EQ(Strings(paths.begin() + 4, paths.end()),
              (Strings{"GET /api/v1/subtitles", "POST /api/v1/login", "GET /api/v1/subtitles",
                       "GET /api/v1/subtitles"}));

    // --logout ends it: the service is told and the file goes.
    const Outcome logout = RestCommand("session", {"--logout"}, service, exeDir);
    EXPECT_EQ(logout.status, 0) << logout.err;
    EXPECT_EQ(logout.out, "Logged out: the kept session has ended.\n");
    EXPECT_EQ(RestPaths(service).back(), "DELETE /api/v1/logout");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    const Outcome again = RestCommand("session", {"--logout"}, service, exeDir);
    EXPECT_EQ(again.out, "No kept session: nothing to end.\n");
    // Covers the whole test: even with the retry after the expired token, no request may have met
    // the limit.
    EXPECT_EQ(service.RestTooManyRequests(), 0);
}

// Separate programs, one after another and side by side, as a script runs
// them: one log-in for all, and the service's limits never passed.
TEST(SearchCommand, ProgramsInALoopShareTheBudgetAndTheSession) {
    const test::ServiceRulesBudget budget(kServiceSecond);
    test::LocalService service;
    service.ConfigureRest(RestAccounts());
    test::TempDir exeDir, state;
    exeDir.Write("config.ini", "[config]\nUsername=anna\nPassword=s3cret word\n");
    const auto runtime = state.Path() / "run";
    std::filesystem::create_directory(runtime);
    // The XDG rules ask for a runtime folder that only its owner can use.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // Given on the command line because these are separate processes. All sixteen get the same two
    // folders, which is what lets them find one another's state.
    const std::string environment = "XDG_RUNTIME_DIR='" + runtime.string() + "' XDG_CACHE_HOME='" +
                                    (state.Path() / "cache").string() + "' ";
    const std::string one =
        environment + QUENMARK_CLI_PATH +
        " search --format text --imdb 113277 --lang eng --api-key quenmark-test-key "
        "--config '" +
        (exeDir.Path() / "config.ini").string() + "' --endpoint " + service.RestEndpoint() +
        " >/dev/null 2>&1";
    // Four at once, then twelve in a row.
    std::string loop = "for i in 1 2 3 4; do " + one + " & done; wait; ";
    // The first failure ends the shell with 1. The four background programs are waited for without
    // a look at their status, so the count of searches below has to account for them.
    loop += "for i in $(seq 12); do " + one + " || exit 1; done";
    const int raw = std::system(loop.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
    EXPECT_EQ(service.RestTooManyRequests(), 0);
    const Strings paths = RestPaths(service);
    // Four side by side and twelve in a row, one search each: a program that gave up early or
    // asked twice would change the 16.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "GET /api/v1/subtitles"), 16);
    // The four first ones may each log in before any has kept a token.
    EXPECT_LE(std::count(paths.begin(), paths.end(), "POST /api/v1/login"), 4);
    const auto requests = service.RestRequests();
    // Compares each request with the fifth before it, starting at 5, the first index that has one.
    // If request 5 comes at least 100 ms after request 0, and so on down the list, no service
    // second can hold more than five.
    for (std::size_t i = 5; i < requests.size(); ++i)
        EXPECT_GE(requests[i].at - requests[i - 5].at, kServiceSecond) << i;
}

} // namespace
} // namespace quenmark
