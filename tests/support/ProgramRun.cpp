/*
 * Runs a program as a child process, on three pipes or in a pseudo-terminal, and collects its
 * output and exit status. Both runners fork, let the child change its environment and exec, then
 * drain the output and reap the child last. Draining has to come first: a child that fills a pipe
 * blocks until someone reads it, so waiting for its exit before reading could hang both sides.
 */
#include "tests/support/ProgramRun.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenmark::test {

namespace {

constexpr auto kLongest = std::chrono::minutes(2);

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    // The source is left at -1, which Close() skips, so a moved descriptor is closed once.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Close-on-exec drops the child's spare pipe ends at exec, while its dup2 copies on 0, 1 and 2
// stay open. Without it the child would hold the write end of its own input and not see that input
// end.
std::pair<Fd, Fd> Pipe() {
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        std::abort();
    return {Fd(ends[0]), Fd(ends[1])};
}

// In the child: the environment changed, then the program; never returns.
[[noreturn]] void Exec(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    for (const std::string& entry : env) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c", and "A=" sets an empty value
        // instead of removing A.
        const auto eq = entry.find('=');
        if (eq == std::string::npos)
            ::unsetenv(entry.c_str());
        else
            ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Reads every open descriptor into its text until all are closed (or, for
// a terminal, read fails), killing the child when it runs too long.
void Drain(pid_t child, std::vector<std::pair<int, std::string*>> sources) {
    // One deadline for the whole run: each poll gets what is left of it, so a program that keeps
    // printing is stopped too.
    const auto deadline = std::chrono::steady_clock::now() + kLongest;
    while (!sources.empty()) {
        std::vector<pollfd> fds;
        for (const auto& s : sources)
            fds.push_back({s.first, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            return;
        }
        const int ready = ::poll(fds.data(), fds.size(), int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Goes backwards, so erasing source i leaves the lower indexes of `fds` and `sources` in
        // step.
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sources[i].second->append(buffer, std::size_t(n));
            else if (n == 0 || errno != EINTR)
                sources.erase(sources.begin() + std::ptrdiff_t(i));
        }
    }
}

int Reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal, Drain's SIGKILL included, reads as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProgramRun RunPiped(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& input) {
    auto [inRead, inWrite] = Pipe();
    auto [outRead, outWrite] = Pipe();
    auto [errRead, errWrite] = Pipe();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(inRead.Get(), 0);
        ::dup2(outWrite.Get(), 1);
        ::dup2(errWrite.Get(), 2);
        Exec(argv, env);
    }
    // The parent's copies of the write ends must go, or the reads in Drain would not reach end of
    // file after the child exits.
    inRead.Close();
    outWrite.Close();
    errWrite.Close();
    // Small inputs only: they fit the pipe, so writing first cannot block.
    if (!input.empty() && ::write(inWrite.Get(), input.data(), input.size()) < 0)
        std::abort();
    inWrite.Close();
    ProgramRun run;
    Drain(child, {{outRead.Get(), &run.out}, {errRead.Get(), &run.err}});
    run.status = Reap(child);
    return run;
}

ProgramRun RunInTerminal(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
    int master = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0)
        Exec(argv, env);
    const Fd terminal(master);
    ProgramRun run;
    // A terminal's master reads fail (EIO) once the child and its own
    // children have closed the other side.
    Drain(child, {{terminal.Get(), &run.out}});
    run.status = Reap(child);
    // The terminal turns each line end into CR LF; the tests read lines.
    std::string lines;
    // Drops a CR just when an LF follows, so a lone CR the program printed stays.
    for (std::size_t i = 0; i < run.out.size(); ++i)
        if (!(run.out[i] == '\r' && i + 1 < run.out.size() && run.out[i + 1] == '\n'))
            lines += run.out[i];
    run.out = std::move(lines);
    return run;
}

} // namespace quenmark::test
