/*
 * Builds the Settings dialog and the panel that offers a free API key when the log-in fails.
 * Neither stores anything: the dialog is filled from a SettingsChange and gives the edited one
 * back through Values, while the panel emits saveRequested or retryRequested and leaves the work
 * to its listener. KeyOffer switches between two states, refused and no answer, which differ in
 * their text, in whether Try Again shows and in which control gets the focus. Both use the same
 * button to the page where keys are made.
 */
#include "app/SettingsDialog.h"

#include "app/Dialogs.h"
#include "workflow/Download.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quenmark {

namespace {

// The parent owns the field. A secret one starts with its text hidden, and the text itself is
// unaffected by the echo mode.
QLineEdit* MakeField(QWidget* parent, const char* name, const std::string& text, bool secret) {
    auto* field = new QLineEdit(QString::fromStdString(text), parent);
    field->setObjectName(QLatin1String(name));
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

QPushButton* MakeKeyPageButton(QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("Get a &Free API Key..."), parent);
    button->setObjectName(QStringLiteral("GetApiKeyButton"));
    button->setToolTip(QString::fromLatin1(kApiKeyPage));
    // Push buttons in a QDialog are auto-default, so without this Enter in a field could open the
    // browser instead of pressing Save.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, parent,
                     [] { OpenExternalUrl(QUrl(QString::fromLatin1(kApiKeyPage))); });
    return button;
}

} // namespace

// The widgets are children of the dialog and go with it, so the member pointers stay valid for as
// long as it lives.
SettingsDialog::SettingsDialog(QWidget* parent, const SettingsChange& current) : QDialog(parent) {
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(QStringLiteral("Settings"));
    apiKey_ = MakeField(this, "ApiKeyEdit", current.apiKey, true);
    username_ = MakeField(this, "UsernameEdit", current.username, false);
    password_ = MakeField(this, "PasswordEdit", current.password, true);
    languages_ = MakeField(this, "LanguagesEdit", current.languages, false);
    languages_->setToolTip(QStringLiteral("Language codes separated by commas, e.g. eng,ger"));
    subFormat_ = new QComboBox(this);
    subFormat_->setObjectName(QStringLiteral("SubFormatBox"));
    // The first item added becomes the current one, so "srt" is what remains selected if the text
    // set below matches no item: the box is not editable and ignores an unknown text.
    for (const char* format : {"srt", "sub", "mpl", "webvtt", "dfxp", "txt"})
        subFormat_->addItem(QString::fromLatin1(format));
    // A format that was never set is treated as "srt"; the value goes through DownloadFormat
    // before it is looked up in the list.
    subFormat_->setCurrentText(
        QString::fromStdString(DownloadFormat(current.subFormat.value_or("srt"))));
    subFormat_->setToolTip(QStringLiteral("The format the REST service converts downloads to; the "
                                          "XML-RPC service sends each subtitle in its own"));
    auto* showKey = new QCheckBox(QStringLiteral("Sho&w"), this);
    showKey->setObjectName(QStringLiteral("ShowApiKey"));
    showKey->setToolTip(QStringLiteral("Show the key while this is ticked"));
    // Only the key follows the tick; the password field stays hidden. The box starts unticked,
    // which agrees with the echo mode the key field was made with.
    connect(showKey, &QCheckBox::toggled, this, [this](bool shown) {
        apiKey_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });

    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(apiKey_, 1);
    keyRow->addWidget(showKey);
    keyRow->addWidget(MakeKeyPageButton(this));
    auto* form = new QFormLayout;
    // The buddy is what makes the caption's mnemonic work: Alt+A goes to the key field. A row
    // layout, when given, takes the field's place in the form, while the label still points at the
    // field inside it.
    auto addRow = [&](const char* caption, QWidget* field, QLayout* row = nullptr) {
        auto* label = new QLabel(QString::fromUtf8(caption), this);
        label->setBuddy(field);
        if (row)
            form->addRow(label, row);
        else
            form->addRow(label, field);
    };
    addRow("&API key:", apiKey_, keyRow);
    addRow("&User name:", username_);
    addRow("&Password:", password_);
    addRow("&Languages:", languages_);
    addRow("Subtitle f&ormat:", subFormat_);
    auto* note = new QLabel(QStringLiteral("With an API key the program uses the REST service; "
                                           "user name and password are those of your account "
                                           "there (optional)."),
                            this);
    note->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("SettingsButtons"));
    // Save has the accept role and Cancel the reject role, so the two signals only set the
    // dialog's result; nothing is written here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // Chains the five entries one after another, so Tab goes from the key straight to the user
    // name and not to Show or the key page button beside it.
    setTabOrder(apiKey_, username_);
    setTabOrder(username_, password_);
    setTabOrder(password_, languages_);
    setTabOrder(languages_, subFormat_);
    apiKey_->setFocus();
    setMinimumWidth(480);
}

