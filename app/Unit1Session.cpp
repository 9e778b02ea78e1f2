// The session panel: log-in at start-up, the download info, the keep-alive.
#include "app/Unit1.h"

#include "app/Controls.h"
#include "workflow/Session.h"

namespace quenmark {

namespace {

// Labels fit their text, as auto-sized labels do, so long values show whole.
void SetCaption(QLabel* label, const std::string& text) {
    label->setText(QString::fromStdString(text));
    FitLabelToText(label);
}

} // namespace

void TForm1::Timer1Timer() {
    Timer1->stop();
    // A first tick that comes while the window closes finds nothing to do.
    if (closing_)
        return;
    struct Done {
        bool& flag;
        ~Done() { flag = true; }
    } done{startupDone_};
    Edit1->setFocus();
    // User name and password are UTF-8 already here.
    const LogInFields logIn = LogIn(*service_, FUsername, FPassword);
    // Once the close has begun nothing more goes out.
    if (closing_)
        return;
    ShowLogIn(logIn);
    if (const auto hint = ApiKeyHint(logIn, apiKeySet_))
        GroupBox2->setToolTip(GroupBox2->toolTip().isEmpty()
                                  ? QString::fromStdString(*hint)
                                  : GroupBox2->toolTip() + QLatin1Char('\n') +
                                        QString::fromStdString(*hint));
    if (ApiKeyHint(logIn, apiKeySet_))
        ShowKeyOffer();
    if (logIn.Complete())
        RefreshDownloadInfo();
    if (!closing_)
        TakeUpCommandLineFile();
}

void TForm1::ShowLogIn(const LogInFields& logIn) {
    if (logIn.failure) {
        // Differs from the state before the try, and says why.
        SetCaption(Label5, NotConnectedText(*logIn.failure));
        GroupBox2->setToolTip(QString::fromStdString(logIn.failure->Sentence()));
        return;
    }
    GroupBox2->setToolTip(QString());
    if (logIn.token) {
        FToken = *logIn.token;
        SetCaption(Label1, TokenText(ShortenedToken(*logIn.token)));
        Label1->setToolTip(QString::fromStdString(*logIn.token));
    }
    if (logIn.status)
        SetCaption(Label5, StatusText(*logIn.status));
}

bool TForm1::RefreshDownloadInfo() {
    if (closing_)
        return false;
    const DownloadInfoTexts texts = quenmark::RefreshDownloadInfo(*service_, FToken);
    if (closing_)
        return false;
    if (texts.checkedBy)
        SetCaption(Label9, *texts.checkedBy);
    if (texts.limit)
        SetCaption(Label8, *texts.limit);
    if (texts.count)
        SetCaption(Label7, *texts.count);
    return texts.Complete();
}

void TForm1::GroupBox1Click() {
    // A failed refresh changes nothing more and says nothing; one that
    // worked starts the keep-alive period anew.
    if (RefreshDownloadInfo()) {
        Timer2->stop();
        Timer2->start();
    }
}

void TForm1::Timer2Timer() {
    if (!closing_)
        KeepAlive(*service_, FToken);
}

} // namespace quenmark
