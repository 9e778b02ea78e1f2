#pragma once

// The service's rate limits, shared by every Quenmark process of the user.
//
// The service counts per address, not per program: the window and a script
// of terminal commands spend the same five requests a second and the same
// log-ins (one a second, ten a minute, thirty an hour). So the times of the
// recent sends live in one small state file, read and written under an
// exclusive lock (flock) by every process:
//   $XDG_RUNTIME_DIR/quenmark/request-budget
// or, without a usable XDG_RUNTIME_DIR, a folder of our own (made with mode
// 0700; used only when it is the user's, not a link, and no one else can
// write to it) under the temp folder: quenmark-<uid>. When no folder can be
// used the budget is kept in the process alone.
//
// Contract:
//  - Reserve() books the earliest moment at which one more send keeps every
//    limit, counting the sends every process booked, and returns it; the
//    caller waits until then (the lock is not held while it waits). Bookings
//    are first come, first served: never earlier than the last one booked.
//  - A log-in counts as a request and as a log-in.
//  - Observe() takes what an answer said of the service's own count
//    (X-RateLimit-Remaining-Second, else RateLimit-Remaining, out of the
//    limit): sends the service saw that no booking explains (another
//    program on the same address) are booked at once, so the next sends
//    wait. A 429 reads as nothing remaining.
//  - Times are wall-clock milliseconds (RestClock::WallMs). Whenever the bookings are read,
//    those no process could have been given by now are dropped: a booking
//    later than the slot the bookings before it leave (a clock that stepped
//    back since, a damaged file). So no wait is ever longer than the
//    service's own windows make it.

#include "rest/RestClock.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark {

// One limit: at most `count` sends within any `window`.
struct RateWindow {
    std::int64_t windowMs = 0;
    std::size_t count = 0;
};

// The service's limits, each window a little longer than the service's, as
// it counts arrivals and we count sends.
struct BudgetRules {
    std::vector<RateWindow> requests = {{1050, 5}};
    std::vector<RateWindow> logIns = {{1050, 1}, {60050, 10}, {3600050, 30}};
};

// The booked sends, oldest first.
struct BudgetState {
    std::vector<std::int64_t> requests;
    std::vector<std::int64_t> logIns;
};

// The earliest moment, not before `now` nor before the last booking, at
// which one more send (a log-in when `logIn`) keeps every limit.
std::int64_t NextSlot(const BudgetState& state, std::int64_t now, bool logIn,
                      const BudgetRules& rules = {});
// Books a send at `at`, and forgets what no window can count any more.
void Book(BudgetState& state, std::int64_t at, bool logIn, std::int64_t now,
          const BudgetRules& rules = {});
// Drops what no window can count any more, and the bookings that NextSlot,
// from the bookings before them, would not have given by `now`.
void Prune(BudgetState& state, std::int64_t now, const BudgetRules& rules = {});
// Books at `now` the sends the service counted (`limit` - `remaining` in its
// first request window, `limit` at most that window's count) that the state
// does not hold.
void BookUnseen(BudgetState& state, std::int64_t now, std::size_t limit, std::size_t remaining,
                const BudgetRules& rules = {});

std::string BudgetText(const BudgetState& state);
BudgetState ParseBudget(std::string_view text);

// Rules as text: one line per window, "r <ms> <count>" for requests and
// "l <ms> <count>" for log-ins. nullopt when any line is unreadable or there
// is none, so a damaged file never lifts a limit by accident.
std::optional<BudgetRules> ParseBudgetRules(std::string_view text);

// Where a budget lives and what it allows. QUENMARK_BUDGET_FOLDER, when set
// to an absolute path, names the folder, and a "rules" file in it (a plain
// file of ours, ParseBudgetRules) replaces the service's rules: test
// harnesses give each test program a folder of its own with relaxed rules.
// Without it: the default folder and the service's rules.
struct BudgetPlace {
    std::filesystem::path folder; // empty: RequestBudget's default folder
    BudgetRules rules;
};
BudgetPlace BudgetPlaceFromEnvironment();

class RequestBudget {
public:
    // `folder`: where the state file goes; empty: the default folder.
    // `clock`: null for the system's.
    explicit RequestBudget(std::filesystem::path folder = {}, BudgetRules rules = {},
                           std::shared_ptr<RestClock> clock = nullptr);

    // The moment to send one request at (wall clock); nullopt, and nothing
    // booked, when that is more than `longest` away.
    std::optional<std::chrono::system_clock::time_point> Reserve(bool logIn,
                                                                 std::chrono::milliseconds longest);
    // What an answer's rate-limit headers said.
    void Observe(std::size_t limit, std::size_t remaining);

    // The state file, or empty when the budget stays in this process.
    const std::filesystem::path& File() const { return file_; }

    // $XDG_RUNTIME_DIR/quenmark, else <temp>/quenmark-<uid>; created (0700)
    // and checked; nullopt when neither can be used.
    static std::optional<std::filesystem::path> DefaultFolder();

private:
    template <typename Change> void Update(Change change);

    BudgetRules rules_;
    std::shared_ptr<RestClock> clock_;
    std::filesystem::path file_;
    BudgetState local_; // when there is no file
};

} // namespace quenmark
