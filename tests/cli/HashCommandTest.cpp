/*
 * Checks the `hash` command in two ways: called in this process for its text, and run as the built
 * program for its exit status, which is 0 when the files were hashed, 1 when one could not be and
 * 2 for wrong usage.
 */
#include "cli/CliCommands.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace quenmark {
namespace {

TEST(HashCommand, PrintsHashSizeAndNameAndReportsMissingOnes) {
    test::TempDir dir;
    const auto abc = dir.Write("abc.avi", "abc").string();
    const auto missing = (dir.Path() / "none.avi").string();
    std::ostringstream out, err;
    const int status = cli::HashCommand({abc, missing, dir.Path().string(), abc}, out, err);
    EXPECT_EQ(status, 1);
    // For so short a file the hash is the size plus its little-endian bytes twice: 3 + 2 *
    // 0x636261 = 0xc6c4c5.
    EXPECT_EQ(out.str(), "0000000000c6c4c5  3  " + abc + "\n0000000000c6c4c5  3  " + abc + "\n");
    EXPECT_NE(err.str().find(missing), std::string::npos);
    EXPECT_NE(err.str().find(dir.Path().string()), std::string::npos);
}

TEST(HashCommand, ExitStatusOfTheProgram) {
    test::TempDir dir;
    const auto abc = dir.Write("abc.avi", "abc").string();
    const std::string cli = QUENMARK_CLI_PATH;
    const auto run = [](const std::string& cmd) {
        const int raw = std::system((cmd + " >/dev/null 2>&1").c_str());
        // std::system gives a wait status, which has to be unpacked; an end by a signal becomes
        // -1.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    EXPECT_EQ(run(cli + " hash '" + abc + "'"), 0);
    EXPECT_EQ(run(cli + " hash '" + abc + "' /nonexistent/x.avi"), 1);
    EXPECT_EQ(run(cli + " hash"), 2);
    EXPECT_EQ(run(cli), 2);
    EXPECT_EQ(run(cli + " frobnicate"), 2);
}

} // namespace
} // namespace quenmark
