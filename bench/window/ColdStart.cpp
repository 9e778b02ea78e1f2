// Cold starts as fresh processes: the window (bench_window_start, against a
// quenmark-testservice) and the floor (bench_minimal_browser), alternated,
// each start timed from just before its spawn to the marks it prints. Both
// reach the service through a relay that delays every chunk 25 ms each way,
// so the start-up log-in costs its round trips as on a network; the floor
// makes the same exchanges after the same first tick.
//
//   bench_cold_start [--runs N]
#include "bench/rest/DelayRelay.h"
#include "bench/window/FloorLogIn.h"
#include "bench/window/ProcessTree.h"
#include "bench/window/Stats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using quenmark::bench::Median;
using quenmark::bench::MonotonicNs;

constexpr int kRunBoundMs = 90000;
constexpr int kMaxRuns = 20;
constexpr auto kOneWay = std::chrono::milliseconds(25);

// A child whose standard output we read line by line; its standard input is
// a pipe that we hold, so a child that waits for it to close (the test
// service) never outlives us. Killed in the destructor if still running.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2];
        int out[2];
        // Close-on-exec keeps these ends out of the children; the dup2 copies on 0 and 1 do not
        // carry the flag. A child that inherited the write end of its own input would never see it
        // close.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Read just before the spawn, so creating the process is part of the measured time.
        started_ = MonotonicNs();
        // posix_spawn does not search PATH, so the first argument has to be a path.
        const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        // Our copies of the child's ends are closed next. If we kept the write end of its output,
        // reading would never reach the end of the stream.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (rc != 0) {
            std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
            std::exit(1);
        }
    }
    ~Child() {
        ::close(stdin_);
        ::close(stdout_);
        // After Finish the pid is already reaped and may belong to another process, so it must not
        // be waited for or killed again.
        if (!reaped_) {
            int status = 0;
            // The service exits once its input closes; anything else is ended.
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                ::usleep(20000);
            // Reached after about 2 seconds (100 waits of 20 ms) or once the child is gone. If the
            // loop has reaped it, waitpid now returns -1 instead of 0, and nothing is killed.
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    std::int64_t Started() const { return started_; }

    // The next line of output, or false at its end or when `deadline` passes.
    bool ReadLine(std::string& line, std::int64_t deadline) {
        // Text after the first newline stays in `buffer_` for the next call. A last line without a
        // newline is not returned.
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            // Worked out again for each read, so output that trickles in cannot stretch the
            // deadline. Less than a millisecond left, say 900,000 ns, becomes 0 and counts as
            // passed.
            const auto left = (deadline - MonotonicNs()) / 1000000;
            pollfd p{stdout_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Waits for the exit until `deadline`, then kills; true on status 0.
    bool Finish(std::int64_t deadline) {
        int status = 0;
        // Looks every 5 ms instead of blocking, so that the deadline can be enforced.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (MonotonicNs() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                reaped_ = true;
                return false;
            }
            ::usleep(5000);
        }
        reaped_ = true;
        // Death by a signal counts as failure, like a nonzero status.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    int stdout_ = -1;
    std::int64_t started_ = 0;
    bool reaped_ = false;
    std::string buffer_;
};

// Milliseconds from spawn to each mark, and the memory at the end.
struct Start {
    std::map<std::string, double> ms;
    double hwmMiB = 0;
    double pssMiB = 0;
    int processes = 0;
    double connections = 0; // through the relay until ready
};

bool RunOnce(const std::string& exe, const quenmark::bench::DelayRelay& relay, Start& start) {
    const std::size_t connectionsBefore = relay.Connections();
    Child child({exe});
    const std::int64_t deadline = child.Started() + std::int64_t{kRunBoundMs} * 1000000;
    bool measured = false;
    for (std::string line; child.ReadLine(line, deadline);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "MARK") {
            std::string name;
            long long ns = 0;
            words >> name >> ns;
            start.ms[name] = static_cast<double>(ns - child.Started()) / 1e6;
        } else if (kind == "MEMORY") {
            long hwm = 0, rss = 0, pss = 0;
            words >> hwm >> rss >> pss >> start.processes;
            start.hwmMiB = static_cast<double>(hwm) / 1024;
            start.pssMiB = static_cast<double>(pss) / 1024;
            // Up to ready: a log-out as the program ends is no part of its start.
            start.connections = static_cast<double>(relay.Connections() - connectionsBefore);
            measured = true;
            // The browser's helpers share our pipe and may close it later.
            break;
        } else if (kind == "FAILED") {
            std::fprintf(stderr, "%s: %s\n", exe.c_str(), line.c_str());
            break;
        }
    }
    return child.Finish(deadline) && measured;
}

struct Series {
    std::vector<Start> starts;
    // Starts without this mark are left out, so the median may cover fewer values than there are
    // starts.
    double Mark(const std::string& name) const {
        std::vector<double> values;
        for (const auto& s : starts)
            if (const auto it = s.ms.find(name); it != s.ms.end())
                values.push_back(it->second);
        return Median(values);
    }
    // The program is ready once every one of its marks is in.
    double Ready() const {
        std::vector<double> values;
        for (const auto& s : starts) {
            // The latest mark decides: painted at 300, login at 850 and page at 900 ms make 900
            // ms. A start with no marks would add 0.
            double last = 0;
            for (const auto& [name, ms] : s.ms)
                last = std::max(last, ms);
            values.push_back(last);
        }
        return Median(values);
    }
    // The member pointer picks which size to take, so one method serves both peak and pss.
    double Memory(double Start::*field) const {
        std::vector<double> values;
        for (const auto& s : starts)
            values.push_back(s.*field);
        return Median(values);
    }
};

void PrintSeries(const char* name, const Series& series) {
    std::printf("%-8s main %7.1f  created %7.1f  painted %7.1f  view %7.1f  page %7.1f  login %7.1f"
                "  panel %7.1f  ready %7.1f ms | peak %6.1f MiB  pss %6.1f MiB  processes %d"
                "  connections %.0f  (median of %zu)\n",
                name, series.Mark("main"), series.Mark("created"), series.Mark("painted"),
                series.Mark("view"), series.Mark("page"), series.Mark("login"),
                series.Mark("panel"), series.Ready(), series.Memory(&Start::hwmMiB),
                series.Memory(&Start::pssMiB),
                series.starts.empty() ? 0 : series.starts[0].processes,
                series.Memory(&Start::connections), series.starts.size());
}

// The browser needs no GPU, no sandbox as root and no network of its own.
void PrepareEnvironment(const std::string& endpoint) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking", 0);
    // These variables reach the browsers because Child passes on our own environment. The Chromium
    // flags are set without overwriting, so a value from the caller stands.
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QUENMARK_ENDPOINT", endpoint.c_str(), 1);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0)
        runs = std::atoi(argv[2]);
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: bench_cold_start [--runs N]\n");
        return 2;
    }
    if (runs < 1 || runs > kMaxRuns) {
        std::fprintf(stderr, "--runs takes 1 to %d\n", kMaxRuns);
        return 2;
    }

    Child service({QUENMARK_TESTSERVICE_EXE});
    std::string first;
    int port = 0;
    if (!service.ReadLine(first, MonotonicNs() + 10'000'000'000LL) ||
        std::sscanf(first.c_str(), "PORT %d", &port) != 1) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    const quenmark::bench::DelayRelay relay(static_cast<unsigned short>(port), kOneWay);
    PrepareEnvironment("http://127.0.0.1:" + std::to_string(relay.Port()) + "/xml-rpc");

    const std::string window = BENCH_WINDOW_START_EXE;
    const std::string floor = BENCH_MINIMAL_BROWSER_EXE;
    Series windowSeries;
    Series floorSeries;
    // One start of each first, unmeasured: later starts find the files cached.
    for (int i = -1; i < runs; ++i) {
        // Alternate which goes first, so neither always follows the other.
        const bool floorFirst = i % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool isFloor = (k == 0) == floorFirst;
            Start start;
            if (!RunOnce(isFloor ? floor : window, relay, start)) {
                std::fprintf(stderr, "a start of %s failed\n", (isFloor ? floor : window).c_str());
                return 1;
            }
            if (i >= 0)
                (isFloor ? floorSeries : windowSeries).starts.push_back(start);
        }
    }

    std::printf("cold start, offscreen, from spawn (load average at end: ");
    if (FILE* load = std::fopen("/proc/loadavg", "r")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, load) != nullptr)
            text[std::strcspn(text, "\n")] = '\0';
        std::printf("%s", text);
        std::fclose(load);
    }
    std::printf("; relay %lld ms each way)\n", static_cast<long long>(kOneWay.count()));
    PrintSeries("window", windowSeries);
    PrintSeries("floor", floorSeries);
    // The floor's exchanges stand for the window's start-up log-in; a window
    // that makes more or fewer is no longer measured against its floor.
    const double windowConnections = windowSeries.Memory(&Start::connections);
    if (windowConnections != quenmark::bench::kFloorLogInExchanges)
        std::printf("note: the window opened %.0f connections at start-up, the floor %d\n",
                    windowConnections, quenmark::bench::kFloorLogInExchanges);
    using quenmark::bench::PrintRatio;
    PrintRatio("ColdStart/window/painted", windowSeries.Mark("painted"), "ColdStart/floor/painted",
               floorSeries.Mark("painted"), 1.3);
    PrintRatio("ColdStart/window/view_painted", windowSeries.Mark("view"),
               "ColdStart/floor/view_painted", floorSeries.Mark("view"), 1.3);
    PrintRatio("ColdStart/window/ready", windowSeries.Ready(), "ColdStart/floor/ready",
               floorSeries.Ready(), 1.3);
    // The floor before it waited for the tick and logged in: the bare page.
    quenmark::bench::PrintInfo("ColdStart/window/ready", windowSeries.Ready(),
                               "ColdStart/floor/page", floorSeries.Mark("page"));
    PrintRatio("ColdStart/window/peak_memory", windowSeries.Memory(&Start::hwmMiB),
               "ColdStart/floor/peak_memory", floorSeries.Memory(&Start::hwmMiB), 1.3);
    PrintRatio("ColdStart/window/pss", windowSeries.Memory(&Start::pssMiB), "ColdStart/floor/pss",
               floorSeries.Memory(&Start::pssMiB), 1.3);
    return 0;
}
