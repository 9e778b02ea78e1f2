// A user with only an API key: the offer after the refused log-in, the
// settings window, and the way from there to a saved subtitle, without
// editing a file. No keyring answers here (no session bus), so the
// settings land in config.ini, private.
#include "app/SettingsDialog.h"
#include "movie/MovieHash.h"
#include "platform/IniFile.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace quenmark::test {

namespace {

namespace fs = std::filesystem;

fs::perms Permissions(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::all;
}

// The REST face answers for the movie's hash; the XML-RPC face refuses
// every log-in, as it does for anyone who is not a paying member.
struct KeyOnlyWindow {
    explicit KeyOnlyWindow(const std::string& ini) : fixture(ini) {
        FakeConfig xmlRpc;
        xmlRpc.refuseLogIn = true;
        fixture.Service().Configure(xmlRpc);
        movie =
            fixture.Dir().Write("Charade.1963.mp4", "the movie's own bytes, sixty-four of them");
        RestConfig rest;
        RestUser bob;
        bob.username = "bob";
        bob.password = "secret";
        rest.users = {bob};
        RestSubtitle subtitle;
        subtitle.title = "Charade";
        subtitle.year = 1963;
        subtitle.language = "en";
        subtitle.release = "Charade.1963.Criterion";
        std::int64_t size = 0;
        GetMovieHash(movie.string(), size, subtitle.moviehash);
        subtitle.files = {RestFile{7001, "Charade", 1, "1\n00:00:01,000 --> 00:00:02,000\nHi\n"}};
        rest.subtitles = {subtitle};
        fixture.Service().ConfigureRest(rest);
        ::setenv("QUENMARK_REST_ENDPOINT", fixture.Service().RestEndpoint().c_str(), 1);
        ::unsetenv("QUENMARK_API_KEY");
    }
    ~KeyOnlyWindow() { ::unsetenv("QUENMARK_REST_ENDPOINT"); }
    KeyOnlyWindow(const KeyOnlyWindow&) = delete;
    KeyOnlyWindow& operator=(const KeyOnlyWindow&) = delete;

    int RestRequests(std::string_view path) {
        int count = 0;
        for (const auto& request : fixture.Service().RestRequests())
            count += request.Path().starts_with(path) ? 1 : 0;
        return count;
    }

    WindowFixture fixture;
    fs::path movie;
};

QWidget* Focus() {
    return QApplication::focusWidget();
}

// What the window holds after its settings were put to use: the session
// panel, the language box, the context menus and what the settings window
// would show next.
QStringList SettingsState(WindowFixture& fixture) {
    const WindowParts parts = Parts(fixture.Form());
    QStringList state{parts.Label1->text(),
                      parts.Label5->text(),
                      parts.Label9->text(),
                      parts.Label8->text(),
                      parts.Label7->text(),
                      parts.ComboBox1->currentText(),
                      QString::number(parts.ComboBox1->count()),
                      CustomContextMenusEnabled ? QStringLiteral("menus") : QStringLiteral("none"),
                      parts.KeyOffer1->isVisible() ? QStringLiteral("offer") : QString()};
    fixture.onDialog = [&state](QDialog& dialog) {
        for (const char* name : {"ApiKeyEdit", "UsernameEdit", "PasswordEdit"})
            if (auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name)))
                state << edit->text();
        if (auto* format = dialog.findChild<QComboBox*>(QStringLiteral("SubFormatBox")))
            state << format->currentText();
        return int(QDialog::Rejected);
    };
    parts.Settings1->trigger();
    return state;
}

} // namespace

