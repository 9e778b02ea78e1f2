#pragma once

// Helpers shared by the tests that talk to the local test service.

#include "api/AntiFreeze.h"
#include "api/OpensubtitlesAPI.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace quenmark::test {

// Points every call at `endpoint` while the object lives.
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

// Installs a dispatch hook for the object's lifetime.
class ScopedHook {
public:
    explicit ScopedHook(std::function<void()> hook) {
        AntiFreeze::Instance().SetDispatchHook(std::move(hook));
    }
    ~ScopedHook() { AntiFreeze::Instance().SetDispatchHook(nullptr); }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;
};

inline std::string Post(const std::string& request) {
    std::string response = "stale";
    PostXmlRpcRequest(request, response);
    return response;
}

} // namespace quenmark::test
