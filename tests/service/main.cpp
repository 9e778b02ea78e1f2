// quenmark-testservice: the local test service as a process, for benchmarks,
// and the offline demo that ./run.sh --demo and --demo-service start.
//
//   quenmark-testservice [--port N] [--results N] [--delay-ms N] [--files]
//                        [--rest] [--api-key KEY] [--user NAME:PASSWORD]
//                        [--limits] [--downloads N] [--lifetime SECONDS]
//
// --results N: searches answer N generated subtitles (both faces).
// --files: the XML-RPC face's subtitles carry gzip and zip links it serves.
// --rest: the REST face (under /api/v1) answers every search with its whole
//   catalogue and accepts --api-key (default "quenmark-test-key"); --user
//   adds an account (20 downloads a day, --downloads N for another number).
// --limits: the REST service's own limits (5 requests a second; log-ins at
//   1 a second, 10 a minute, 30 an hour); past them 429.
//
//   quenmark-testservice --demo [--port N] [--make-samples DIR [--samples-only]]
//                        [--api-key KEY] [--user NAME:PASSWORD]
//                        [--anonymous-limit N] [--user-limit N]
//                        [--lifetime SECONDS] [--ignore-stdin] [--no-limits]
//
// --demo: the offline demo for people trying the program. Both faces serve
// one catalogue (DemoCatalogue.h) and search it as the service does: XML-RPC
// at /xml-rpc with sessions of its own and download links per session, REST
// under /api/v1 with the service's limits and a random API key (or --api-key,
// 8 to 128 letters, digits, - or _). The account is demo:demo unless --user
// names another; downloads a day: --anonymous-limit (200), --user-limit
// (1000); --no-limits leaves out the REST face's rate limits, for tests of
// everything else. --make-samples writes the sample movie files the catalogue knows
// by hash into DIR (--samples-only: then lists them and exits). Logs one
// line per request on standard error. Stops after 4 hours by default.
//
// Listens on 127.0.0.1 only. Prints "PORT <n>" as its first line; with
// --demo then "APIKEY <key>" and a "SAMPLE <path>" line for each sample
// file written. Exits when its standard input closes (unless
// --ignore-stdin), when its parent process ends, on SIGTERM (and on SIGINT
// unless that was ignored when it started), or after its lifetime.

#include "tests/service/DemoCatalogue.h"
#include "tests/service/LocalService.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int Usage() {
    std::cerr
        << "usage: quenmark-testservice [--port N] [--results N] [--delay-ms N] [--files]\n"
           "                            [--rest] [--api-key KEY] [--user NAME:PASSWORD]\n"
           "                            [--limits] [--downloads N] [--lifetime SECONDS]\n"
           "       quenmark-testservice --demo [--port N] [--make-samples DIR "
           "[--samples-only]]\n"
           "                            [--api-key KEY] [--user NAME:PASSWORD]\n"
           "                            [--anonymous-limit N] [--user-limit N]\n"
           "                            [--lifetime SECONDS] [--ignore-stdin] [--no-limits]\n";
    return 2;
}

bool Number(const char* text, unsigned long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == '\0' && errno == 0;
}

