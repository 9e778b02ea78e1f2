#pragma once

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <string>

namespace quenmark::test {

// The test harness relaxes every program's request budget. A case that
// checks the budget against a service that enforces the real limits gives
// its clients (this process and the programs it starts) a budget of their
// own with the service's rules instead, for its lifetime.
class ServiceRulesBudget {
public:
    ServiceRulesBudget() : env_("QUENMARK_BUDGET_FOLDER", folder_.Path().string()) {}
    // The service's rules with its second lasting `second` (a test service
    // with the same RestConfig::second), each window kept 50 ms longer than
    // the service's as the client's own rules keep it.
    explicit ServiceRulesBudget(std::chrono::milliseconds second) : ServiceRulesBudget() {
        const auto window = [&](long long seconds) {
            return std::to_string(seconds * second.count() + 50);
        };
        folder_.Write("rules", "r " + window(1) + " 5\nl " + window(1) + " 1\nl " + window(60) +
                                   " 10\nl " + window(3600) + " 30\n");
    }
    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    TempDir folder_;
    ScopedEnv env_;
};

} // namespace quenmark::test
