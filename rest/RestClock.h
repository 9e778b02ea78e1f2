#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace quenmark {

// The REST client's time: the wall clock the request budget books by (it is
// shared with other processes, so it must be the wall clock) and the waits
// for the budget, a Retry-After or an unavailable service. A test clock moves
// on when asked to wait, so no test sleeps through a real budget.
class RestClock {
public:
    virtual ~RestClock() = default;
    // Milliseconds since the epoch.
    virtual std::int64_t WallMs() = 0;
    // Milliseconds of a clock that never steps back (waits are measured by it).
    virtual std::int64_t SteadyMs() = 0;
    // Lets `duration` pass.
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The system's clocks and a real sleep.
std::shared_ptr<RestClock> SystemRestClock();

} // namespace quenmark
