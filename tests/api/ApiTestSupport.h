#pragma once

// Helpers shared by the tests that talk to the local test service.

#include "api/OpensubtitlesAPI.h"
#include "tests/service/ServiceTestSupport.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace quenmark::test {

inline std::string Post(const std::string& request) {
    std::string response = "stale";
    PostXmlRpcRequest(request, response);
    return response;
}

} // namespace quenmark::test