bool ValidKey(const std::string& key) {
    return key.size() >= 8 && key.size() <= 128 &&
           std::all_of(key.begin(), key.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

std::string RandomKey() {
    std::random_device random;
    std::string key;
    for (int i = 0; i < 32; ++i)
        key += "0123456789abcdef"[random() % 16];
    return key;
}

void Log(const std::string& line) {
    std::fprintf(stderr, "demo: %s\n", line.c_str());
    std::fflush(stderr);
}

// Written by the signal handlers, read by the wait loop.
int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopSignal = 0;

void OnSignal(int signal) {
    stopSignal = signal;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(stopPipe[1], &byte, 1);
}

// Waits until the service should stop; returns why.
std::string WaitForStop(std::chrono::milliseconds lifetime, bool watchInput, pid_t parent) {
    const auto deadline = std::chrono::steady_clock::now() + lifetime;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "lifetime of " + std::to_string(lifetime.count() / 1000) + " seconds reached";
        if (::getppid() != parent)
            return "parent process ended";
        pollfd p[2] = {{stopPipe[0], POLLIN, 0}, {watchInput ? STDIN_FILENO : -1, POLLIN, 0}};
        // A short slice: the parent's end is seen soon after it happens.
        const int ready = ::poll(p, 2, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (stopSignal != 0)
            return stopSignal == SIGTERM ? "terminated" : "interrupted";
        if (ready > 0 && p[1].revents != 0) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return "standard input closed";
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Taken first: the parent may end while we start.
    const pid_t parent = ::getppid();
    unsigned long port = 0;
    unsigned long results = 0;
    unsigned long delayMs = 0;
    unsigned long downloads = 0;
    unsigned long lifetimeSeconds = 0;
    unsigned long anonymousLimit = 200;
    unsigned long userLimit = 1000;
    bool files = false;
    bool rest = false;
    bool demo = false;
    bool samplesOnly = false;
    bool ignoreInput = false;
    bool limits = true;
    std::string samplesFolder;
    std::string apiKey;
    quenmark::test::RestConfig restConfig;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long* target = nullptr;
        if (arg == "--files") {
            files = true;
        } else if (arg == "--rest") {
            rest = true;
        } else if (arg == "--demo") {
            demo = true;
        } else if (arg == "--samples-only") {
            samplesOnly = true;
        } else if (arg == "--ignore-stdin") {
            ignoreInput = true;
        } else if (arg == "--no-limits") {
            limits = false;
        } else if (arg == "--limits") {
            restConfig.requestsPerSecond = 5;
            restConfig.loginRateLimit = true;
        } else if (arg == "--make-samples" && hasValue) {
            samplesFolder = argv[++i];
        } else if (arg == "--api-key" && hasValue) {
            apiKey = argv[++i];
        } else if (arg == "--user" && hasValue) {
            const std::string account = argv[++i];
            const auto colon = account.find(':');
            if (colon == std::string::npos || colon == 0)
                return Usage();
            quenmark::test::RestUser user;
            user.username = account.substr(0, colon);
            user.password = account.substr(colon + 1);
            user.user_id += static_cast<std::int64_t>(restConfig.users.size());
            restConfig.users.push_back(user);
        } else {
            if (arg == "--port")
                target = &port;
            else if (arg == "--results")
                target = &results;
            else if (arg == "--delay-ms")
                target = &delayMs;
            else if (arg == "--downloads")
                target = &downloads; // a day's downloads for each account
            else if (arg == "--lifetime")
                target = &lifetimeSeconds;
            else if (arg == "--anonymous-limit")
                target = &anonymousLimit;
            else if (arg == "--user-limit")
                target = &userLimit;
            if (target == nullptr || !hasValue || !Number(argv[++i], *target) || port > 65535)
                return Usage();
        }
    }
    // The demo prints its key for a shell to read: a plain word.
    if (demo && !apiKey.empty() && !ValidKey(apiKey)) {
        std::cerr << "quenmark-testservice: --api-key must be 8 to 128 letters, digits, - or _\n";
        return 2;
    }
    if (samplesOnly && samplesFolder.empty())
        return Usage();
    if (!samplesFolder.empty() && !demo)
        return Usage();
    const bool lifetimeGiven =
        std::find(argv + 1, argv + argc, std::string("--lifetime")) != argv + argc;
    if ((lifetimeGiven && lifetimeSeconds == 0) || lifetimeSeconds > 7 * 24 * 3600 ||
        anonymousLimit > 1000000 || userLimit > 1000000)
        return Usage();

    std::vector<std::string> samples;
    if (!samplesFolder.empty()) {
        try {
            samples = quenmark::test::WriteDemoSamples(samplesFolder);
        } catch (const std::exception& e) {
            std::cerr << "demo: cannot write the sample movie files: " << e.what() << "\n";
            return 1;
        }
        if (samplesOnly) {
            for (const auto& path : samples)
                std::cout << "SAMPLE " << path << "\n";
            return 0;
        }
    }

    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    // Ctrl+C stops us unless whoever started us chose to ignore it.
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    if (before.sa_handler != SIG_IGN)
        ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    quenmark::test::ServiceOptions options;
    options.port = static_cast<unsigned short>(port);
    if (lifetimeSeconds > 0)
        options.lifetime = std::chrono::seconds(lifetimeSeconds);
    else if (demo)
        options.lifetime = std::chrono::hours(4);
    if (demo) {
        options.log = Log;
        options.record = false;
    }
    std::optional<quenmark::test::LocalService> service;
    try {
        service.emplace(options);
    } catch (const std::exception& e) {
        std::cerr << "quenmark-testservice: cannot listen on 127.0.0.1:" << port << ": " << e.what()
                  << "\n";
        return 1;
    }
    quenmark::test::FakeConfig config;
    if (demo) {
        quenmark::test::DemoCatalogue catalogue = quenmark::test::MakeDemoCatalogue();
        const std::size_t count = catalogue.rest.size();
        // A subtitle's page is the demo's own, never the real site.
        const std::string pages =
            "http://127.0.0.1:" + std::to_string(service->Port()) + "/subtitles/";
        for (auto& s : catalogue.rest)
            s.url = pages + s.subtitle_id;
        for (auto& s : catalogue.xmlRpc)
            for (const auto& [name, value] : quenmark::test::SubtitleMembers(s, 0))
                if (name == "IDSubtitle")
                    s.Others.emplace_back("SubtitlesLink", pages + value);
        config.subtitles = std::move(catalogue.xmlRpc);
        service->Configure(config);
        quenmark::test::DemoAccounts accounts;
        if (!restConfig.users.empty()) {
            accounts.user = restConfig.users.front().username;
            accounts.password = restConfig.users.front().password;
        }
        accounts.anonymousLimit = static_cast<int>(anonymousLimit);
        accounts.userLimit = static_cast<int>(userLimit);
        service->ServeSessions(accounts);
        quenmark::test::RestUser user;
        user.username = accounts.user;
        user.password = accounts.password;
        user.user_id = std::stoll(accounts.userId);
        user.allowed_downloads = accounts.userLimit;
        restConfig.users = {user};
        restConfig.subtitles = std::move(catalogue.rest);
        restConfig.anonymousAllowedDownloads = accounts.anonymousLimit;
        restConfig.requestsPerSecond = limits ? 5 : 0;
        restConfig.loginRateLimit = limits;
        restConfig.apiKey = apiKey.empty() ? RandomKey() : apiKey;
        service->ConfigureRest(restConfig);
        Log("serving http://127.0.0.1:" + std::to_string(service->Port()) +
            "/xml-rpc and http://127.0.0.1:" + std::to_string(service->Port()) + "/api/v1 with " +
            std::to_string(count) + " subtitles");
    } else {
        if (files) {
            config.subtitles = quenmark::test::GeneratedSubtitles(results);
            for (auto& s : config.subtitles)
                s.FileBytes = "1\r\n00:00:01,000 --> 00:00:04,000\r\n" + s.MovieName + "\r\n";
        } else {
            config.generatedResults = results;
        }
        for (const char* method : {"LogIn", "NoOperation", "LogOut", "SearchSubtitles"})
            config.delay[method] = std::chrono::milliseconds(delayMs);
        service->Configure(config);
        if (rest) {
            restConfig.subtitles = quenmark::test::GeneratedRestSubtitles(results);
            restConfig.everything = true;
            if (!apiKey.empty())
                restConfig.apiKey = apiKey;
            for (const char* route :
                 {"/login", "/logout", "/infos/user", "/subtitles", "/download"})
                restConfig.delay[route] = std::chrono::milliseconds(delayMs);
            if (downloads > 0)
                for (auto& user : restConfig.users)
                    user.allowed_downloads = static_cast<int>(std::min(downloads, 100000UL));
            service->ConfigureRest(restConfig);
        }
    }
    std::cout << "PORT " << service->Port() << "\n";
    if (demo) {
        std::cout << "APIKEY " << restConfig.apiKey << "\n";
        for (const auto& path : samples)
            std::cout << "SAMPLE " << path << "\n";
    }
    std::cout << std::flush;

    const std::string reason = WaitForStop(options.lifetime, !ignoreInput, parent);
    if (demo)
        Log("stopping: " + reason);
    return 0;
}
