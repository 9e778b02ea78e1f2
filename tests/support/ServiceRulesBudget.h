#pragma once

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace quenmark::test {

// The test harness relaxes every program's request budget. A case that
// checks the budget against a service that enforces the real limits gives
// its clients (this process and the programs it starts) a budget of their
// own with the service's rules instead, for its lifetime.
class ServiceRulesBudget {
public:
    ServiceRulesBudget() : env_("QUENMARK_BUDGET_FOLDER", folder_.Path().string()) {}
    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    TempDir folder_;
    ScopedEnv env_;
};

} // namespace quenmark::test