class SettingsTest final : public QObject {
    Q_OBJECT

private slots:
    void aKeyPastedIntoTheOfferLeadsToASavedSubtitle() {
        KeyOnlyWindow window("; my settings\n[config]\nLanguages=eng\n");
        TForm1& form = window.fixture.Open();
        QVERIFY(window.fixture.WaitForSession());
        QCOMPARE(Parts(form).Label5->text(), QStringLiteral("Status: 401 Unauthorized"));

        // The offer is where the user looks, with the focus in its field.
        QTRY_VERIFY(Parts(form).KeyOffer1->isVisible());
        QTRY_COMPARE(Focus(), static_cast<QWidget*>(Parts(form).KeyOffer1->KeyField()));
        // Its link opens the key page in the web browser.
        auto* getKey =
            Parts(form).KeyOffer1->findChild<QPushButton*>(QStringLiteral("GetApiKeyButton"));
        QTest::mouseClick(getKey, Qt::LeftButton);
        QCOMPARE(window.fixture.openedUrls.size(), std::size_t(1));
        QCOMPARE(window.fixture.openedUrls[0].toString(), QString::fromLatin1(kApiKeyPage));

        Parts(form).KeyOffer1->KeyField()->setFocus();
        QTest::keyClicks(Focus(), QStringLiteral("quenmark-test-key"));
        QTest::keyClick(Focus(), Qt::Key_Enter); // the keypad's Enter
        // Saved and in use at once: the REST face checked the key.
        QTRY_VERIFY(!Parts(form).KeyOffer1->isVisible());
        QVERIFY(window.RestRequests("/api/v1/infos/formats") >= 1);
        QCOMPARE(Parts(form).Label5->text(), QStringLiteral("Status: 200 OK"));
        const fs::path ini = window.fixture.Dir().Path() / "config.ini";
        QCOMPARE(ReadFile(ini),
                 std::string("; my settings\n[config]\nLanguages=eng\nApiKey=quenmark-test-key\n"));
        QCOMPARE(Permissions(ini), fs::perms::owner_read | fs::perms::owner_write);
        QVERIFY(window.fixture.boxes.empty());

        // The movie file, typed and Enter: the results page, then a click saves.
        QTest::mouseClick(Parts(form).Edit1, Qt::LeftButton);
        QTest::keyClicks(Focus(), QString::fromStdString(window.movie.string()));
        QTest::keyClick(Focus(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(PageText(Parts(form).wb1).contains(QStringLiteral("Charade")),
                                 15000);
        const auto link =
            CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]"));
        QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {}, link);
        const fs::path saved = window.fixture.Dir().Path() / "Charade.1963.en.srt";
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(saved), 15000);
        QVERIFY(ReadFile(saved).find("Hi") != std::string::npos);
    }

    void theSettingsWindowChangesTheAccountAndKeepsTheFile() {
        KeyOnlyWindow window("[config]\nCustomContextMenus=0\nPassword=old\n\n[other]\nx=1\n");
        TForm1& form = window.fixture.Open();
        QVERIFY(window.fixture.WaitForSession());
        // The session panel's menu holds it, and Ctrl+, opens it from anywhere.
        QVERIFY(Parts(form).GroupBox2->actions().contains(Parts(form).Settings1));
        QCOMPARE(Parts(form).Settings1->text(), QStringLiteral("Settings..."));

        bool shown = false;
        QString problem;
        window.fixture.onDialog = [&](QDialog& dialog) {
            if (dialog.objectName() != QStringLiteral("SettingsDialog"))
                return int(QDialog::Rejected);
            shown = true;
            dialog.show();
            if (!QTest::qWaitFor(
                    [&] { return Focus() != nullptr && dialog.isAncestorOf(Focus()); }))
                problem = QStringLiteral("the dialog never got the focus");
            // The stored password is there, hidden; the key field has the focus.
            auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("PasswordEdit"));
            if (password->text() != QStringLiteral("old") ||
                password->echoMode() != QLineEdit::Password) {
                problem = QStringLiteral("the stored password is not shown hidden");
                return int(QDialog::Rejected);
            }
            dialog.findChild<QLineEdit*>(QStringLiteral("ApiKeyEdit"))->setFocus();
            QTest::keyClicks(Focus(), QStringLiteral("quenmark-test-key"));
            QTest::keyClick(Focus(), Qt::Key_Tab);
            QTest::keyClicks(Focus(), QStringLiteral("bob"));
            QTest::keyClick(Focus(), Qt::Key_Tab);
            QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(Focus(), QStringLiteral("secret"));
            QTest::keyClick(Focus(), Qt::Key_Tab);
            QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(Focus(), QStringLiteral("eng,ger"));
            auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("SettingsButtons"));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
            if (dialog.result() != QDialog::Accepted)
                problem = QStringLiteral("Save did not accept the dialog");
            return dialog.result();
        };
        Parts(form).Edit1->setFocus();
        QTRY_VERIFY(form.isActiveWindow());
        QTest::keyClick(Focus(), Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(shown);
        QCOMPARE(problem, QString());

        // Logged in to the REST face as bob, with the new languages.
        QTRY_VERIFY(window.RestRequests("/api/v1/login") >= 1);
        QCOMPARE(Parts(form).ComboBox1->count(), 2);
        QCOMPARE(Parts(form).ComboBox1->currentText(), QStringLiteral("eng"));
        const fs::path ini = window.fixture.Dir().Path() / "config.ini";
        QCOMPARE(ReadFile(ini), std::string("[config]\nCustomContextMenus=0\nPassword=secret\n"
                                            "Username=bob\nLanguages=eng,ger\n"
                                            "ApiKey=quenmark-test-key\n\n[other]\nx=1\n"));
        QCOMPARE(Permissions(ini), fs::perms::owner_read | fs::perms::owner_write);
        QVERIFY(window.fixture.boxes.empty());
    }

    // The key can be shown while the box is ticked, and the subtitle format
    // is chosen with the rest; saved, the next download asks for it.
    void theKeyCanBeShownAndTheFormatChosen() {
        KeyOnlyWindow window("[config]\nApiKey=quenmark-test-key\n");
        TForm1& form = window.fixture.Open();
        QVERIFY(window.fixture.WaitForSession());
        QString problem;
        bool shown = false;
        window.fixture.onDialog = [&](QDialog& dialog) {
            if (dialog.objectName() != QStringLiteral("SettingsDialog"))
                return int(QDialog::Rejected);
            shown = true;
            dialog.show();
            auto* key = dialog.findChild<QLineEdit*>(QStringLiteral("ApiKeyEdit"));
            auto* show = dialog.findChild<QCheckBox*>(QStringLiteral("ShowApiKey"));
            auto* format = dialog.findChild<QComboBox*>(QStringLiteral("SubFormatBox"));
            if (!QTest::qWaitFor([&] { return Focus() == key; }))
                problem = QStringLiteral("the key field never got the focus");
            else if (key->echoMode() != QLineEdit::Password || format->currentText() != "srt")
                problem = QStringLiteral("the key is not hidden, or the format not srt");
            // Alt+W ticks Show: the key reads as it stands; again, dots.
            // A mnemonic clicks the box the way a button's animated click does.
            QTest::keyClick(Focus(), Qt::Key_W, Qt::AltModifier);
            if (!QTest::qWaitFor(
                    [&] { return show->isChecked() && key->echoMode() == QLineEdit::Normal; }))
                problem = QStringLiteral("Show did not reveal the key");
            QTest::keyClick(Focus(), Qt::Key_W, Qt::AltModifier);
            if (!QTest::qWaitFor(
                    [&] { return !show->isChecked() && key->echoMode() == QLineEdit::Password; }))
                problem = QStringLiteral("the key stayed shown");
            // Alt+O to the format box, then down to webvtt.
            QTest::keyClick(Focus(), Qt::Key_O, Qt::AltModifier);
            if (!QTest::qWaitFor([&] { return Focus() == format; })) {
                problem = QStringLiteral("Alt+O does not reach the format box");
                return int(QDialog::Rejected);
            }
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(Focus(), Qt::Key_Down);
            QTest::keyClick(Focus(), Qt::Key_Return);
            return dialog.result();
        };
        Parts(form).Edit1->setFocus();
        QTRY_VERIFY(form.isActiveWindow());
        QTest::keyClick(Focus(), Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(shown);
        QCOMPARE(problem, QString());
        const fs::path ini = window.fixture.Dir().Path() / "config.ini";
        QCOMPARE(ReadFile(ini),
                 std::string("[config]\nApiKey=quenmark-test-key\nSubFormat=webvtt\n"));

        // In effect at once: the settings window shows it the next time.
        QString next;
        window.fixture.onDialog = [&](QDialog& dialog) {
            if (auto* format = dialog.findChild<QComboBox*>(QStringLiteral("SubFormatBox")))
                next = format->currentText();
            return int(QDialog::Rejected);
        };
        Parts(form).Settings1->trigger();
        QCOMPARE(next, QStringLiteral("webvtt"));
    }
    // Start-up and the settings window put settings to use alike: a window
    // that starts with them and one that is given them through the settings
    // window end up the same, down to the lines of config.ini the settings
    // window does not show.
    void startUpAndTheSettingsWindowGiveTheSameWindow() {
        const std::string wanted = "[config]\nCustomContextMenus=0\nLanguages=eng,ger\n"
                                   "ApiKey=quenmark-test-key\nSubFormat=webvtt\n";
        QStringList started;
        {
            KeyOnlyWindow window(wanted);
            window.fixture.Open();
            QVERIFY(window.fixture.WaitForSession());
            QTRY_COMPARE(Parts(window.fixture.Form()).Label5->text(),
                         QStringLiteral("Status: 200 OK"));
            started = SettingsState(window.fixture);
        }
        KeyOnlyWindow window("[config]\nLanguages=hun\n");
        TForm1& form = window.fixture.Open();
        QVERIFY(window.fixture.WaitForSession());
        QTRY_VERIFY(Parts(form).KeyOffer1->isVisible());
        // The user turns the menus off by hand while the window runs, then
        // pastes the key, the languages and the format in the settings window.
        const fs::path ini = window.fixture.Dir().Path() / "config.ini";
        {
            std::ofstream edited(ini, std::ios::app);
            edited << "CustomContextMenus=0\n";
        }
        QString problem;
        window.fixture.onDialog = [&](QDialog& dialog) {
            if (dialog.objectName() != QStringLiteral("SettingsDialog"))
                return int(QDialog::Rejected);
            dialog.show();
            auto* key = dialog.findChild<QLineEdit*>(QStringLiteral("ApiKeyEdit"));
            if (!QTest::qWaitFor([&] { return Focus() == key; })) {
                problem = QStringLiteral("the key field never got the focus");
                return int(QDialog::Rejected);
            }
            QTest::keyClicks(Focus(), QStringLiteral("quenmark-test-key"));
            QTest::keyClick(Focus(), Qt::Key_L, Qt::AltModifier);
            QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(Focus(), QStringLiteral("eng,ger"));
            QTest::keyClick(Focus(), Qt::Key_O, Qt::AltModifier);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(Focus(), Qt::Key_Down);
            QTest::keyClick(Focus(), Qt::Key_Enter);
            return dialog.result();
        };
        Parts(form).Edit1->setFocus();
        QTRY_VERIFY(form.isActiveWindow());
        QTest::keyClick(Focus(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(problem, QString());
        QTRY_COMPARE(Parts(form).Label5->text(), QStringLiteral("Status: 200 OK"));
        QCOMPARE(QString::fromStdString(ReadFile(ini)),
                 QStringLiteral("[config]\nLanguages=eng,ger\nCustomContextMenus=0\n"
                                "SubFormat=webvtt\nApiKey=quenmark-test-key\n"));
        QCOMPARE(SettingsState(window.fixture), started);
    }
};

QUENMARK_GUI_TEST(SettingsTest)

} // namespace quenmark::test

#include "SettingsTest.moc"