// The values are given by position and must follow the order of SettingsChange's members. Only the
// key is trimmed, as a pasted one easily brings spaces or a line end; a space in the password may
// belong to it. The format is always set, even if the dialog was opened without one.
SettingsChange SettingsDialog::Values() const {
    return {apiKey_->text().trimmed().toStdString(), username_->text().toStdString(),
            password_->text().toStdString(), languages_->text().toStdString(),
            subFormat_->currentText().toStdString()};
}

namespace {

// Shared by the refused and the no-answer texts. It is read as Latin-1, so it must hold no
// character outside that set.
constexpr char kKeyOfferText[] =
    "With a free API key the program uses the REST interface, open to everyone. Make a key (a "
    "\"consumer\") in your profile on www.opensubtitles.com and paste it here.";

QString RefusedText() {
    return QStringLiteral("The service refused the log-in: its XML-RPC interface takes paying "
                          "members only. ") +
           QLatin1String(kKeyOfferText);
}

} // namespace

KeyOffer::KeyOffer(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("KeyOffer1"));
    setFrameShape(QFrame::StyledPanel);
    // It sits in the black results panel: the window's own colours, set
    // explicitly (an unset role would still follow the panel), keep it readable.
    QPalette own = palette();
    // Setting the roles by hand marks them as this widget's own; the colours are taken from the
    // application's palette, which the panel's black does not touch.
    for (const auto role : {QPalette::Window, QPalette::WindowText})
        own.setColor(role, QApplication::palette().color(role));
    setPalette(own);
    setAutoFillBackground(true);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("KeyOfferText"));
    // The text can include a reason passed in by the caller, which must appear as written and not
    // be read as markup.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    retry_ = new QPushButton(QStringLiteral("&Try Again"), this);
    retry_->setObjectName(QStringLiteral("KeyOfferRetry"));
    // Shown only by ShowNoAnswer, and hidden again by ShowRefused.
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, &KeyOffer::retryRequested);
    key_ = new QLineEdit(this);
    key_->setObjectName(QStringLiteral("KeyOfferEdit"));
    key_->setPlaceholderText(QStringLiteral("Paste your API key"));
    // The key is readable while it is being typed and turns to dots once the field loses the
    // focus.
    key_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    auto* label = new QLabel(QStringLiteral("&API key:"), this);
    label->setBuddy(key_);
    save_ = new QPushButton(QStringLiteral("&Save"), this);
    save_->setObjectName(QStringLiteral("KeyOfferSave"));
    // Save is enabled exactly while the trimmed key is not empty: three spaces leave it disabled,
    // " abc " enables it. It must start disabled because textChanged does not fire for the empty
    // field it begins with.
    save_->setEnabled(false);
    auto* later = new QPushButton(QStringLiteral("Not &Now"), this);
    later->setObjectName(QStringLiteral("KeyOfferClose"));
    connect(key_, &QLineEdit::textChanged, this,
            [this](const QString& key) { save_->setEnabled(!key.trimmed().isEmpty()); });
    // Enter in the field arrives here without passing through the button, so the button's state is
    // tested again to keep a blank key from being sent. " abc " is emitted as "abc".
    auto save = [this] {
        if (save_->isEnabled())
            emit saveRequested(key_->text().trimmed());
    };
    connect(save_, &QPushButton::clicked, this, save);
    connect(key_, &QLineEdit::returnPressed, this, save);
    // Only hides the panel: a key typed so far is still in the field when the offer is shown
    // again.
    connect(later, &QPushButton::clicked, this, &QWidget::hide);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(key_, 1);
    row->addWidget(save_);
    auto* links = new QHBoxLayout;
    links->addWidget(retry_);
    links->addWidget(MakeKeyPageButton(this));
    links->addStretch(1);
    links->addWidget(later);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(row);
    layout->addLayout(links);
    setTabOrder(key_, save_);
    // Gives the panel a complete text from the start; either Show method replaces it.
    text_->setText(RefusedText());
}

// May follow ShowNoAnswer, so both the text and the Try Again button are put back. What the key
// field holds is left alone.
void KeyOffer::ShowRefused() {
    text_->setText(RefusedText());
    retry_->hide();
    show();
    key_->setFocus(Qt::OtherFocusReason);
}

// The reason fills %1 in a single pass, so a percent sign inside it is kept as it stands. The key
// offer is appended after that and takes no part in the replacement.
void KeyOffer::ShowNoAnswer(const QString& reason) {
    text_->setText(
        QStringLiteral("The service could not be reached. %1\nCheck the network connection, then "
                       "try again.\n\nIf it refuses the log-in once it answers (its XML-RPC "
                       "interface takes paying members only): ")
            .arg(reason) +
        QLatin1String(kKeyOfferText));
    retry_->show();
    retry_->setDefault(true);
    show();
    retry_->setFocus(Qt::OtherFocusReason);
}

} // namespace quenmark
