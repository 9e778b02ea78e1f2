// `quenmark-cli fetch` as a user runs it on a folder of movies.
//
// Fetch: 24 movies, one language, against the test service's REST face (with
// the real service's limits: past them it answers 429) through a relay adding
// 50 ms of round trip; the 429s the relay passed back are counted. Its floor, measured in the same
// run: whichever is longer of the service's rate limit (5 requests a second,
// so (requests - 5) / 5 seconds) and the round trips the exchange needs
// (requests x 50 ms + one handshake), plus the program's own work, its CPU
// time in the same fetch straight to the service. Every run gets a service
// of its own, and the account 100 downloads a day.
//
// Memory: a dry run over 200 and over 2,000 tiny movies, straight to the
// service; the peak resident size of the second against the first.
#include "bench/RatioReporter.h"
#include "bench/rest/ChildProcess.h"
#include "bench/rest/DelayRelay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kOneWay = std::chrono::milliseconds(25);
constexpr double kRoundTripSeconds = 2 * kOneWay.count() / 1000.0;
constexpr double kRequestsPerSecond = 5;
constexpr int kFetchMovies = 24;
constexpr int kFewMovies = 200;
constexpr int kManyMovies = 2000;
const std::string kApiKey = "bench-key";

using quenmark::bench::Finished;

Finished Run(const std::vector<std::string>& argv, const std::string& out) {
    return quenmark::bench::RunChild(argv, out);
}

// quenmark-testservice's REST face with one account and 5 results a search.
class Service : public quenmark::bench::TestService {
public:
    Service()
        : TestService(QUENMARK_TESTSERVICE_EXE,
                      {"--results", "5", "--rest", "--api-key", kApiKey, "--user", "bench:secret",
                       "--limits", "--downloads", "100"}) {}
};

// Folders of tiny movies, each of its own content; removed at the end.
struct Workspace {
    fs::path dir = fs::temp_directory_path() / ("quenmark-bench-fetch-" + std::to_string(getpid()));

    Workspace() {
        fs::create_directories(dir);
        // The programs' request budget and kept sessions: the workspace's own.
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        std::ofstream(dir / "config.ini") << "[config]\nUsername=bench\nPassword=secret\n";
        Movies("fetch", kFetchMovies, 64 * 1024);
        Movies("few", kFewMovies, 256);
        Movies("many", kManyMovies, 256);
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Movies(const std::string& name, int count, std::size_t bytes) const {
        fs::create_directories(dir / name);
        for (int i = 0; i < count; ++i) {
            std::ofstream movie(dir / name / ("movie" + std::to_string(i) + ".mkv"),
                                std::ios::binary);
            std::string content(bytes, '\0');
            for (std::size_t j = 0; j < bytes; ++j)
                content[j] = static_cast<char>((i * 131 + j * 7 + j / 251) & 0xff);
            movie << content;
        }
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
};

Workspace& Work() {
    static Workspace work;
    return work;
}

std::vector<std::string> FetchArgs(unsigned short port, const std::string& folder, bool dryRun) {
    Workspace& w = Work();
    std::vector<std::string> argv = {QUENMARK_CLI_EXE,
                                     "fetch",
                                     "--lang",
                                     "eng",
                                     "--force",
                                     "--config",
                                     w.Path("config.ini"),
                                     "--endpoint",
                                     "http://127.0.0.1:" + std::to_string(port) + "/api/v1",
                                     "--api-key",
                                     kApiKey};
    if (dryRun)
        argv.push_back("--dry-run");
    argv.push_back(w.Path(folder));
    return argv;
}

// Measured by the runs below, in this order.
double g_ownCpu = 0;     // the direct fetch's CPU time
double g_requests = 0;   // requests the fetch made through the relay
long g_peak[2] = {0, 0}; // dry runs: few, many

// The fetch straight to the service: the program's own work.
void BM_FetchDirect(benchmark::State& state) {
    for (auto _ : state) {
        Service service;
        const Finished run = Run(FetchArgs(service.Port(), "fetch", false), Work().Path("out"));
        g_ownCpu = run.cpuSeconds;
        state.SetIterationTime(run.seconds);
    }
    state.counters["cpu_s"] = g_ownCpu;
}

// The fetch through the relay; the requests the relay saw.
void BM_Fetch(benchmark::State& state) {
    for (auto _ : state) {
        Service service;
        quenmark::bench::DelayRelay relay(service.Port(), kOneWay);
        const Finished run = Run(FetchArgs(relay.Port(), "fetch", false), Work().Path("out"));
        g_requests = static_cast<double>(relay.ClientChunks());
        state.SetIterationTime(run.seconds);
        state.counters["connections"] = static_cast<double>(relay.Connections());
        state.counters["too_many_429"] = static_cast<double>(relay.TooManyAnswers());
    }
    state.counters["requests"] = g_requests;
}

// The floor for that fetch, from the counts above; nothing runs.
void BM_FetchFloor(benchmark::State& state) {
    const double rate = std::max(0.0, (g_requests - kRequestsPerSecond) / kRequestsPerSecond);
    const double trips = (g_requests + 1) * kRoundTripSeconds;
    for (auto _ : state)
        state.SetIterationTime(std::max(rate, trips) + g_ownCpu);
    state.counters["rate_floor_s"] = rate;
    state.counters["round_trip_floor_s"] = trips;
    state.counters["own_cpu_s"] = g_ownCpu;
}

// A dry run's peak resident size, as its time so the ratio compares them.
void BM_DryRunPeak(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Service service;
        const Finished run =
            Run(FetchArgs(service.Port(), which == 0 ? "few" : "many", true), Work().Path("out"));
        g_peak[which] = run.peakKiB;
        state.SetIterationTime(static_cast<double>(run.peakKiB) / 1e6);
        state.counters["seconds"] = run.seconds;
    }
    state.counters["peak_KiB"] = static_cast<double>(g_peak[which]);
}

BENCHMARK(BM_FetchDirect)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Fetch)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FetchFloor)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DryRunPeak)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Arg(0)
    ->Arg(1);

const bool registered = [] {
    const std::string once = "/iterations:1/manual_time";
    quenmark::bench::CompareTo("BM_Fetch" + once, "BM_FetchFloor" + once, 1.3);
    quenmark::bench::CompareTo("BM_DryRunPeak/1" + once, "BM_DryRunPeak/0" + once, 1.1);
    return true;
}();

} // namespace
