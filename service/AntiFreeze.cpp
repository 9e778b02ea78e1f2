#include "service/AntiFreeze.h"

namespace quenmark {

AntiFreeze& AntiFreeze::Instance() {
    static AntiFreeze instance;
    return instance;
}

void AntiFreeze::SetDispatchHook(std::function<void()> hook) {
    hook_ = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    hookThread_ = std::this_thread::get_id();
}

bool AntiFreeze::Dispatch() {
    // Only the thread that owns the window may pump its events.
    if (!Active || !hook_ || std::this_thread::get_id() != hookThread_)
        return true;
    // Held here so the hook may replace itself while it runs.
    const auto hook = hook_;
    const auto generation = generation_;
    (*hook)();
    return generation == generation_;
}

AntiFreeze::State AntiFreeze::Save() const {
    return {Active, IdleTimeOut, hook_, hookThread_};
}

void AntiFreeze::Restore(const State& state) {
    Active = state.active;
    IdleTimeOut = state.idleTimeOut;
    hook_ = state.hook;
    hookThread_ = state.hookThread;
}

} // namespace quenmark
