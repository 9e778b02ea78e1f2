#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace quenmark {

// Keeps the window alive while a service call waits: after each idle slice the
// transport calls the dispatch hook, which the window sets to process its
// pending events. One per process; with no hook (terminal, tests) it does nothing.
class AntiFreeze {
public:
    static AntiFreeze& Instance();

    bool Active = true;
    int IdleTimeOut = 50; // milliseconds
    bool ApplicationHasPriority = true;

    // Connect budget in milliseconds (settable so tests need not wait 120 s).
    int ConnectTimeOut = 120000;
    // A connection silent this long fails the call: a half-open connection
    // (a network change, a suspend, a server that never answers) must not
    // leave a search pending until restart. The REST transport's low-speed
    // limit ends a silent call after as long.
    static constexpr int kDefaultReadTimeOut = 60 * 1000;
    int ReadTimeOut = kDefaultReadTimeOut;
    // A call whose answer has not come whole this long after it was sent
    // fails, however the bytes trickle in (settable for tests, as above).
    static constexpr int kDefaultCallTimeOut = 10 * 60 * 1000;
    int CallTimeOut = kDefaultCallTimeOut;

    // Set from the thread that runs the window; an empty hook removes it.
    void SetDispatchHook(std::function<void()> hook);
    // Runs the hook once when active and set, and only on the hook's own
    // thread; the hook may nest service calls. Returns false when the hook
    // gave up the waits in progress (see AbandonPendingWaits): the caller
    // then ends its call as failed.
    bool Dispatch();

    // Ends every wait that is in progress now, at its next slice, as a failed
    // call; calls made afterwards are not affected. The window does this as it
    // closes, so a handler waiting for a slow service returns at once.
    void AbandonPendingWaits() { ++generation_; }

    // Everything above, for ScopedAntiFreeze.
    struct State {
        bool active;
        int idleTimeOut;
        bool applicationHasPriority;
        int connectTimeOut;
        int readTimeOut;
        int callTimeOut;
        std::shared_ptr<const std::function<void()>> hook;
        std::thread::id hookThread;
    };
    State Save() const;
    void Restore(const State& state);

private:
    AntiFreeze() = default;
    std::shared_ptr<const std::function<void()>> hook_;
    std::thread::id hookThread_;
    unsigned long long generation_ = 0;
};

// Changes the process's anti-freeze for a scope and puts every setting and
// the hook back when the scope ends, however it ends (tests change it and a
// failing assertion must not leave it changed for the next test).
class ScopedAntiFreeze {
public:
    ScopedAntiFreeze() : saved_(AntiFreeze::Instance().Save()) {}
    ~ScopedAntiFreeze() { AntiFreeze::Instance().Restore(saved_); }
    ScopedAntiFreeze(const ScopedAntiFreeze&) = delete;
    ScopedAntiFreeze& operator=(const ScopedAntiFreeze&) = delete;

    AntiFreeze* operator->() const { return &AntiFreeze::Instance(); }
    AntiFreeze& operator*() const { return AntiFreeze::Instance(); }

private:
    AntiFreeze::State saved_;
};

} // namespace quenmark
