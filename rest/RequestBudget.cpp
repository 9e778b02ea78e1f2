/*
 * Works out when the next send fits the rate limits from two lists of booked times. The free
 * functions that search, book and prune touch only a BudgetState and take the time as an argument;
 * RequestBudget adds the clock, the file and the lock. Reserve and Observe hand a small change to
 * Update, which reads the text, prunes it, applies the change and writes it back under one lock.
 * Both lists must stay sorted, because the slot search relies on binary search and on the last
 * element being the latest.
 */
#include "rest/RequestBudget.h"

#include "platform/AtomicSave.h"
#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace quenmark {

namespace {

constexpr std::string_view kFileName = "request-budget";
// About the year 6400: past any clock, far below overflow.
constexpr std::int64_t kLatestMs = std::int64_t{1} << 47;

// Gives 0 when there are no windows, and Forget then drops everything up to now.
std::int64_t MaxWindow(const std::vector<RateWindow>& windows) {
    std::int64_t widest = 0;
    for (const auto& w : windows)
        widest = std::max(widest, w.windowMs);
    return widest;
}

// Moves `t` forward until every window holds fewer than its count of the
// bookings (sorted, none after `t`).
std::int64_t Fit(const std::vector<std::int64_t>& booked, std::int64_t t,
                 const std::vector<RateWindow>& windows) {
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& w : windows) {
            // A count of 0 sets no limit here; without this skip the code below would read the
            // element at end().
            if (w.count == 0)
                continue;
            // A booking exactly windowMs old is already outside, the same edge Forget uses.
            const auto first = std::upper_bound(booked.begin(), booked.end(), t - w.windowMs);
            const auto inside = static_cast<std::size_t>(booked.end() - first);
            if (inside < w.count)
                continue;
            // Once the oldest of the last `count` bookings leaves the window.
            const std::int64_t next =
                *(booked.end() - static_cast<std::ptrdiff_t>(w.count)) + w.windowMs;
            // With {1050, 5} and five bookings at 0, t = 0 finds five inside and moves to 0 +
            // 1050; at 1050 none of them is inside any more.
            if (next > t) {
                t = next;
                moved = true;
            }
        }
    }
    return t;
}

void Forget(std::vector<std::int64_t>& booked, std::int64_t now, std::int64_t window) {
    std::erase_if(booked, [&](std::int64_t at) { return at <= now - window; });
}

// Goes in after equal times, so duplicates are kept: two sends booked for the same millisecond
// count as two.
void Insert(std::vector<std::int64_t>& booked, std::int64_t at) {
    booked.insert(std::upper_bound(booked.begin(), booked.end(), at), at);
}

// A folder of this user's that no one else can write to: made (0700) if
// missing, and refused when it is a link, someone else's, or open to others.
bool OwnFolder(const std::filesystem::path& folder) {
    // An existing folder is no failure yet, as the checks below decide on it. Missing parents are
    // not made, so the call then fails.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat looks at a link itself, which S_ISDIR then refuses; 022 is the write bits of group and
    // others.
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

} // namespace

// With the default rules, one log-in booked at 1000 and now = 1500, a plain request gets 1500 at
// once, while another log-in gets 1000 + 1050 = 2050.
std::int64_t NextSlot(const BudgetState& state, std::int64_t now, bool logIn,
                      const BudgetRules& rules) {
    std::int64_t t = now;
    // Looking at the requests alone is enough, since Book puts a log-in into both lists.
    if (!state.requests.empty())
        t = std::max(t, state.requests.back());
    // A move made for the log-in limits is checked against the request limits again; t only grows,
    // and the loop ends when a whole round leaves it unchanged.
    for (;;) {
        const std::int64_t before = t;
        t = Fit(state.requests, t, rules.requests);
        if (logIn)
            t = Fit(state.logIns, t, rules.logIns);
        if (t == before)
            return t;
    }
}

void Book(BudgetState& state, std::int64_t at, bool logIn, std::int64_t now,
          const BudgetRules& rules) {
    Insert(state.requests, at);
    if (logIn)
        Insert(state.logIns, at);
    // The lists age separately: by default a log-in's request entry goes after 1050 ms, while its
    // log-in entry stays for the hour-long window.
    Forget(state.requests, now, MaxWindow(rules.requests));
    Forget(state.logIns, now, MaxWindow(rules.logIns));
}

