#pragma once

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <vector>

class QLineEdit;
class QToolButton;

namespace quenmark {

// The busy animation: plays its frames in a loop at a fixed frame period.
class TAnimate final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAnimate)

public:
    static constexpr qint64 kFramePeriodUs = 153846;

    explicit TAnimate(QWidget* parent = nullptr);
    void SetClip(std::vector<QPixmap> frames);
    void Play();
    void Stop();
    bool Active() const { return playing_; }
    int FrameIndex() const { return frame_; }

private:
    void ShowFrame(int index);
    void ScheduleNext();

    std::vector<QPixmap> frames_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool playing_ = false;
    int frame_ = 0;
};

// Up-down arrows bound to an edit: clicking steps the position and rewrites
// the edit's text; typing in the edit moves the position while the number is
// in range, and when the typing ends the edit shows the position in effect.
class TUpDown final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TUpDown)

public:
    TUpDown(QWidget* parent, QLineEdit* associate, int min, int max, int increment, int position);
    int Position() const;
    void SetPosition(int position);
    void Step(int direction);
    // The typing is over: the edit shows the position in effect, a number
    // out of range brought into it (also run when the edit loses the focus).
    void Settle();
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* associate_;
    QToolButton* up_;
    QToolButton* down_;
    int min_, max_, increment_;
    mutable int position_;
};

// A group box that reports clicks anywhere on it.
class TClickGroupBox final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TClickGroupBox)

public:
    using QGroupBox::QGroupBox;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// The logo picture; reports clicks.
class TImage final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TImage)

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Sizes a label to its text in its font, as an auto-sized label does (the
// design widths fit only Tahoma): width from the text, at least the design
// height.
inline constexpr int kLabelHeight = 14;
void FitLabelToText(QLabel* label);

} // namespace quenmark
