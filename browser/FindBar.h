#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWebEngineView;

namespace quenmark {

// Find on Page: text, next, previous, match case, a "not found" note;
// Escape closes it. It searches as the user types, but says "not found" only
// once the text has settled, and forgets its count when a new page comes.
class FindBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FindBar)

public:
    // How long typed text must stay unchanged before "not found" shows.
    static constexpr int kSettleMs = 400;
    // Tests that do not type set it small.
    void SetSettleMs(int ms) { settleMs_ = ms; }

    explicit FindBar(QWidget* parent = nullptr);
    void SetView(QWebEngineView* view);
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
    // A changed text: found from the top of the page, not from where the
    // last click in it left the caret.
    void FindFromTop();
    void ShowResult(quint64 search, int matches, int active);
    void ShowNotFound(quint64 search);
    // A new page: earlier counts and pending answers mean nothing now.
    void ForgetResults();

    QWebEngineView* view_ = nullptr;
    QElapsedTimer edited_;
    int settleMs_ = kSettleMs;
    quint64 search_ = 0; // the latest search; older answers are dropped
    QLineEdit* text_;
    QToolButton* next_;
    QToolButton* previous_;
    QCheckBox* matchCase_;
    QLabel* status_;
};

} // namespace quenmark
