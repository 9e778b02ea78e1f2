/*
 * A search bar for a web view, whose answers arrive later through callbacks. Typing goes through
 * FindFromTop, which clears the page's selection before it calls FindNext; the buttons, Return and
 * the case option call FindNext directly. Searches, Close and new pages advance search_, and a
 * callback acts only if the number it captured is still current. A current answer goes to
 * ShowResult, which shows the count or hands over to ShowNotFound, and SearchDone then reports the
 * outcome. With no view set, searches do nothing.
 */
#include "browser/FindBar.h"

#include "browser/psvBrowser.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEngineScript>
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
    connect(text_, &QLineEdit::textChanged, this, [this] {
        // Restarted before the search begins, so ShowNotFound measures from the latest edit.
        edited_.start();
        FindFromTop();
    });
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

void FindBar::SetView(QWebEngineView* view) {
    // The old view must no longer clear this bar's count when it loads. Null is accepted and
    // leaves the bar without a view.
    if (view_)
        disconnect(view_, nullptr, this, nullptr);
    view_ = view;
    if (!view_)
        return;
    connect(view_, &QWebEngineView::loadStarted, this, &FindBar::ForgetResults);
    // Our browser also replaces pages without loading anything.
    if (auto* browser = qobject_cast<TpsvWebBrowser*>(view_))
        connect(browser, &TpsvWebBrowser::PageStarting, this, &FindBar::ForgetResults);
}

void FindBar::ForgetResults() {
    ++search_;
    status_->clear();
}

void FindBar::Open() {
    show();
    text_->setFocus();
    text_->selectAll();
}

void FindBar::Close() {
    // Drops an answer or a delayed "not found" still on its way, which would otherwise write to
    // the hidden bar and emit SearchDone.
    ++search_;
    if (view_)
        view_->findText(QString()); // clears the highlight
    status_->clear();
    hide();
    if (view_)
        view_->setFocus();
}

void FindBar::FindFromTop() {
    if (!view_)
        return;
    const quint64 search = ++search_;
    // The engine searches on from the caret, which a click in the page puts
    // wherever it landed: a new text starts at the page's top instead.
    view_->findText(QString());
    const QPointer<FindBar> self(this);
    view_->page()->runJavaScript(QStringLiteral("window.getSelection().removeAllRanges();"),
                                 QWebEngineScript::ApplicationWorld,
                                 [self, search](const QVariant&) {
                                     // FindNext takes a number of its own: if typing made this
                                     // search 5, the find runs as 6. Another keystroke before the
                                     // script answers makes search_ 6 first, so this callback,
                                     // holding 5, starts nothing.
                                     if (self && search == self->search_)
                                         self->FindNext(false);
                                 });
}

void FindBar::FindNext(bool backward) {
    if (!view_)
        return;
    // Advanced before the empty check, so clearing the text also drops the answer still pending
    // for the old text.
    const quint64 search = ++search_;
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
    // The bar may go before the view, which answers pending searches as it dies.
    const QPointer<FindBar> self(this);
    view_->findText(text, flags, [self, search](const QWebEngineFindTextResult& result) {
        if (!self || search != self->search_)
            return;
        self->ShowResult(search, result.numberOfMatches(), result.activeMatch());
    });
}

void FindBar::ShowResult(quint64 search, int matches, int active) {
    if (matches == 0) {
        ShowNotFound(search);
        return;
    }
    status_->setText(tr("%1 of %2").arg(active).arg(matches));
    emit SearchDone(true);
}

void FindBar::ShowNotFound(quint64 search) {
    // With no edit yet the wait counts as over and the message shows at once. Otherwise, with a
    // 400 ms settle time, an answer 150 ms after the last edit waits another 250 ms, then measures
    // again.
    const qint64 since = edited_.isValid() ? edited_.elapsed() : settleMs_;
    if (since < settleMs_) {
        // Still typing: the next letters may well match.
        status_->clear();
        QTimer::singleShot(settleMs_ - since, this, [this, search] {
            // A newer search, Close or a page load in the meantime cancels the message.
            if (search == search_)
                ShowNotFound(search);
        });
        return;
    }
    status_->setText(tr("not found"));
    emit SearchDone(false);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    // Keys the focused child leaves unhandled come up to the bar, so Escape works from the text
    // field too.
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quenmark
