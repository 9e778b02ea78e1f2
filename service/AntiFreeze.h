#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace quenmark {

// Keeps the window alive while a service call waits: after each idle slice the
// transport calls the dispatch hook, which the window sets to process its
// pending events. One per process; with no hook (terminal, tests) it does nothing.
// Only the event pump: how long a call may take is each service's option.
class AntiFreeze {
public:
    static AntiFreeze& Instance();

    bool Active = true;
    int IdleTimeOut = 50; // milliseconds: how long a wait lasts between two dispatches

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
