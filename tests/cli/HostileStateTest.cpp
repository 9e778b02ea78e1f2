// quenmark-cli against what someone else could have put in its way: its state
// files, its standard input, the service's words on a terminal. Run as the
// user runs it, in a shell, each run bounded so that a hang shows as a
// failure.
#include "tests/rest/RestFixtures.h"
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TempDir.h"
#include "workflow/KeptSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quenmark {
namespace {

namespace fs = std::filesystem;

struct Folders {
    test::TempDir exeDir, state;
    fs::path runtime = state.Path() / "run";
    fs::path cache = state.Path() / "cache";
    Folders() {
        exeDir.Write("config.ini", "[config]\nUsername=anna\nPassword=s3cret\n");
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }
};

// `quenmark-cli session` with the account, its exit status; 124 when it had
// to be stopped.
int Session(const Folders& folders, const test::LocalService& service,
            const std::string& before = "") {
    const std::string command = before + "XDG_RUNTIME_DIR='" + folders.runtime.string() +
                                "' XDG_CACHE_HOME='" + folders.cache.string() + "' timeout 30 " +
                                QUENMARK_CLI_PATH +
                                " session --api-key quenmark-test-key --config '" +
                                (folders.exeDir.Path() / "config.ini").string() + "' --endpoint " +
                                service.RestEndpoint() + " </dev/null >/dev/null 2>&1";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A FIFO where a state file goes held the command for ever: the open of
// the kept session, or the read of the request budget, waited for a writer.
TEST(HostileState, AFifoInPlaceOfAStateFileHoldsNothing) {
    for (const bool budget : {false, true}) {
        SCOPED_TRACE(budget ? "the request budget" : "the kept session");
        test::LocalService service;
        service.ConfigureRest(test::AnnaAndHeat());
        const Folders folders;
        const fs::path folder = budget ? folders.runtime / "quenmark" : folders.cache / "quenmark";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        const fs::path fifo = budget ? folder / "request-budget"
                                     : KeptSessionFile(folder, service.RestEndpoint(), "anna");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(Session(folders, service), 0);
        EXPECT_EQ(service.RestRequests().size(), 2u); // the log-in, the user's info
    }
}

// Under umask 000 the kept-session folder was open to everyone, and another
// user could plant anything in it.
TEST(HostileState, TheKeptSessionFolderIsTheUsersAloneWhateverTheUmask) {
    test::LocalService service;
    service.ConfigureRest(test::AnnaAndHeat());
    const Folders folders;
    ASSERT_EQ(Session(folders, service, "umask 000; "), 0);
    const fs::path folder = folders.cache / "quenmark";
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(KeptSessionFile(folder, service.RestEndpoint(), "anna")), 0600u);

    // One an earlier run left open is closed again.
    fs::permissions(folder, fs::perms::all);
    ASSERT_EQ(Session(folders, service, "umask 000; "), 0);
    EXPECT_EQ(ModeOf(folder), 0700u);
}

// A token that cannot go back in a header is a failed log-in: one with a
// line break wrote a line of its own into the kept-session file, one with a
// blank or past the file's size was written and never read back, so every
// command logged in again.
TEST(HostileState, ATokenNoRequestCanCarryIsAFailedLogIn) {
    const std::string good = "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJpc3MiOiJmYWtlIn0.ZmFrZQ";
    const struct {
        const char* name;
        std::string token; // as JSON text
    } cases[] = {
        {"a line break", "abc\\ndef\\nsaved 1"},
        {"a blank", "abc def"},
        {"a control", "abc\\u0007def"},
        {"20 KiB", std::string(20 * 1024, 'a')},
    };
    for (const auto& c : cases) {
        test::LocalService service;
        test::RestConfig config = test::AnnaAndHeat();
        std::string answer = test::kLogInAnswer;
        answer.replace(answer.find(good), good.size(), c.token);
        test::RestFault logIn = test::RestFault::Status(200, answer, test::kAlways);
        logIn.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        config.faults["/login"].push_back(logIn);
        service.ConfigureRest(config);
        const Folders folders;
        EXPECT_EQ(Session(folders, service), 1) << c.name;
        // Nothing kept, and nothing sent with it.
        EXPECT_FALSE(
            fs::exists(KeptSessionFile(folders.cache / "quenmark", service.RestEndpoint(), "anna")))
            << c.name;
        for (const auto& request : service.RestRequests())
            EXPECT_EQ(request.Path(), "/api/v1/login") << c.name;
    }
}

// The command's standard output, through the shell.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// The results page on a terminal carries none of the service's controls or
// reordering marks; in a pipe it is the page as it is.
TEST(HostileState, ThePageOnATerminalCarriesNoControls) {
    test::LocalService service;
    const std::string name = test::ServeAFilmNamedWithControls(service);
    const std::string search = std::string("timeout 30 ") + QUENMARK_CLI_PATH +
                               " search --title Heat --endpoint " + service.Endpoint();
    // script(1) gives the program a terminal of its own and copies what it shows.
    const std::string shown = Output("script -qec '" + search + "' /dev/null </dev/null");
    EXPECT_NE(shown.find("Heat?evil?2J"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xC2\x9B"), std::string::npos);
    EXPECT_EQ(shown.find("\xE2\x80\xAE"), std::string::npos);
    const std::string piped = Output(search + " </dev/null");
    EXPECT_NE(piped.find(name), std::string::npos) << piped;
}

// `--api-key-file -` reads the first line of standard input, and no more
// than a key file's cap of it: 500 MB without a line break took 516 MB. What
// the program leaves of a file on its standard input shows what it read.
TEST(HostileState, AKeyFromStandardInputReadsNoMoreThanAKeyFile) {
    test::LocalService service;
    service.ConfigureRest(test::RestConfig{});
    const test::TempDir dir;
    const fs::path input = dir.Write("input", "quenmark-test-key" + std::string(10 << 20, 'k'));
    const std::string left =
        Output("{ timeout 30 " + std::string(QUENMARK_CLI_PATH) +
               " search --title Heat --format text --api-key-file - --endpoint " +
               service.RestEndpoint() + " >/dev/null 2>&1; wc -c; } < '" + input.string() + "'");
    EXPECT_GE(std::stoul(left), (10u << 20) - 64u * 1024u) << left;
}

} // namespace
} // namespace quenmark
