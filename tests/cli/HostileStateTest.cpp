// The terminal's state files where someone else could have put something:
// run as the user runs quenmark-cli, in a shell, each run bounded so that a
// hang shows as a failure.
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TempDir.h"
#include "workflow/KeptSession.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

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

} // namespace
} // namespace quenmark
