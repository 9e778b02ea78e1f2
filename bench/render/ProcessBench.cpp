// The whole program: `quenmark-cli search` against the local test service,
// against curl --compressed and xsltproc doing the same work (log in,
// search, log out, render the page with the same stylesheet).
#include "api/OpensubtitlesAPI.h"
#include "bench/RatioReporter.h"
#include "render/Stylesheets.h"

#include "tests/service/XmlRpcFake.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a program with its standard output going to `out` and its standard
// error to /dev/null; aborts the benchmark unless it exits with 0.
void Run(const std::vector<std::string>& argv, const std::string& out) {
    // These actions run in the child before the program starts, so this process keeps its own
    // output streams. O_TRUNC empties the file first: cli.html, written again in each iteration,
    // holds the last run's output alone.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers lead into argv's own strings, so argv must outlive the spawn; the null entry
    // ends the list.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order of the tests matters: after a failed spawn pid names no child, and waitpid with 0
    // would wait for any child in the process group, a running Service among them. A child killed
    // by a signal fails WIFEXITED and aborts too.
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
        std::abort();
    }
}

// quenmark-testservice answering every search with `results` subtitles. It
// exits when its standard input closes, so it never outlives this program.
class Service {
public:
    explicit Service(long results) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child drops its copies of the ends this process uses. If it kept the write end of
        // its own input, it would never see that input end.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string count = std::to_string(results);
        const char* argv[] = {QUENMARK_TESTSERVICE_EXE, "--results", count.c_str(), nullptr};
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        // With out[1] still open here, a service that died before printing its port would leave
        // the fscanf below waiting forever instead of meeting end of file.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        FILE* reader = fdopen(out[0], "r");
        int port = 0;
        // Blocks until the service prints its line, so a constructed Service has its port: "PORT
        // 40123" puts 40123 into the endpoint.
        if (reader == nullptr || std::fscanf(reader, "PORT %d", &port) != 1)
            std::abort();
        std::fclose(reader);
        endpoint_ = "http://127.0.0.1:" + std::to_string(port) + "/xml-rpc";
    }
    ~Service() {
        // The close has to come before the wait, since the service runs until its input ends.
        close(stdin_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    const std::string& Endpoint() const { return endpoint_; }

private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    std::string endpoint_;
};

struct Workspace {
    fs::path dir = fs::temp_directory_path() / ("quenmark-bench-" + std::to_string(getpid()));
    std::map<long, std::unique_ptr<Service>> services;

    Workspace() {
        fs::create_directories(dir);
        Write("result.xsl", std::string(quenmark::ResultsPageXsl));
        // No settings of the user's: the command refuses a --config that names no file.
        Write("empty.ini", "");
        // Search and logout carry the fake's default token, so they can be written in advance and
        // the curl run need not read a token out of login.answer.
        const std::string token = quenmark::test::FakeConfig{}.token;
        Write("login.xml", quenmark::LogInRequest("", "", "en", "Torvanic - Quenmark v1.0"));
        Write("search.xml", quenmark::SearchByQueryRequest(token, "hun", "Heat", "", "", ""));
        Write("logout.xml", quenmark::LogOutRequest(token));
    }
    ~Workspace() {
        // The services stop before their directory goes. The error_code overload keeps a failed
        // removal from throwing out of the destructor.
        services.clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before a child opens the file.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    const std::string& Endpoint(long results) {
        // A new count gets an empty pointer, filled once below; a second call with 500 finds the
        // same service and skips the warming search. Both benchmarks call this ahead of their
        // loops, which keeps start and warming out of the times.
        auto& service = services[results];
        if (!service) {
            service = std::make_unique<Service>(results);
            // The service makes its search answer on the first search.
            Run({"/usr/bin/curl", "-s", "-f", "--compressed", "--data-binary",
                 "@" + Path("search.xml"), service->Endpoint()},
                Path("warm.answer"));
        }
        return service->Endpoint();
    }
};

Workspace& Work() {
    static Workspace work;
    return work;
}

void BM_CliSearch(benchmark::State& state) {
    Workspace& w = Work();
    const std::string endpoint = w.Endpoint(state.range(0));
    for (auto _ : state)
        Run({QUENMARK_CLI_EXE, "search", "--title", "Heat", "--lang", "hun", "--config",
             w.Path("empty.ini"), "--endpoint", endpoint},
            w.Path("cli.html"));
}

void BM_CurlXsltproc(benchmark::State& state) {
    Workspace& w = Work();
    const std::string endpoint = w.Endpoint(state.range(0));
    const auto post = [&](const std::string& request, const std::string& answer) {
        Run({"/usr/bin/curl", "-s", "-f", "--compressed", "-H", "Content-Type: text/xml",
             "--data-binary", "@" + w.Path(request), endpoint},
            w.Path(answer));
    };
    for (auto _ : state) {
        post("login.xml", "login.answer");
        post("search.xml", "search.answer");
        post("logout.xml", "logout.answer");
        // The answer is plain XML by now, as curl's --compressed has already unpacked it.
        Run({"/usr/bin/xsltproc", "--nonet", w.Path("result.xsl"), w.Path("search.answer")},
            w.Path("xsltproc.html"));
    }
}

// Each iteration is a few seconds at 5000 results; a fixed count keeps the run short.
void Sizes(benchmark::internal::Benchmark* b) {
    // The work happens in child processes, whose CPU time is not this process's own, so wall time
    // is what counts.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4)->Arg(500)->Arg(5000);
}
BENCHMARK(BM_CliSearch)->Apply(Sizes);
BENCHMARK(BM_CurlXsltproc)->Apply(Sizes);

const bool registered = [] {
    // The names must equal those the library builds from Sizes: argument 500 with four iterations
    // in real time gives "BM_CliSearch/500/iterations:4/real_time". A change there needs the same
    // change here.
    for (const char* n : {"500", "5000"})
        quenmark::bench::CompareTo(std::string("BM_CliSearch/") + n + "/iterations:4/real_time",
                                   std::string("BM_CurlXsltproc/") + n + "/iterations:4/real_time",
                                   0.8);
    return true;
}();

} // namespace
