// The settings window and the key offer: the settings a user would
// otherwise write into config.ini, saved and put to use at once.
#include "app/Unit1.h"

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/SettingsDialog.h"
#include "keyring/Keyring.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/TextRules.h"
#include "workflow/SavedSettings.h"
#include "workflow/Search.h"
#include "workflow/Session.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace quenmark {

void TForm1::ShowKeyOffer(const LogInFields& logIn) {
    const KeyOfferCase offer = KeyOfferFor(logIn, apiKeySet_);
    // Offered once: a later failure (after Not Now) does not bring it back.
    if (offer == KeyOfferCase::None || keyOfferShown_ || closing_)
        return;
    keyOfferShown_ = true;
    if (offer == KeyOfferCase::NoAnswer && logIn.failure)
        KeyOffer1->ShowNoAnswer(QString::fromStdString(logIn.failure->Sentence()));
    else
        KeyOffer1->ShowRefused();
}

void TForm1::KeyOfferSaved(const QString& key) {
    SettingsChange change = CurrentSettings();
    change.apiKey = key.trimmed().toStdString();
    if (SaveSettings(change))
        KeyOffer1->hide();
}

void TForm1::Settings1Click() {
    SettingsDialog dialog(this, CurrentSettings());
    if (ExecDialog(dialog) == QDialog::Accepted) {
        SaveSettings(dialog.Values());
        KeyOffer1->hide();
    }
}

SettingsChange TForm1::CurrentSettings() const {
    SettingsChange change;
    change.apiKey = apiKeySet_ ? currentApiKey_ : std::string();
    change.username = FUsername;
    change.password = FPassword;
    change.languages = languagesText_;
    change.subFormat = subFormat_;
    return change;
}

bool TForm1::SaveSettings(const SettingsChange& change) {
    const std::filesystem::path file = SettingsFile(options_.configDir);
    Keyring keyring;
    SecretsPlace place = SecretsPlace::ConfigFile;
    try {
        place = SaveServiceSettings(file, change, &keyring);
    } catch (const QuenmarkError& error) {
        ShowMessageBox({this, QString::fromStdString(error.what()) + QStringLiteral("."),
                        QStringLiteral("Quenmark"), BoxIcon::Error});
        return false;
    }
    FIniFile = std::make_unique<TIniFile>(file);
    const bool anySecret = !change.apiKey.empty() || !change.password.empty();
    if (anySecret)
        ShowNotice(place == SecretsPlace::Keyring
                       ? QStringLiteral("Settings saved; the key and password in the keyring")
                       : QStringLiteral("Settings saved in %1 (no keyring answered)")
                             .arg(QString::fromStdString(file.string())));
    else
        ShowNotice(QStringLiteral("Settings saved"));
    ApplySettings(ReadServiceSettings(*FIniFile, &keyring));
    return true;
}

void TForm1::ApplySettings(const ServiceSettings& settings) {
    // The old session ends; a call of it that still waits keeps its service.
    if (const std::string token = service_->SessionToken(); !token.empty())
        LogOut(*service_, token);
    retiredServices_.push_back(std::move(service_));
    service_ = MakeSubtitleService(settings);
    apiKeySet_ = !settings.apiKey.empty();
    currentApiKey_ = settings.apiKey;
    FUsername = settings.username;
    FPassword = settings.password;
    subFormat_ = settings.subFormat;
    if (settings.languages != languagesText_) {
        languagesText_ = settings.languages;
        const auto languages = SplitCommaText(settings.languages);
        ComboBox1->clear();
        for (const std::string& entry : languages)
            ComboBox1->addItem(QString::fromUtf8(entry));
        ComboBox1->setEditText(languages.empty() ? QString()
                                                 : QString::fromUtf8(languages.front()));
        lastLanguageText_ = ComboBox1->currentText();
    }
    Label1->setText(QString::fromUtf8(kTokenNoneText.data(), qsizetype(kTokenNoneText.size())));
    Label1->setToolTip(QString());
    Label5->setText(QString::fromUtf8(kStatusNotConnectedText.data(),
                                      qsizetype(kStatusNotConnectedText.size())));
    GroupBox2->setToolTip(QString());
    FitLabels();
    const LogInFields logIn = LogIn(*service_, FUsername, FPassword);
    if (closing_)
        return;
    ShowLogIn(logIn);
    if (logIn.Complete())
        RefreshDownloadPanel();
    Edit1->setFocus();
}

} // namespace quenmark
