#pragma once

#include "rest/RestClock.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quenmark::test {

// A clock that moves only when the client waits: a wait of a minute for the
// budget takes no time, and the time it would have taken is there to read.
// It starts at the wall clock's now, so bookings other processes wrote still
// read as recent.
class TestClock final : public RestClock {
public:
    TestClock()
        : now_(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count()) {}

    std::int64_t WallMs() override { return now_; }
    std::int64_t SteadyMs() override { return now_; }
    void Sleep(std::chrono::milliseconds duration) override {
        now_ += duration.count();
        slept_ += duration.count();
    }

    // How long the client has waited so far.
    std::chrono::milliseconds Slept() const { return std::chrono::milliseconds(slept_.load()); }

private:
    std::atomic<std::int64_t> now_;
    std::atomic<std::int64_t> slept_{0};
};

} // namespace quenmark::test
