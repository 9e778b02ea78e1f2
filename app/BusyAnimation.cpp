/*
 * Counts the work in flight in a State shared by the owner and its Work objects: the first Begin
 * shows and starts the animation, the last End hides and stops it.
 */
#include "app/BusyAnimation.h"

#include "app/Controls.h"

#include <QPointer>

namespace quenmark {

struct BusyAnimation::Work::State {
    // Turns null when the widget is deleted, so a late End only counts down.
    QPointer<TAnimate> animation;
    int inFlight = 0;
};

BusyAnimation::BusyAnimation(TAnimate* animation) : state_(std::make_shared<Work::State>()) {
    state_->animation = animation;
}

BusyAnimation::Work BusyAnimation::Begin() {
    if (++state_->inFlight == 1 && state_->animation) {
        state_->animation->show();
        state_->animation->Play();
    }
    return Work(state_);
}

BusyAnimation::Work::Work(std::shared_ptr<State> state) : state_(std::move(state)) {}

BusyAnimation::Work& BusyAnimation::Work::operator=(Work&& other) noexcept {
    if (this != &other) {
        End();
        state_ = std::move(other.state_);
    }
    return *this;
}

BusyAnimation::Work::~Work() {
    End();
}

void BusyAnimation::Work::End() {
    if (!state_)
        return;
    // Emptying `state_` first keeps a second End from counting the same work twice.
    const auto state = std::move(state_);
    if (--state->inFlight == 0 && state->animation) {
        state->animation->hide();
        state->animation->Stop();
    }
}

} // namespace quenmark