// Rebuilds the state in time order, so that a coming booking is judged only against those already
// kept. With five requests at now = 1000, a sixth at 2050 stays, as NextSlot gives 2050, but one
// at 9000 is dropped.
void Prune(BudgetState& state, std::int64_t now, const BudgetRules& rules) {
    Forget(state.requests, now, MaxWindow(rules.requests));
    Forget(state.logIns, now, MaxWindow(rules.logIns));
    // What is not ahead of now needs no reason; what is ahead was booked as
    // a slot, and a log-in as a request too, in time order.
    BudgetState kept;
    std::vector<std::int64_t> aheadLogIns;
    // Past log-ins are kept at once, before the walk, because they limit the coming ones; those
    // ahead wait until their request is judged.
    for (const auto at : state.logIns)
        (at <= now ? kept.logIns : aheadLogIns).push_back(at);
    auto nextLogIn = aheadLogIns.begin();
    for (const auto at : state.requests) {
        if (at <= now) {
            kept.requests.push_back(at);
            continue;
        }
        // A coming log-in without a request at the same time is passed over here and so dropped.
        while (nextLogIn != aheadLogIns.end() && *nextLogIn < at)
            ++nextLogIn;
        const bool logIn = nextLogIn != aheadLogIns.end() && *nextLogIn == at;
        // Moving on uses up the log-in, so another request at the same time counts as a plain one.
        if (logIn)
            ++nextLogIn;
        if (at > NextSlot(kept, now, logIn, rules))
            continue;
        kept.requests.push_back(at);
        if (logIn)
            kept.logIns.push_back(at);
    }
    state = std::move(kept);
}

void BookUnseen(BudgetState& state, std::int64_t now, std::size_t limit, std::size_t remaining,
                const BudgetRules& rules) {
    // front() below needs at least one window.
    if (rules.requests.empty())
        return;
    // The service's own limit bounds what its headers can make us book.
    limit = std::min(limit, rules.requests.front().count);
    // Also keeps limit - remaining, an unsigned subtraction, from wrapping round.
    if (remaining >= limit)
        return;
    const std::int64_t window = rules.requests.front().windowMs;
    // Bookings ahead of now are left out: they are not sent yet, so the service cannot have
    // counted them.
    const auto counted = static_cast<std::size_t>(
        std::count_if(state.requests.begin(), state.requests.end(),
                      [&](std::int64_t at) { return at > now - window && at <= now; }));
    // With limit 5, remaining 2 and one booking in the window, the service saw three sends, so two
    // more are booked at now.
    for (std::size_t k = counted; k < limit - remaining; ++k)
        Insert(state.requests, now);
    Forget(state.requests, now, MaxWindow(rules.requests));
}

// A log-in at 1000 comes out as both "r 1000" and "l 1000"; ParseBudget reads the two lists back
// separately.
std::string BudgetText(const BudgetState& state) {
    std::string text;
    for (const auto at : state.requests)
        text += "r " + std::to_string(at) + '\n';
    for (const auto at : state.logIns)
        text += "l " + std::to_string(at) + '\n';
    return text;
}

// Skips a line it cannot read and goes on with the rest. The order of lines does not matter, as
// Insert sorts them.
BudgetState ParseBudget(std::string_view text) {
    BudgetState state;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.size() < 3 || line[1] != ' ' || (line[0] != 'r' && line[0] != 'l'))
            continue;
        const std::string_view digits = line.substr(2);
        std::int64_t at = 0;
        const char* last = digits.data() + digits.size();
        // Stopping before the end, as on "12x", rejects the line; from_chars takes a minus sign,
        // hence the test for one below.
        const auto read = std::from_chars(digits.data(), last, at);
        // Past kLatestMs no clock reads it, and sums with it could overflow.
        if (read.ec == std::errc() && read.ptr == last && digits[0] != '-' && at <= kLatestMs)
            Insert(line[0] == 'r' ? state.requests : state.logIns, at);
    }
    return state;
}

std::optional<BudgetRules> ParseBudgetRules(std::string_view text) {
    BudgetRules rules;
    // A new BudgetRules already holds the service's windows; without clearing, the text's windows
    // would be added to them. Text with only "r" lines leaves log-ins with no windows of their
    // own.
    rules.requests.clear();
    rules.logIns.clear();
    std::istringstream lines{std::string(text)};
    std::string kind;
    long long windowMs = 0;
    long long count = 0;
    bool any = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        std::istringstream fields(line);
        // Reading into rest succeeds only when a fourth field is there, which makes the whole text
        // unreadable.
        std::string rest;
        if (!(fields >> kind >> windowMs >> count) || (fields >> rest) ||
            (kind != "r" && kind != "l") || windowMs <= 0 || count <= 0 || windowMs > kLatestMs)
            return std::nullopt;
        (kind == "r" ? rules.requests : rules.logIns)
            .push_back({windowMs, static_cast<std::size_t>(count)});
        any = true;
    }
    if (!any)
        return std::nullopt;
    return rules;
}

