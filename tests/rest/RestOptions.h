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
// The service's limits with its second made short (RestConfig::second), and
// the client's rules to match: each window 50 ms longer than the service's,
// as the client's own rules keep it.
inline constexpr std::chrono::milliseconds kShortSecond{100};
inline BudgetRules ShortSecondRules() {
    return {{{150, 5}}, {{150, 1}, {6050, 10}, {360050, 30}}};
}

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
