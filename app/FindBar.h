#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWebEngineView;

namespace quenmark {

// Find on Page: text, next, previous, match case, a "not found" note;
// Escape closes it.
class FindBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FindBar)

public:
    explicit FindBar(QWidget* parent = nullptr);
    void SetView(QWebEngineView* view) { view_ = view; }
    void Open();
    void Close();
    void FindNext(bool backward);

    QLineEdit* Text() const { return text_; }
    QCheckBox* MatchCase() const { return matchCase_; }
    QLabel* Status() const { return status_; }

signals:
    void SearchDone(bool found);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWebEngineView* view_ = nullptr;
    QLineEdit* text_;
    QToolButton* next_;
    QToolButton* previous_;
    QCheckBox* matchCase_;
    QLabel* status_;
};

} // namespace quenmark
