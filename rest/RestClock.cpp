/*
 * Implements RestClock on the standard library's clocks and hands out one shared instance.
 */
#include "rest/RestClock.h"

#include <thread>

namespace quenmark {

namespace {

class SystemClock final : public RestClock {
public:
    std::int64_t WallMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // Only differences between two readings mean anything, as the steady clock's epoch is
    // unspecified.
    std::int64_t SteadyMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

} // namespace

std::shared_ptr<RestClock> SystemRestClock() {
    // Made on the first call, which is thread-safe for a local static.
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace quenmark
