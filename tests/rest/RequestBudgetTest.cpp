// The request budget: the slots it books from a table of states, and one
// budget shared by real processes through its file.
#include "rest/RequestBudget.h"

#include "tests/rest/TestClock.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quenmark {
namespace {

using Times = std::vector<std::int64_t>;
// Checks the request budget first as arithmetic, then as a file shared between processes. The
// arithmetic works on a BudgetState of wall-clock milliseconds: NextSlot finds a time that keeps
// the limits, Book records it, and the next NextSlot counts it, while Prune and BookUnseen correct
// the state for clock changes and for sends by other programs. The tables place their bookings
// around one fixed moment, so these tests need no real clock. Each window is held 50 ms longer
// than its nominal length, which gives the 1050, 60050 and 3600050 in the expected values.
constexpr std::int64_t T = 1'700'000'000'000; // some wall-clock moment, in ms

TEST(RequestBudget, NextSlotKeepsEveryLimit) {
    // The limits behind the rows are five requests a second, and one log-in a second, ten a minute
    // and thirty an hour. A slot is the oldest counted booking plus its window: T - 900 + 1050 is
    // T + 150. It is also no earlier than a booking already ahead, which is why one request at T +
    // 300 moves the next there although the second has room.
    const struct {
        const char* name;
        Times requests;
        Times logIns;
        std::int64_t now;
        bool logIn;
        std::int64_t expected;
    } cases[] = {
        {"nothing booked", {}, {}, T, false, T},
        {"four in the second", {T - 900, T - 800, T - 700, T - 600}, {}, T, false, T},
        {"five in the second: after the oldest leaves",
         {T - 900, T - 800, T - 700, T - 600, T - 500},
         {},
         T,
         false,
         T - 900 + 1050},
        {"five, the oldest gone", {T - 1100, T - 800, T - 700, T - 600, T - 500}, {}, T, false, T},
        {"a burst of seven", {T, T, T, T, T, T + 1050, T + 1050}, {}, T, false, T + 1050},
        {"first come first served", {T + 300}, {}, T, false, T + 300},
        {"a log-in within the second", {T - 400}, {T - 400}, T, true, T - 400 + 1050},
        {"a request after a log-in", {T - 400}, {T - 400}, T, false, T},
        {"ten log-ins in the minute",
         {},
         {T - 59000, T - 50000, T - 40000, T - 30000, T - 20000, T - 10000, T - 8000, T - 6000,
          T - 4000, T - 2000},
         T,
         true,
         T - 59000 + 60050},
        {"thirty log-ins in the hour",
         {},
         [] {
             // The last of the thirty lies at T - 600'000, outside the minute and the second, so
             // the hour limit alone decides: the slot is T + 100'050.
             Times t;
             for (int k = 0; k < 30; ++k)
                 t.push_back(T - 3'500'000 + k * 100'000);
             return t;
         }(),
         T,
         true,
         T - 3'500'000 + 3'600'050},
        {"a full second then the minute",
         {T - 100, T - 100, T - 100, T - 100, T - 100},
         {T - 58000, T - 50000, T - 40000, T - 30000, T - 20000, T - 10000, T - 8000, T - 6000,
          T - 4000, T - 3000},
         T,
         true,
         T - 58000 + 60050},
    };
    for (const auto& c : cases) {
        const BudgetState state{c.requests, c.logIns};
        // Where several limits apply, the latest time wins. In the last row the full second frees
        // up at T + 950, but the ten log-ins of the minute hold until T - 58000 + 60050, which is
        // T + 2050.
        EXPECT_EQ(NextSlot(state, c.now, c.logIn), c.expected) << c.name;
    }
}

TEST(RequestBudget, BookingsFillTheSecondsInTurn) {
    BudgetState state;
    Times slots;
    for (int k = 0; k < 12; ++k) {
        // `now` stays at T throughout, so what moves the slots is the bookings alone: five at T,
        // five at T + 1050 and the last two at T + 2100.
        const std::int64_t slot = NextSlot(state, T, false);
        Book(state, slot, false, T);
        slots.push_back(slot);
    }
    EXPECT_EQ(slots, (Times{T, T, T, T, T, T + 1050, T + 1050, T + 1050, T + 1050, T + 1050,
                            T + 2100, T + 2100}));
}

// An answer's limit less its remaining count is what the service has seen spent, and BookUnseen
// books what our own recent sends don't explain. With 5 and 1 that is 4 spent; one was ours, so 3
// are added. A remaining count above the limit must add nothing, although 5 - 9 would wrap around
// in unsigned arithmetic.
TEST(RequestBudget, AnswersBookWhatOthersSpent) {
    const struct {
        const char* name;
        Times requests;
        std::size_t limit;
        std::size_t remaining;
        std::size_t booked; // afterwards, within the last second
    } cases[] = {
        {"our own sends explain it", {T - 200, T - 100}, 5, 3, 2},
        {"another program spent three", {T - 200}, 5, 1, 4},
        {"a 429: nothing left", {T - 200}, 5, 0, 5},
        {"old sends do not count", {T - 5000}, 5, 2, 3},
        {"more left than the limit", {}, 5, 9, 0},
    };
    for (const auto& c : cases) {
        BudgetState state{c.requests, {}};
        BookUnseen(state, T, c.limit, c.remaining);
        const auto recent = std::count_if(state.requests.begin(), state.requests.end(),
                                          [](std::int64_t at) { return at > T - 1050; });
        EXPECT_EQ(static_cast<std::size_t>(recent), c.booked) << c.name;
        if (c.remaining == 0) {
            // With the second full, the next send waits for the oldest booking in it, our own at T
            // - 200, and so gets T + 850. The added bookings must not be dated before it.
            EXPECT_EQ(NextSlot(state, T, false), T - 200 + 1050) << c.name;
        }
    }
}

TEST(RequestBudget, TheFileTextReadsBackAndIgnoresGarbage) {
    const BudgetState state{{T, T + 5}, {T - 7}};
    const BudgetState back = ParseBudget(BudgetText(state));
    EXPECT_EQ(back.requests, state.requests);
    EXPECT_EQ(back.logIns, state.logIns);
    // Bad lines are skipped one by one and the good one is kept, unlike the rules file, which is
    // refused whole. Refused here are trailing characters, an unknown kind, a missing number, a
    // negative one, a doubled space and numbers too large for 64 bits. 9000000000000000000 does
    // fit in an int64 and is still dropped.
    const BudgetState garbage =
        ParseBudget("r 12x\nq 5\nr\nl 99999999999999999999999\n\nr 7\nr -5\n"
                    "r 1849674407370955161600\nr 9000000000000000000\nr  8\n");
    EXPECT_EQ(garbage.requests, Times{7});
    EXPECT_TRUE(garbage.logIns.empty());
}

// What a booking ahead of now needs: the bookings before it must have made
// NextSlot give it. Anything else came from a clock now set back, or from
// nowhere, and would hold every send behind it.
TEST(RequestBudget, PruneKeepsOnlyBookingsAClockCouldHaveMade) {
    // T + 950 stays because five sends at T - 100 push the next to exactly that time. T + 61'050
    // goes because the five bookings it queues behind have nothing before them to justify their
    // own place. The eleventh log-in stays at T + 2'000, which is no later than the T + 2'050 its
    // minute allows. A log-in ahead also needs its entry among the requests, because a log-in is
    // booked in both lists.
    const struct {
        const char* name;
        Times requests;
        Times logIns;
        Times keptRequests;
        Times keptLogIns;
    } cases[] = {
        {"the past stays", {T - 900, T - 10}, {T - 3'000'000}, {T - 900, T - 10}, {T - 3'000'000}},
        {"what no window counts goes", {T - 2000, T - 10}, {T - 3'700'000}, {T - 10}, {}},
        {"one request ahead, nothing before it", {T + 500}, {}, {}, {}},
        {"a request ten minutes ahead", {T - 10, T + 600'000}, {}, {T - 10}, {}},
        {"a full second queues the next",
         {T - 100, T - 100, T - 100, T - 100, T - 100, T + 950},
         {},
         {T - 100, T - 100, T - 100, T - 100, T - 100, T + 950},
         {}},
        {"a queue behind a booking from nowhere",
         {T + 60'000, T + 60'000, T + 60'000, T + 60'000, T + 60'000, T + 61'050},
         {},
         {},
         {}},
        {"a log-in queued behind the last one",
         {T - 400, T + 650},
         {T - 400, T + 650},
         {T - 400, T + 650},
         {T - 400, T + 650}},
        {"the eleventh log-in of the minute",
         {T + 2'000},
         {T - 58'000, T - 50'000, T - 40'000, T - 30'000, T - 20'000, T - 10'000, T - 8'000,
          T - 6'000, T - 4'000, T - 2'000, T + 2'000},
         {T + 2'000},
         {T - 58'000, T - 50'000, T - 40'000, T - 30'000, T - 20'000, T - 10'000, T - 8'000,
          T - 6'000, T - 4'000, T - 2'000, T + 2'000}},
        {"a log-in an hour ahead", {T + 3'600'000}, {T + 3'600'000}, {}, {}},
        {"a log-in ahead without its request", {}, {T + 650}, {}, {}},
    };
    for (const auto& c : cases) {
        BudgetState state{c.requests, c.logIns};
        Prune(state, T);
        EXPECT_EQ(state.requests, c.keptRequests) << c.name;
        EXPECT_EQ(state.logIns, c.keptLogIns) << c.name;
    }
}

TEST(RequestBudget, TheFolderIsTheUsersOwn) {
    test::TempDir dir;
    const auto runtime = dir.Path() / "run";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv below may invalidate the pointer from getenv. The value is put
    // back at the end, since the environment belongs to the whole test process.
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const auto folder = RequestBudget::DefaultFolder();
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, runtime / "quenmark");
    struct stat info {};
    // The test made only "run", so the folder existing here shows that DefaultFolder creates it,
    // closed to group and others.
    ASSERT_EQ(::stat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A folder others may write to is not used: the budget stays in the process.
    const auto open = dir.Path() / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // A separate chmod, because mkdir's mode is cut down by the umask: with 022, 0777 would become
    // 0755.
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    EXPECT_TRUE(RequestBudget(open).File().empty());
    EXPECT_EQ(RequestBudget(runtime / "quenmark").File(), runtime / "quenmark" / "request-budget");
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(RequestBudget, RulesAreReadWholeOrNotAtAll) {
    // Each line is a kind, a window in milliseconds and a count. Blank lines between rules are
    // allowed, and the order of the lines is kept, so the one-second log-in rule ends up at index
    // 1.
    const auto rules = ParseBudgetRules("r 1000 5\nl 60000 10\n\nl 1000 1\n");
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->requests.size(), 1u);
    EXPECT_EQ(rules->requests[0].windowMs, 1000);
    EXPECT_EQ(rules->requests[0].count, 5u);
    ASSERT_EQ(rules->logIns.size(), 2u);
    EXPECT_EQ(rules->logIns[1].windowMs, 1000);
    // A damaged file never lifts a limit: any bad line, and the service's rules hold.
    for (const char* bad : {"", "\n", "r 1000\n", "r 1000 5 extra\n", "x 1000 5\n", "r -1 5\n",
                            "r 1000 0\n", "r 1000 5\nl sixty 10\n", "r 99999999999999999999 5\n"})
        EXPECT_FALSE(ParseBudgetRules(bad)) << bad;
}

TEST(RequestBudget, TheEnvironmentNamesTheFolderAndItsRules) {
    test::TempDir dir;
    {
        const test::ScopedEnv env("QUENMARK_BUDGET_FOLDER", dir.Path().string());
        const BudgetPlace place = BudgetPlaceFromEnvironment();
        EXPECT_EQ(place.folder, dir.Path());
        EXPECT_EQ(place.rules.logIns.size(), BudgetRules().logIns.size());
        // A thousand sends per millisecond in practice lifts the limits. The single log-in rule
        // also tells this file apart from the built-in rules by its size.
        dir.Write("rules", "r 1 1000\nl 1 1000\n");
        const BudgetPlace relaxed = BudgetPlaceFromEnvironment();
        ASSERT_EQ(relaxed.rules.logIns.size(), 1u);
        EXPECT_EQ(relaxed.rules.logIns[0].count, 1000u);
        // The first line is good by itself, so a reader that kept what it could would again return
        // one log-in rule here.
        dir.Write("rules", "l 1 1000\nnonsense\n");
        EXPECT_EQ(BudgetPlaceFromEnvironment().rules.logIns.size(), BudgetRules().logIns.size());
    }
    // Only an absolute path names a folder.
    const test::ScopedEnv relative("QUENMARK_BUDGET_FOLDER", "budget");
    EXPECT_TRUE(BudgetPlaceFromEnvironment().folder.empty());
}

// Eleven log-ins book by the budget's clock: the tenth a minute allows
// is the last within the minute, the eleventh waits for its end.
TEST(RequestBudget, SlotsFollowTheBudgetsClock) {
    test::TempDir dir;
    const auto clock = std::make_shared<test::TestClock>();
    RequestBudget budget(dir.Path(), {}, clock);
    std::int64_t last = 0;
    for (int k = 0; k < 11; ++k) {
        const auto slot = budget.Reserve(true, std::chrono::minutes(2));
        ASSERT_TRUE(slot) << k;
        last =
            std::chrono::duration_cast<std::chrono::milliseconds>(slot->time_since_epoch()).count();
        // Moves the clock on to the slot just booked, as a sender would wait for it. The eleventh
        // is booked but not waited for, so the clock stays at the tenth slot.
        if (k < 10)
            clock->Sleep(std::chrono::milliseconds(last - clock->WallMs()));
    }
    // The wall time less the time slept is where the clock started. The tenth slot lies about 9 ×
    // 1050 = 9450 ms after that and the eleventh at 60050 ms, so a further log-in can't fit within
    // one second.
    EXPECT_GE(last - (clock->WallMs() - clock->Slept().count()), 60'000);
    // Past the longest wait nothing is booked.
    EXPECT_FALSE(budget.Reserve(true, std::chrono::seconds(1)));
}

// Four processes book 8 requests each, all at once: together they keep five
// a second, and no two get the same place in the queue beyond the limit.
TEST(RequestBudget, ProcessesShareOneBudget) {
    test::TempDir dir;
    constexpr int kProcesses = 4;
    constexpr int kEach = 8;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Made after the fork, so each child has a budget object of its own and shares nothing
            // but the folder with the others.
            RequestBudget budget(dir.Path());
            std::ofstream out(dir.Path() / ("slots-" + std::to_string(p)));
            for (int k = 0; k < kEach; ++k) {
                const auto slot = budget.Reserve(k == 0, std::chrono::seconds(30));
                // A refused booking is written as -1, which sorts to the front and is caught by
                // the check that the earliest slot is above 0.
                out << (k == 0 ? "l " : "r ")
                    << (slot ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                   slot->time_since_epoch())
                                   .count()
                             : -1)
                    << '\n';
            }
            // Closed before the stream is tested, so that a failed last write also shows in the
            // exit status. _Exit then runs no destructors or exit handlers, which keeps the child
            // from tearing down its copies of the parent's objects, `dir` among them.
            out.close();
            std::_Exit(out ? 0 : 1);
        }
        children.push_back(child);
    }
    // All children must have ended before their files are read, or a list could still be
    // incomplete.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Times all, logIns;
    for (int p = 0; p < kProcesses; ++p) {
        std::ifstream in(dir.Path() / ("slots-" + std::to_string(p)));
        std::string kind;
        for (std::int64_t at = 0; in >> kind >> at;) {
            all.push_back(at);
            if (kind == "l")
                logIns.push_back(at);
        }
    }
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kProcesses * kEach));
    std::sort(all.begin(), all.end());
    EXPECT_GT(all.front(), 0);
    // In sorted order, a send and the fifth one before it span six sends. Keeping each such pair
    // 1050 ms apart means that no window of that length holds more than five, whichever process
    // booked them.
    for (std::size_t k = 5; k < all.size(); ++k)
        EXPECT_GE(all[k] - all[k - 5], 1050) << "six sends within a second at " << k;
    // 32 requests at five a second: the last goes six seconds after the first.
    EXPECT_GE(all.back() - all.front(), 6 * 1050);
    // Send 32 falls into the seventh group of five, six windows after the first, or 6300 ms. The
    // upper bound shows that the processes fill the slots without large gaps, with 4 s to spare
    // for slow starts.
    EXPECT_LT(all.back() - all.front(), 6 * 1050 + 4000);
    // And the log-ins, one a second.
    std::sort(logIns.begin(), logIns.end());
    // Each process logs in once, as its first booking, so four log-ins compete for the
    // one-a-second limit.
    ASSERT_EQ(logIns.size(), static_cast<std::size_t>(kProcesses));
    for (std::size_t k = 1; k < logIns.size(); ++k)
        EXPECT_GE(logIns[k] - logIns[k - 1], 1050);
    struct stat info {};
    ASSERT_EQ(::stat((dir.Path() / "request-budget").c_str(), &info), 0);
    // The shared file is readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
} // namespace quenmark
