// The session panel: log-in at start-up, the download info, the keep-alive.
#include "app/Unit1.h"

#include "app/Controls.h"
#include "app/SettingsDialog.h"
#include "service/SubtitleService.h"
#include "workflow/ServiceSession.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace quenmark {

namespace {

// Labels fit their text, as auto-sized labels do, so long values show whole.
void SetCaption(QLabel* label, const std::string& text) {
    label->setText(QString::fromStdString(text));
    FitLabelToText(label);
}

} // namespace

std::string TForm1::SessionToken() const {
    return session_ ? session_->Token() : std::string();
}

void TForm1::Timer1Timer() {
    // A tick while the keyring still answers at start-up: the next one logs in.
    if (!session_)
        return;
    Timer1->stop();
    // A first tick that comes while the window closes finds nothing to do.
    if (closing_)
        return;
    const auto done = qScopeGuard([this] { startupDone_ = true; });
    Edit1->setFocus();
    // User name and password are UTF-8 already here.
    const LogInFields logIn = session_->Start();
    // Once the close has begun nothing more goes out.
    if (closing_)
        return;
    ShowLogIn(logIn);
    ShowKeyHint(logIn);
    ShowKeyOffer(logIn);
    if (logIn.Complete())
        RefreshDownloadPanel();
    if (!closing_)
        TakeUpCommandLineFile();
}

void TForm1::ShowKeyHint(const LogInFields& logIn) {
    if (const auto hint = ApiKeyHint(logIn, session_->ApiKeySet()))
        GroupBox2->setToolTip(GroupBox2->toolTip().isEmpty()
                                  ? QString::fromStdString(*hint)
                                  : GroupBox2->toolTip() + QLatin1Char('\n') +
                                        QString::fromStdString(*hint));
}

void TForm1::RetryLogIn() {
    if (closing_ || retryingLogIn_)
        return;
    retryingLogIn_ = true;
    const auto done = qScopeGuard([this] { retryingLogIn_ = false; });
    KeyOffer1->RetryButton()->setEnabled(false);
    const auto work = busy_->Begin();
    const LogInFields logIn = session_->Start();
    if (closing_)
        return;
    KeyOffer1->RetryButton()->setEnabled(true);
    ShowLogIn(logIn);
    ShowKeyHint(logIn);
    // The offer stays open and now says what this try met.
    keyOfferShown_ = false;
    ShowKeyOffer(logIn);
    if (KeyOfferFor(logIn, session_->ApiKeySet()) == KeyOfferCase::None) {
        KeyOffer1->hide();
        Edit1->setFocus();
    }
    if (logIn.Complete())
        RefreshDownloadPanel();
}

void TForm1::ShowLogIn(const LogInFields& logIn) {
    if (logIn.failure) {
        // Differs from the state before the try, and says why.
        SetCaption(Label5, NotConnectedText(*logIn.failure));
        GroupBox2->setToolTip(QString::fromStdString(logIn.failure->Sentence()));
        return;
    }
    GroupBox2->setToolTip(QString());
    if (session_->Anonymous()) {
        SetCaption(Label1, std::string(kAnonymousTokenText));
        Label1->setToolTip(QStringLiteral("The service's REST interface with an API key: "
                                          "searches and downloads work without an account."));
    } else if (logIn.token) {
        SetCaption(Label1, TokenText(ShortenedToken(*logIn.token)));
        Label1->setToolTip(QString::fromStdString(*logIn.token));
    }
    if (logIn.status)
        SetCaption(Label5, StatusText(*logIn.status));
}

bool TForm1::RefreshDownloadPanel() {
    if (closing_)
        return false;
    const DownloadInfoTexts texts = session_->RefreshPanel();
    if (closing_)
        return false;
    const PanelLines lines = session_->PanelFor(texts);
    if (lines.checkedBy)
        SetCaption(Label9, *lines.checkedBy);
    if (lines.limit)
        SetCaption(Label8, *lines.limit);
    if (lines.count)
        SetCaption(Label7, *lines.count);
    return texts.Complete();
}

void TForm1::GroupBox1Click() {
    // A failed refresh changes nothing more and says nothing; one that
    // worked starts the keep-alive period anew, and says so when the
    // panel shows what it showed before (else the click seems lost).
    const QStringList before{Label9->text(), Label8->text(), Label7->text()};
    if (RefreshDownloadPanel()) {
        Timer2->stop();
        Timer2->start();
        if (!session_->Anonymous() && !closing_ &&
            before == QStringList{Label9->text(), Label8->text(), Label7->text()})
            ShowNotice(QStringLiteral("Download info checked, unchanged"));
    }
    // Without an account there is nothing new to fetch: say what there is.
    if (session_->Anonymous() && !closing_)
        ShowNotice(QStringLiteral("%1\n%2\nWithout an account the service tells the day's "
                                  "limit and count only with a download. Add Username and "
                                  "Password to config.ini to see them at any time.")
                       .arg(Label8->text(), Label7->text()));
}

void TForm1::Timer2Timer() {
    if (!closing_)
        session_->KeepAlive();
}

} // namespace quenmark
