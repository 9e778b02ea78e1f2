#pragma once

// What the tests that talk to the local test service share: scoped changes
// to process-wide state (each undone however the test ends), the dead
// endpoint, the recorded method names.

#include "service/AntiFreeze.h"
#include "tests/service/LocalService.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quenmark::test {

// An endpoint on loopback where nothing listens: connects are refused.
inline std::string DeadEndpoint() {
    return "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/xml-rpc";
}

// The XML-RPC face serving one film whose name carries a right-to-left
// override and a C1 control sequence ("Heat<RLO>evil<CSI>2J"), as a
// hostile service might send them. The name.
inline std::string ServeAFilmNamedWithControls(LocalService& service) {
    FakeConfig config;
    Subtitle s;
    s.MovieName = "Heat\xE2\x80\xAE"
                  "evil\xC2\x9B"
                  "2J";
    s.ISO639 = "en";
    config.subtitles = {s};
    service.Configure(config);
    return s.MovieName;
}

// The XML-RPC methods the service was called with, in order.
inline std::vector<std::string> Methods(const LocalService& service) {
    std::vector<std::string> methods;
    for (const auto& call : service.Calls())
        methods.push_back(call.method);
    return methods;
}

// A REST catalogue with the account anna and one English subtitle of Heat.
inline RestConfig AnnaAndHeat(const std::string& password = "s3cret") {
    RestConfig config;
    RestUser anna;
    anna.username = "anna";
    anna.password = password;
    config.users = {anna};
    RestSubtitle heat;
    heat.language = "en";
    heat.title = "Heat";
    heat.year = 1995;
    heat.imdb_id = 113277;
    heat.release = "Heat.1995.DVDRip";
    config.subtitles = {heat};
    return config;
}

// Points QUENMARK_ENDPOINT at `endpoint` while the object lives.
class ScopedEndpoint {
public:
    explicit ScopedEndpoint(const std::string& endpoint) {
        if (const char* old = std::getenv("QUENMARK_ENDPOINT"))
            previous_ = old;
        ::setenv("QUENMARK_ENDPOINT", endpoint.c_str(), 1);
    }
    ~ScopedEndpoint() {
        if (previous_)
            ::setenv("QUENMARK_ENDPOINT", previous_->c_str(), 1);
        else
            ::unsetenv("QUENMARK_ENDPOINT");
    }
    ScopedEndpoint(const ScopedEndpoint&) = delete;
    ScopedEndpoint& operator=(const ScopedEndpoint&) = delete;

private:
    std::optional<std::string> previous_;
};

// Installs a dispatch hook for the object's lifetime; every other
// anti-freeze setting changed meanwhile is put back too.
class ScopedHook {
public:
    explicit ScopedHook(std::function<void()> hook) { guard_->SetDispatchHook(std::move(hook)); }

private:
    ScopedAntiFreeze guard_;
};

} // namespace quenmark::test
