#pragma once

#include <cstdlib>
#include <string>

namespace quenmark::test {

// Points the service calls at `endpoint` for its lifetime.
class EndpointScope {
public:
    explicit EndpointScope(const std::string& endpoint) {
        ::setenv("QUENMARK_ENDPOINT", endpoint.c_str(), 1);
    }
    ~EndpointScope() { ::unsetenv("QUENMARK_ENDPOINT"); }
    EndpointScope(const EndpointScope&) = delete;
    EndpointScope& operator=(const EndpointScope&) = delete;
};

} // namespace quenmark::test
