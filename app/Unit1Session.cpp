// The session panel: log-in at start-up, the download info, the keep-alive.
#include "app/Unit1.h"

#include "api/OpensubtitlesAPI.h"
#include "render/Stylesheets.h"
#include "render/Transforms.h"
#include "workflow/Session.h"

namespace quenmark {

namespace {

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text);
}

// Labels fit their text, as auto-sized labels do, so long values show whole.
void SetCaption(QLabel* label, const std::string& text) {
    label->setText(Utf8(text));
    label->resize(label->sizeHint().width(), label->height());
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
    try {
        std::string response;
        // User name and password are UTF-8 already here.
        ApiLogIn(FUsername, FPassword, std::string(kLogInLanguage), std::string(kClientId),
                 response);
        if (closed_)
            return;
        // Both documents are loaded only after the call returned, so a step
        // that ran inside the wait cannot have swapped either of them.
        LoadXmlText(*FXslDoc, TokenStatusXsl);
        LoadXmlText(*FXmlDoc, response);
        TransformToFields(*FXmlDoc, *FXslDoc, *FFields);
        FToken = (*FFields)[0];
        SetCaption(Label1, TokenText((*FFields)[0]));
        SetCaption(Label5, StatusText((*FFields)[1]));
        RefreshDownloadInfo();
    } catch (...) { // the start-up session fails silently, leaving the panel as it got
    }
    if (!closed_)
        TakeUpCommandLineFile();
}

void TForm1::RefreshDownloadInfo() {
    std::string response;
    ApiNoOperation(FToken, response);
    if (closed_)
        return;
    LoadXmlText(*FXmlDoc, response);
    LoadXmlText(*FXslDoc, DownloadLimitsXsl);
    TransformToFields(*FXmlDoc, *FXslDoc, *FFields);
    if (ChecksByUserId((*FFields)[3]))
        SetCaption(Label9, "Checked User id: " + (*FFields)[4]);
    else
        SetCaption(Label9, "Checked Client IP: " + (*FFields)[0]);
    SetCaption(Label8, "Download Limit (24h): " + (*FFields)[1]);
    SetCaption(Label7, "Download Count (24h): " + (*FFields)[2]);
}

void TForm1::GroupBox1Click() {
    try {
        RefreshDownloadInfo();
        // A refresh that worked starts the keep-alive period anew.
        Timer2->stop();
        Timer2->start();
    } catch (...) { // a failed refresh changes nothing and says nothing
    }
}

void TForm1::Timer2Timer() {
    std::string response;
    ApiNoOperation(FToken, response);
}

} // namespace quenmark
