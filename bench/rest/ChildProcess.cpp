/*
 * Starts programs with posix_spawn, either for one measured run or as a service kept in the
 * background. RunChild sends the output to a file, waits for the exit and returns wall time, CPU
 * time and peak memory. TestService holds two pipes to its child: the child's output delivers the
 * port once, and its input stays open until the destructor closes it and waits. Failures to start
 * or to finish properly abort the whole process, so callers get no error to check.
 */
#include "bench/rest/ChildProcess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quenmark::bench {

namespace {

// Joins whole seconds and microseconds: 2 s and 500000 us give 2.5.
double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The result points into argv's strings, so argv must stay alive and unchanged while it is used.
std::vector<char*> Args(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

} // namespace

Finished RunChild(const std::vector<std::string>& argv, const std::string& out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto args = Args(argv);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage would add up all the children
    // waited for so far.
    if (rc != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s %s\n", argv[0].c_str(),
                     argv.size() > 1 ? argv[1].c_str() : "");
        std::abort();
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss};
}

TestService::TestService(const std::string& exe, const std::vector<std::string>& args) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    auto raw = Args(argv);
    if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    // Once the child's ends are closed here, a service that dies early gives fscanf an end of
    // file, and the abort below, rather than an endless wait.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    FILE* reader = fdopen(out[0], "r");
    int port = 0;
    if (reader == nullptr || std::fscanf(reader, "PORT %d", &port) != 1)
        std::abort();
    std::fclose(reader);
    port_ = static_cast<unsigned short>(port);
}

TestService::~TestService() {
    // Waiting before this close would block, as the service runs until its input ends.
    close(stdin_);
    int status = 0;
    waitpid(pid_, &status, 0);
}

} // namespace quenmark::bench
