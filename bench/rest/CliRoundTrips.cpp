// The whole `quenmark-cli search --file` against the test service's REST and
// XML-RPC faces through a relay that adds 50 ms of round trip, each against
// its floor measured in the same run: the same search straight to the
// service (the program's start, its page and the service's own work, no
// delay) plus the round trips the exchange cannot do without.
//   REST with an account and a kept session: handshake + search = 2.
//   XML-RPC, a connection per call: 3 x (handshake + call) = 6.
// And a shell loop of 20 searches against a service with the real limits:
// the 429s the relay passed back are counted (none is the aim).
#include "bench/RatioReporter.h"
#include "bench/rest/ChildProcess.h"
#include "bench/rest/DelayRelay.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kOneWay = std::chrono::milliseconds(25);
constexpr auto kRoundTrip = 2 * kOneWay;
constexpr int kRestRoundTrips = 2;
constexpr int kXmlRpcRoundTrips = 6;
constexpr int kRuns = 10;
const std::string kApiKey = "bench-key";

void Run(const std::vector<std::string>& argv, const std::string& out) {
    quenmark::bench::RunChild(argv, out);
}

// quenmark-testservice with both faces, 50 results and one account.
class Service : public quenmark::bench::TestService {
public:
    Service()
        : TestService(QUENMARK_TESTSERVICE_EXE, {"--results", "50", "--rest", "--api-key", kApiKey,
                                                 "--user", "bench:secret", "--limits"}) {}
};

struct Workspace {
    fs::path dir = fs::temp_directory_path() / ("quenmark-bench-rest-" + std::to_string(getpid()));
    std::unique_ptr<Service> service;
    std::unique_ptr<quenmark::bench::DelayRelay> relay;

    Workspace() {
        // The XML-RPC runs must not pick a key up from the environment.
        ::unsetenv("QUENMARK_API_KEY");
        fs::create_directories(dir);
        // The programs' request budget and kept sessions: the workspace's own.
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        std::ofstream(dir / "config.ini") << "[config]\nUsername=bench\nPassword=secret\n";
        std::ofstream sample(dir / "sample.mkv", std::ios::binary);
        for (int i = 0; i < 4096; ++i)
            sample << std::string(256, static_cast<char>('a' + i % 26));
        sample.close();
        service = std::make_unique<Service>();
        relay = std::make_unique<quenmark::bench::DelayRelay>(service->Port(), kOneWay);
    }
    ~Workspace() {
        relay.reset();
        service.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
};

Workspace& Work() {
    static Workspace work;
    return work;
}

// The program's start alone (a hash of the sample, no network), for the
// record.
void BM_CliHash(benchmark::State& state) {
    Workspace& w = Work();
    for (auto _ : state)
        Run({QUENMARK_CLI_EXE, "hash", w.Path("sample.mkv")}, w.Path("hash.out"));
}

enum class Path { Rest, XmlRpc };

std::vector<std::string> SearchArgs(Path path, unsigned short port) {
    Workspace& w = Work();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::vector<std::string> argv = {QUENMARK_CLI_EXE, "search", "--file",   w.Path("sample.mkv"),
                                     "--lang",         "eng",    "--config", w.Path("config.ini"),
                                     "--endpoint"};
    if (path == Path::Rest) {
        argv.insert(argv.end(), {base + "/api/v1", "--api-key", kApiKey});
    } else {
        argv.push_back(base + "/xml-rpc");
    }
    return argv;
}

int RoundTrips(Path path) {
    return path == Path::Rest ? kRestRoundTrips : kXmlRpcRoundTrips;
}

// The same search straight to the service (all of the program's and the
// service's own work, no delay), measured first.
double g_direct[2] = {0, 0};

// The floor: that search with no delay, plus the round trips it needs.
void BM_Floor(benchmark::State& state) {
    const auto path = static_cast<Path>(state.range(0));
    const auto argv = SearchArgs(path, Work().service->Port());
    Run(argv, Work().Path("page.html")); // the service makes its answers once, untimed
    double direct = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Run(argv, Work().Path("page.html"));
        direct += std::chrono::duration<double>(Clock::now() - start).count();
        std::this_thread::sleep_for(RoundTrips(path) * kRoundTrip);
    }
    g_direct[static_cast<int>(path)] = direct / static_cast<double>(state.iterations());
}

// The search through the relay: its time, the connections and requests the
// relay saw per run, and the round trips its time amounts to beyond the
// direct run's.
void BM_CliSearch(benchmark::State& state) {
    Workspace& w = Work();
    const auto path = static_cast<Path>(state.range(0));
    const auto argv = SearchArgs(path, w.relay->Port());
    // The session is kept from the day's first command on: that one, untimed.
    Run(argv, w.Path("page.html"));
    const auto connections = w.relay->Connections();
    const auto requests = w.relay->ClientChunks();
    const auto start = Clock::now();
    for (auto _ : state)
        Run(argv, w.Path("page.html"));
    const double runs = static_cast<double>(state.iterations());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / runs;
    state.counters["connections"] =
        static_cast<double>(w.relay->Connections() - connections) / runs;
    state.counters["requests"] = static_cast<double>(w.relay->ClientChunks() - requests) / runs;
    // What the relay counted: a handshake per connection, a request each.
    state.counters["relay_round_trips"] = static_cast<double>(w.relay->Connections() - connections +
                                                              w.relay->ClientChunks() - requests) /
                                          runs;
    state.counters["round_trips"] = (seconds - g_direct[static_cast<int>(path)]) /
                                    std::chrono::duration<double>(kRoundTrip).count();
}

// Twenty REST searches in a row, as a shell loop runs them; the time is the
// loop's, and the 429s the service sent for its limits are counted.
void BM_SearchLoop(benchmark::State& state) {
    Workspace& w = Work();
    const auto argv = SearchArgs(Path::Rest, w.relay->Port());
    const auto tooMany = w.relay->TooManyAnswers();
    for (auto _ : state)
        for (int k = 0; k < 20; ++k)
            Run(argv, w.Path("page.html"));
    state.counters["too_many_429"] = static_cast<double>(w.relay->TooManyAnswers() - tooMany);
}

// 0: REST, 1: XML-RPC.
void Paths(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns)->Arg(0)->Arg(1);
}
BENCHMARK(BM_CliHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);
BENCHMARK(BM_Floor)->Apply(Paths);
BENCHMARK(BM_CliSearch)->Apply(Paths);
BENCHMARK(BM_SearchLoop)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

const bool registered = [] {
    const std::string runs = "/iterations:" + std::to_string(kRuns) + "/real_time";
    for (const char* path : {"/0", "/1"})
        quenmark::bench::CompareTo(std::string("BM_CliSearch") + path + runs,
                                   std::string("BM_Floor") + path + runs, 1.3);
    return true;
}();

} // namespace
