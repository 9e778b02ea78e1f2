/*
 * Holds the window's small custom controls. TAnimate picks its frame from a running clock and uses
 * a single-shot timer only to wake up, each tick scheduling the next. TUpDown keeps a number in
 * step with a line edit, where the edit's text comes first and the stored position is the
 * fallback. The two clickable widgets emit their signal on a left-button release inside their
 * bounds.
 */
#include "app/Controls.h"

#include "platform/TextRules.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <algorithm>

namespace quenmark {

TAnimate::TAnimate(QWidget* parent) : QLabel(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!playing_ || frames_.empty())
            return;
        // The frame follows from the time elapsed, so a late tick skips frames instead of slowing
        // the loop: at 500000 us the index is 3, wrapped by the number of frames.
        const qint64 elapsedUs = clock_.nsecsElapsed() / 1000;
        ShowFrame(
            static_cast<int>((elapsedUs / kFramePeriodUs) % static_cast<qint64>(frames_.size())));
        ScheduleNext();
    });
}

void TAnimate::SetClip(std::vector<QPixmap> frames) {
    frames_ = std::move(frames);
    if (!frames_.empty())
        ShowFrame(0);
}

void TAnimate::Play() {
    if (frames_.empty())
        return;
    playing_ = true;
    clock_.start();
    ShowFrame(0);
    ScheduleNext();
}

void TAnimate::Stop() {
    playing_ = false;
    timer_.stop();
}

void TAnimate::ShowFrame(int index) {
    frame_ = index;
    setPixmap(frames_[static_cast<std::size_t>(index)]);
}

void TAnimate::ScheduleNext() {
    // Aim at the next frame boundary so the average period stays exact.
    const qint64 elapsedUs = clock_.nsecsElapsed() / 1000;
    // At 160000 us the next boundary is 307692, 147692 us away. Rounding up gives 148 ms, so the
    // timer does not aim short of the boundary and show the same frame again.
    const qint64 nextUs = (elapsedUs / kFramePeriodUs + 1) * kFramePeriodUs;
    timer_.start(static_cast<int>((nextUs - elapsedUs + 999) / 1000));
}

TUpDown::TUpDown(QWidget* parent, QLineEdit* associate, int min, int max, int increment,
                 int position)
    : QWidget(parent), associate_(associate), up_(new QToolButton(this)),
      down_(new QToolButton(this)), min_(min), max_(max), increment_(increment),
      position_(position) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // Clicking an arrow leaves the focus in the edit, so it does not end the typing.
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    // Once the user is done typing (Enter, or the focus moves on), the box
    // shows the value in effect: a number out of range is brought into it,
    // anything else gives way to the position before.
    connect(associate_, &QLineEdit::editingFinished, this, &TUpDown::Settle);
    associate_->setText(QString::number(position_));
}

// Remembers each good number typed, hence the mutable field; text that is no number or out of
// range yields the last good position.
int TUpDown::Position() const {
    // The edit is the truth, as long as it holds a number in range.
    if (const auto typed = TryStrToInt(associate_->text().toStdString());
        typed && *typed >= min_ && *typed <= max_)
        position_ = *typed;
    return position_;
}

void TUpDown::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    associate_->setText(QString::number(position_));
}

void TUpDown::Settle() {
    const auto typed = TryStrToInt(associate_->text().toStdString());
    // Unlike Position(), this clamps: with a range of 1 to 10, a typed 50 becomes 10, while
    // Position() would ignore it.
    SetPosition(typed ? *typed : position_);
}

void TUpDown::Step(int direction) {
    // Starts from what is typed, so an edit holding 7 steps to 8 with an increment of 1, and stops
    // at the limits.
    SetPosition(Position() + direction * increment_);
}

void TUpDown::resizeEvent(QResizeEvent*) {
    const int half = height() / 2;
    up_->setGeometry(0, 0, width(), half);
    // Takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, half, width(), height() - half);
}

void FitLabelToText(QLabel* label) {
    const QSize hint = label->sizeHint();
    label->resize(hint.width(), std::max(kLabelHeight, hint.height()));
}

void TClickGroupBox::mouseReleaseEvent(QMouseEvent* event) {
    QGroupBox::mouseReleaseEvent(event);
    // Dragging off the widget before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace quenmark
