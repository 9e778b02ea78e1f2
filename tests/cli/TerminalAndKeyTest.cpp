/*
 * Checks that text bound for a terminal loses its control characters, and that the program takes
 * its API key from a file or standard input. The cleaning is tested on plain strings and through
 * the search command called in this process; the key test starts the built program in a shell,
 * since exit status and standard input matter there. LocalService answers the searches and records
 * the REST requests, so the test can see which key was sent.
 */
#include "cli/CliCommands.h"
#include "cli/TerminalText.h"

#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <sys/wait.h>

namespace quenmark {
namespace {

using test::LocalService;

// A status of -1 means the pipe did not open or the shell did not exit normally; exit codes run
// from 0 to 255, so the two never mix.
struct ShellRun {
    int status = -1;
    std::string out;
};

// Runs the real program through the shell (for standard input and the
// process list as a user has them); standard error joins standard output.
ShellRun Shell(const std::string& command) {
    ShellRun run;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.out.append(buffer, n);
    // The output has been read to its end by now, so the program is not left blocked on a full
    // pipe. pclose gives a wait status, which must be unpacked to get the exit code.
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(TerminalText, ControlsAndReorderingMarksBecomeQuestionMarks) {
    // Some literals are split because a hex escape takes in every hex digit that follows it. One
    // character gives one mark, so the two bytes C2 9B become a single question mark; where the
    // bytes are not UTF-8, each byte gives its own, six for six.
    const struct {
        std::string in;
        std::string out;
        bool keepLines = false;
    } cases[] = {
        {"Charade (1963)", "Charade (1963)"},
        {"\xC3\xA9t\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5", // accents, Hebrew, CJK
         "\xC3\xA9t\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5"},
        {"a\x1b[2Jb\x07", "a?[2Jb?"},
        {"x\xC2\x9B"
         "31m\xC2\x85y\xC2\x80\xC2\x9F\xC2\xA0",
         "x?31m?y??\xC2\xA0"},
        {"gpj.\xE2\x80\xAE"
         "exe",
         "gpj.?exe"},
        {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81"
         "\xA9",
         "????????"},
        {"\x9B\xFF\xC0\xAF\xE2\x80", "??????"}, // not UTF-8: raw C1, overlong, cut short
        {"one\ntwo\tthree\r", "one?two?three?"},
        {"one\ntwo\tthree\r", "one\ntwo\tthree?", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::TerminalText(c.in, c.keepLines), c.out) << c.in;
}

TEST(TerminalText, TheTextPageOfASearchCarriesNoControls) {
    LocalService service;
    test::ServeAFilmNamedWithControls(service);
    const test::TempDir exeDir;
    std::ostringstream out, err;
    const int status = cli::SearchCommand(
        {"--title", "Heat", "--format", "text", "--endpoint", service.Endpoint()}, out, err,
        exeDir.Path());
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_NE(out.str().find("Heat?evil?2J"), std::string::npos) << out.str();
    // The page's own line breaks must survive the cleaning of the name.
    EXPECT_NE(out.str().find("\n"), std::string::npos);
}

TEST(ApiKeyFile, TheKeyComesFromAFileOrStandardInputAndNotTheCommandLine) {
    LocalService service;
    service.ConfigureRest(test::RestConfig{});
    const test::TempDir dir;
    // The spaces and the second line must not reach the header: only the trimmed first line is the
    // key.
    const auto keyFile = dir.Write("key", "  quenmark-test-key  \nsecond line\n");
    const std::string search = std::string(QUENMARK_CLI_PATH) +
                               " search --title Heat --format text --endpoint " +
                               service.RestEndpoint() + " --api-key-file ";

    const ShellRun fromFile = Shell(search + "'" + keyFile.string() + "'");
    EXPECT_EQ(fromFile.status, 0) << fromFile.out;
    // A pipeline's exit status is that of its last command, here the program and not printf.
    const ShellRun fromInput = Shell("printf 'quenmark-test-key\\n' | " + search + "-");
    EXPECT_EQ(fromInput.status, 0) << fromInput.out;
    const auto requests = service.RestRequests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_EQ(request.Header("Api-Key").value_or(""), "quenmark-test-key");

    // The three runs below must fail before anything is sent, so the count of requests has to stay
    // at this value.
    const std::size_t sent = requests.size();
    const ShellRun empty = Shell("printf '' | " + search + "-");
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.out.find("--api-key-file - holds no key"), std::string::npos) << empty.out;
    const ShellRun missing = Shell(search + "'" + (dir.Path() / "nope").string() + "'");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("--api-key-file names no file: "), std::string::npos) << missing.out;
    const ShellRun both = Shell(search + "'" + keyFile.string() + "' --api-key x");
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(service.RestRequests().size(), sent);

    const ShellRun help = Shell(std::string(QUENMARK_CLI_PATH) + " --help");
    EXPECT_NE(help.out.find("--api-key-file PATH"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("process list"), std::string::npos) << help.out;
}

} // namespace
} // namespace quenmark
