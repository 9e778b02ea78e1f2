/*
 * Searches the page of a web view that is handed in through SetView and not owned here. Typing,
 * Return, both buttons and the match-case box all end in FindNext, which starts the search and
 * returns; the web engine calls back later, and that callback fills the status label and emits
 * SearchDone. While no view is set, FindNext does nothing.
 */
#include "app/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>

namespace quenmark {

FindBar::FindBar(QWidget* parent)
    : QWidget(parent), text_(new QLineEdit(this)), next_(new QToolButton(this)),
      previous_(new QToolButton(this)), matchCase_(new QCheckBox(tr("Match case"), this)),
      status_(new QLabel(this)) {
    setObjectName(QStringLiteral("FindBar"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xe8, 0xe8, 0xe8));
    setPalette(pal);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    auto* label = new QLabel(tr("Find:"), this);
    text_->setObjectName(QStringLiteral("FindText"));
    text_->setClearButtonEnabled(true);
    next_->setText(tr("Next"));
    next_->setObjectName(QStringLiteral("FindNext"));
    previous_->setText(tr("Previous"));
    previous_->setObjectName(QStringLiteral("FindPrevious"));
    matchCase_->setObjectName(QStringLiteral("FindMatchCase"));
    status_->setObjectName(QStringLiteral("FindStatus"));
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(tr("Close (Esc)"));
    layout->addWidget(label);
    layout->addWidget(text_, 1);
    layout->addWidget(previous_);
    layout->addWidget(next_);
    layout->addWidget(matchCase_);
    layout->addWidget(status_);
    layout->addWidget(close);
    connect(text_, &QLineEdit::returnPressed, this, [this] { FindNext(false); });
    // Fires for the clear button and for setText too, so an emptied field reaches the branch in
    // FindNext that drops the highlight.
    connect(text_, &QLineEdit::textChanged, this, [this] { FindNext(false); });
    connect(next_, &QToolButton::clicked, this, [this] { FindNext(false); });
    connect(previous_, &QToolButton::clicked, this, [this] { FindNext(true); });
    // A changed option is a new search, not the next match of the old one.
    connect(matchCase_, &QCheckBox::toggled, this, [this] {
        if (view_)
            view_->findText(QString());
        FindNext(false);
    });
    connect(close, &QToolButton::clicked, this, &FindBar::Close);
}

// Shows the bar first, as a hidden field cannot take the focus at once. Close leaves the last text
// in place, so it comes back selected: Return searches for it again, typing replaces it.
void FindBar::Open() {
    show();
    text_->setFocus();
    text_->selectAll();
}

void FindBar::Close() {
    if (view_)
        view_->findText(QString()); // clears the highlight
    status_->clear();
    hide();
    if (view_)
        view_->setFocus();
}

void FindBar::FindNext(bool backward) {
    if (!view_)
        return;
    const QString text = text_->text();
    if (text.isEmpty()) {
        view_->findText(QString());
        status_->clear();
        return;
    }
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    if (matchCase_->isChecked())
        flags |= QWebEnginePage::FindCaseSensitively;
    // Until the callback runs, the label keeps its former text. With seven matches and the second
    // one active it reads "2 of 7". SearchDone comes from here alone, so an empty text or a
    // missing view gives no signal.
    view_->findText(text, flags, [this](const QWebEngineFindTextResult& result) {
        const bool found = result.numberOfMatches() > 0;
        status_->setText(
            found ? tr("%1 of %2").arg(result.activeMatch()).arg(result.numberOfMatches())
                  : tr("not found"));
        emit SearchDone(found);
    });
}

// Escape pressed in the text field ends up here, since a line edit leaves that key to its parent.
void FindBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quenmark