BudgetPlace BudgetPlaceFromEnvironment() {
    BudgetPlace place;
    const char* named = std::getenv("QUENMARK_BUDGET_FOLDER");
    if (named == nullptr || *named != '/')
        return place;
    // The folder stays set even when the rules file is missing or refused; the service's rules
    // then apply in it.
    place.folder = named;
    const auto file = place.folder / "rules";
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_size > 4096)
        return place;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (const auto rules = ParseBudgetRules(text.str()))
        place.rules = *rules;
    return place;
}

RequestBudget::RequestBudget(std::filesystem::path folder, BudgetRules rules,
                             std::shared_ptr<RestClock> clock)
    : rules_(std::move(rules)), clock_(clock ? std::move(clock) : SystemRestClock()) {
    if (folder.empty()) {
        if (const auto dflt = DefaultFolder())
            folder = *dflt;
    } else if (!OwnFolder(folder)) {
        // A named folder that is refused does not lead to the default one: file_ stays empty and
        // Update works on local_.
        folder.clear();
    }
    if (!folder.empty())
        file_ = folder / kFileName;
}

std::optional<std::filesystem::path> RequestBudget::DefaultFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        const std::filesystem::path folder = std::filesystem::path(runtime) / "quenmark";
        if (OwnFolder(folder))
            return folder;
    }
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path(error);
    if (error)
        return std::nullopt;
    // The user id in the name gives users who share the temp folder separate ones.
    const auto folder = temp / ("quenmark-" + std::to_string(::geteuid()));
    if (OwnFolder(folder))
        return folder;
    return std::nullopt;
}

// Holds the lock from before the read until after the rewrite, so two processes cannot both book
// the last free place.
template <typename Change> void RequestBudget::Update(Change change) {
    const std::int64_t now = clock_->WallMs();
    FileDescriptor file;
    // Not blocking, and only a plain file of ours: reading a FIFO in its
    // place would wait for a writer for ever.
    if (!file_.empty())
        file.Reset(
            ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat info {};
    // Checks the opened descriptor, not the path, so the answer is about the very file that is
    // read and written.
    if (file &&
        (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()))
        file.Reset();
    // Without an open, locked file the same steps run on the bookings of this object alone.
    if (!file || ::flock(file.Get(), LOCK_EX) != 0) {
        Prune(local_, now, rules_);
        change(local_, now);
        return;
    }
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    // Stops after about 64 KiB, so that a huge file cannot fill memory.
    while ((got = ::read(file.Get(), chunk, sizeof chunk)) > 0 && text.size() < 65536)
        text.append(chunk, static_cast<std::size_t>(got));
    BudgetState state = ParseBudget(text);
    // Comes before the change, so that a stray far-off booking cannot push the next slot behind
    // it.
    Prune(state, now, rules_);
    change(state, now);
    text = BudgetText(state);
    // In place: a rename would take the file from under the others' lock.
    (void)RewriteLockedFile(file.Get(), text);
    // Closing the file lets the lock go.
}

std::optional<std::chrono::system_clock::time_point>
RequestBudget::Reserve(bool logIn, std::chrono::milliseconds longest) {
    std::optional<std::int64_t> slot;
    Update([&](BudgetState& state, std::int64_t now) {
        const std::int64_t next = NextSlot(state, now, logIn, rules_);
        // A wait of exactly `longest` is still taken. With now = 1000, next = 2050 and longest =
        // 1000 ms, 1050 > 1000 leaves slot empty.
        if (next - now > longest.count())
            return;
        slot = next;
        Book(state, next, logIn, now, rules_);
    });
    if (!slot)
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(*slot));
}

void RequestBudget::Observe(std::size_t limit, std::size_t remaining) {
    // Nothing spent means nothing to book, so the file is neither opened nor locked.
    if (remaining >= limit)
        return;
    Update([&](BudgetState& state, std::int64_t now) {
        BookUnseen(state, now, limit, remaining, rules_);
    });
}

} // namespace quenmark
