#pragma once

#include <memory>

namespace quenmark {

class TAnimate;

// The busy animation's one owner. Searches, downloads and prints each hold
// a Work while they run; the animation plays while any Work is alive, so
// one piece of work ending does not hide it while another still runs.
class BusyAnimation {
public:
    // One piece of work in flight; it ends when the Work goes. Safe to
    // outlive the BusyAnimation and the animation widget.
    class Work {
    public:
        Work(Work&&) noexcept = default;
        Work& operator=(Work&&) noexcept;
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
        ~Work();

    private:
        friend class BusyAnimation;
        struct State;
        explicit Work(std::shared_ptr<State> state);
        void End();
        std::shared_ptr<State> state_;
    };

    explicit BusyAnimation(TAnimate* animation);

    [[nodiscard]] Work Begin();

private:
    std::shared_ptr<Work::State> state_;
};

} // namespace quenmark
