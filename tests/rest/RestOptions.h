#pragma once

#include "platform/Version.h"
#include "rest/RestService.h"
#include "tests/service/LocalService.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <string>

namespace quenmark::test {

// A REST client of the local test service with a request budget of its own
// in `budget`, and a short wait when the service says it is unavailable.
inline RestServiceOptions BudgetedOptions(const LocalService& service, const TempDir& budget) {
    RestServiceOptions options;
    options.endpoint = service.RestEndpoint();
    options.apiKey = "quenmark-test-key";
    options.userAgent = std::string("Quenmark v") + kVersion;
    options.unavailableWait = std::chrono::milliseconds(50);
    options.budgetFolder = budget.Path();
    return options;
}

} // namespace quenmark::test
