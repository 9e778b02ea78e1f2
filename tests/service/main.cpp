// quenmark-testservice: the local test service as a process, for benchmarks
// and demos that need one outside the test program.
//
//   quenmark-testservice [--port N] [--results N] [--delay-ms N] [--files]
//                        [--rest] [--api-key KEY] [--user NAME:PASSWORD]
//
// --results N: searches answer N generated subtitles (both faces).
// --files: the XML-RPC face's subtitles carry gzip and zip links it serves.
// --rest: the REST face (under /api/v1) answers every search with its whole
//   catalogue and accepts --api-key (default "quenmark-test-key"); --user
//   adds an account (20 downloads a day).
//
// Listens on 127.0.0.1 only, prints "PORT <n>" as its first line, and exits
// when its standard input closes, so it never outlives its parent.

#include "tests/service/LocalService.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

int Usage() {
    std::cerr << "usage: quenmark-testservice [--port N] [--results N] [--delay-ms N] [--files]\n"
                 "                            [--rest] [--api-key KEY] [--user NAME:PASSWORD]\n"
                 "                            [--limits] [--downloads N]\n";
    return 2;
}

bool Number(const char* text, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return *text != '\0' && *end == '\0';
}

} // namespace

int main(int argc, char** argv) {
    unsigned long port = 0;
    unsigned long results = 0;
    unsigned long delayMs = 0;
    unsigned long downloads = 0;
    bool files = false;
    bool rest = false;
    quenmark::test::RestConfig restConfig;
    for (int i = 1; i < argc; ++i) {
        unsigned long* target = nullptr;
        if (std::strcmp(argv[i], "--files") == 0) {
            files = true;
            continue;
        }
        if (std::strcmp(argv[i], "--rest") == 0) {
            rest = true;
            continue;
        }
        if (std::strcmp(argv[i], "--limits") == 0) {
            // The REST service's own limits: 5 requests a second, log-ins at
            // 1 a second, 10 a minute, 30 an hour; past them 429.
            restConfig.requestsPerSecond = 5;
            restConfig.loginRateLimit = true;
            continue;
        }
        if (std::strcmp(argv[i], "--api-key") == 0 && i + 1 < argc) {
            restConfig.apiKey = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--user") == 0 && i + 1 < argc) {
            const std::string account = argv[++i];
            const auto colon = account.find(':');
            if (colon == std::string::npos || colon == 0)
                return Usage();
            quenmark::test::RestUser user;
            user.username = account.substr(0, colon);
            user.password = account.substr(colon + 1);
            user.user_id += static_cast<std::int64_t>(restConfig.users.size());
            restConfig.users.push_back(user);
            continue;
        }
        if (std::strcmp(argv[i], "--port") == 0)
            target = &port;
        else if (std::strcmp(argv[i], "--results") == 0)
            target = &results;
        else if (std::strcmp(argv[i], "--delay-ms") == 0)
            target = &delayMs;
        else if (std::strcmp(argv[i], "--downloads") == 0)
            target = &downloads; // a day's downloads for each account
        if (target == nullptr || i + 1 >= argc || !Number(argv[++i], *target) || port > 65535)
            return Usage();
    }
    quenmark::test::ServiceOptions options;
    options.port = static_cast<unsigned short>(port);
    quenmark::test::LocalService service(options);
    quenmark::test::FakeConfig config;
    if (files) {
        config.subtitles = quenmark::test::GeneratedSubtitles(results);
        for (auto& s : config.subtitles)
            s.FileBytes = "1\r\n00:00:01,000 --> 00:00:04,000\r\n" + s.MovieName + "\r\n";
    } else {
        config.generatedResults = results;
    }
    for (const char* method : {"LogIn", "NoOperation", "LogOut", "SearchSubtitles"})
        config.delay[method] = std::chrono::milliseconds(delayMs);
    service.Configure(config);
    if (rest) {
        restConfig.subtitles = quenmark::test::GeneratedRestSubtitles(results);
        restConfig.everything = true;
        for (const char* route : {"/login", "/logout", "/infos/user", "/subtitles", "/download"})
            restConfig.delay[route] = std::chrono::milliseconds(delayMs);
        if (downloads > 0)
            for (auto& user : restConfig.users)
                user.allowed_downloads = static_cast<int>(std::min(downloads, 100000UL));
        service.ConfigureRest(restConfig);
    }
    std::cout << "PORT " << service.Port() << std::endl;

    // Serve until the parent closes our standard input (or dies), at most
    // for the service's lifetime cap.
    const auto deadline = std::chrono::steady_clock::now() + options.lifetime;
    char buffer[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return 0;
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            return 0;
    }
}
