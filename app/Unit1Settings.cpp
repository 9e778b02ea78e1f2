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
#include "workflow/ServiceSession.h"
#include "workflow/Session.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace quenmark {

// Decides from the log-in result whether KeyOffer1 appears and with which text. The keyOfferShown_
// flag set here blocks later calls; RetryLogIn clears it first, so that a repeated try can update
// the open offer.
void TForm1::ShowKeyOffer(const LogInFields& logIn) {
    const KeyOfferCase offer = KeyOfferFor(logIn, session_->ApiKeySet());
    // Offered once: a later failure (after Not Now) does not bring it back.
    if (offer == KeyOfferCase::None || keyOfferShown_ || closing_)
        return;
    keyOfferShown_ = true;
    // Without a failure to quote, even the NoAnswer case falls through to the refused text.
    if (offer == KeyOfferCase::NoAnswer && logIn.failure)
        KeyOffer1->ShowNoAnswer(QString::fromStdString(logIn.failure->Sentence()));
    else
        KeyOffer1->ShowRefused();
}

// Starts from the settings in use, so that saving a key carries the user name, password, languages
// and format over unchanged. When the save fails the offer stays open.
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

// Reads through session_ unchecked, so UseSettings must have created the session before this is
// called.
SettingsChange TForm1::CurrentSettings() const {
    SettingsChange change;
    const ServiceSettings& settings = session_->Settings();
    change.apiKey = settings.apiKey;
    change.username = settings.username;
    change.password = settings.password;
    change.languages = settings.languages;
    change.subFormat = settings.subFormat;
    return change;
}

// Returns false only when writing throws a QuenmarkError; FIniFile and the session are then left
// as they were. True means saved and applied, not that the log-in which follows succeeded.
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
    // Replaced before ApplySettings runs, because ReadServiceSettings and the menu switch in
    // UseSettings both read through FIniFile.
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

void TForm1::UseSettings(const ServiceSettings& settings) {
    // The old session ends; a call of it that still waits keeps its service.
    const bool newLanguages = !session_ || settings.languages != session_->Settings().languages;
    // The languages are compared above, before Apply, while the session still holds the old
    // settings. Until the first call creates the session, Timer1Timer only waits for its next
    // tick.
    if (session_)
        session_->Apply(settings);
    else
        session_ = std::make_unique<ServiceSession>(settings);
    // An unchanged list is not refilled, so saving just a key keeps the language text the user has
    // in the box.
    if (newLanguages) {
        const auto languages = SplitCommaText(settings.languages);
        ComboBox1->clear();
        for (const std::string& entry : languages)
            ComboBox1->addItem(QString::fromUtf8(entry));
        // With no entries the box stays empty; the later keys are still read.
        ComboBox1->setEditText(languages.empty() ? QString()
                                                 : QString::fromUtf8(languages.front()));
        // LanguagePicked compares the box with this text, so it must match what the refill left
        // there.
        lastLanguageText_ = ComboBox1->currentText();
    }
    CustomContextMenusEnabled = FIniFile->ReadBool("config", "CustomContextMenus", true);
}

void TForm1::ApplySettings(const ServiceSettings& settings) {
    UseSettings(settings);
    // Reset before the log-in, since ShowLogIn returns early on a failure without touching Label1,
    // and the previous session's token would stay on show.
    Label1->setText(QString::fromUtf8(kTokenNoneText.data(), qsizetype(kTokenNoneText.size())));
    Label1->setToolTip(QString());
    Label5->setText(QString::fromUtf8(kStatusNotConnectedText.data(),
                                      qsizetype(kStatusNotConnectedText.size())));
    GroupBox2->setToolTip(QString());
    FitLabels();
    const LogInFields logIn = session_->Start();
    if (closing_)
        return;
    ShowLogIn(logIn);
    if (logIn.Complete())
        RefreshDownloadPanel();
    Edit1->setFocus();
}

} // namespace quenmark
