// What a newcomer meets around the results: the zoom box and the wheel, where
// save dialogs open, a link with no web browser, the REST panel without an
// account, and a quiet terminal.
#include "app/Controls.h"
#include "browser/Zoom.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/ScopedEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace quenmark::test {

namespace {

// Both entries are the same film: b is copied from a before its language is changed, so they
// differ only in "en" against "hu" and share the IMDb id behind the page's #imdblink.
std::vector<Subtitle> TwoSubtitles() {
    Subtitle a;
    a.MovieName = "Charade";
    a.MovieYear = "1963";
    a.ISO639 = "en";
    a.IDMovieImdb = "56923";
    Subtitle b = a;
    b.ISO639 = "hu";
    return {a, b};
}

// A wheel turned over the page, as the mouse gives it to the page's widget.
void Wheel(TForm1& form, int delta, Qt::KeyboardModifiers modifiers) {
    // The event goes to the widget inside the web view that takes its input, at that widget's
    // centre. sendEvent delivers it before returning, so a caller can check the zoom box on its
    // next line. A delta of 120 is one notch of an ordinary wheel.
    QWidget* target = InputWidget(Parts(form).wb1);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

using test::ScopedEnv;

// Gives a path the same absolute, Qt-style spelling that the dialog hook records, so the two can
// be compared as strings. The path need not exist, which matters for files still to be saved and
// folders already removed.
QString Native(const std::filesystem::path& path) {
    return QDir(QString::fromStdString(path.string())).absolutePath();
}

} // namespace

// Qt Test runs each private slot as a test. The slots share no members: each builds its own
// WindowFixture, so zoom, dialogs and service calls start afresh.
class FirstUseTest final : public QObject {
    Q_OBJECT

private slots:
    void ctrlWheelZoomsThroughTheZoomBox() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        QTRY_VERIFY(form.DocumentLoaded());
        // Wait for the view to have the child widget that takes its input, since the wheel events
        // below are aimed inside the view and not at the view itself.
        QTRY_VERIFY(Parts(form).wb1->focusProxy() != nullptr);
        // The logical DPI is multiplied by the device pixel ratio to get device pixels per inch:
        // 96 at a ratio of 1.5 gives 144.
        const double dpi =
            Parts(form).wb1->screen()->logicalDotsPerInchX() * Parts(form).wb1->devicePixelRatioF();
        // The expected factor comes from the helpers in browser/Zoom.h, so the checks show that
        // the page follows the box on whatever screen runs the test; they don't pin the
        // conversion's own numbers.
        const auto factor = [&](int position) {
            return PageZoomFactor(OpticalZoomPercent(position, dpi),
                                  Parts(form).wb1->devicePixelRatioF());
        };
        Wheel(form, 120, Qt::ControlModifier);
        QCOMPARE(Parts(form).Edit2->text(), QStringLiteral("105"));
        QCOMPARE(Parts(form).wb1->zoomFactor(), factor(105));
        // Two notches in one event count twice: at 5 per notch, 105 goes down by 10 to 95.
        Wheel(form, -240, Qt::ControlModifier);
        QCOMPARE(Parts(form).Edit2->text(), QStringLiteral("95"));
        // A fine wheel's small steps add up to one notch.
        Wheel(form, 60, Qt::ControlModifier);
        QCOMPARE(Parts(form).Edit2->text(), QStringLiteral("95"));
        // The 60 left over from the previous event and this 60 make 120, one notch, so 95 becomes
        // 100. If the remainder were dropped between events, the box would stay at 95.
        Wheel(form, 60, Qt::ControlModifier);
        QCOMPARE(Parts(form).Edit2->text(), QStringLiteral("100"));
        // Step away from 100 to 95, so that the checks after the plain wheel turn and after the
        // next page can tell a kept zoom from one that went back to 100.
        Wheel(form, -120, Qt::ControlModifier);
        // Without Ctrl the wheel scrolls and the zoom stays.
        Wheel(form, 120, Qt::NoModifier);
        QCOMPARE(Parts(form).Edit2->text(), QStringLiteral("95"));
        QCOMPARE(Parts(form).wb1->zoomFactor(), factor(95));
        // The next page keeps what the box says.
        form.ShowSearchResults(MakeSearchAnswer(TwoSubtitles()));
        QVERIFY(WaitForLoad(Parts(form).wb1));
        QCOMPARE(Parts(form).Edit2->text(), QStringLiteral("95"));
        QCOMPARE(Parts(form).wb1->zoomFactor(), factor(95));
    }

    // The zoom box keeps to its range: what the user typed beyond it is
    // brought into it once the typing ends, so the box shows the zoom in effect.
    void theZoomBoxShowsTheZoomInEffect() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        QTRY_VERIFY(form.DocumentLoaded());
        // Key presses below go to QApplication::focusWidget(), which is null until one of the
        // program's windows is active.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const double dpi =
            Parts(form).wb1->screen()->logicalDotsPerInchX() * Parts(form).wb1->devicePixelRatioF();
        const auto factor = [&](int position) {
            return PageZoomFactor(OpticalZoomPercent(position, dpi),
                                  Parts(form).wb1->devicePixelRatioF());
        };
        // The order of the rows matters. 250 is brought down to 200 and 30 up to 50, while "abc"
        // and the empty text fall back to the last good value, the 120 set by the row before them.
        // Return and Tab both count as the end of typing.
        const struct {
            const char* typed;
            Qt::Key end;
            const char* shown;
        } cases[] = {
            {"250", Qt::Key_Return, "200"}, {"30", Qt::Key_Tab, "50"},
            {"120", Qt::Key_Return, "120"}, {"abc", Qt::Key_Return, "120"},
            {"", Qt::Key_Tab, "120"},
        };
        for (const auto& c : cases) {
            Parts(form).Edit2->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Parts(form).Edit2));
            // Select and delete the old text first, or the typed digits would join what the
            // previous row left. For the empty row nothing is typed, so the box is truly empty
            // when Tab leaves it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
            QTest::keyClick(QApplication::focusWidget(), c.end);
            QCOMPARE(Parts(form).Edit2->text(), QString::fromLatin1(c.shown));
            // The page must have the zoom of the value shown, not of the one typed: after "250" it
            // is the factor for 200.
            QCOMPARE(Parts(form).wb1->zoomFactor(), factor(QString::fromLatin1(c.shown).toInt()));
        }
    }

    void saveDialogsOpenInDownloadsThenWhereTheLastSaveWent() {
        WindowFixture fixture;
        Subtitle night{"Night of the Living Dead", "1968", "en", "700",       "63350", "",
                       "Night.1968.English",       {},     {},   std::nullopt};
        night.FileBytes = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n";
        FakeConfig config;
        config.subtitles = {night};
        fixture.Service().Configure(config);
        const auto home = fixture.Dir().Path() / "home";
        std::filesystem::create_directories(home / "Downloads");
        std::filesystem::create_directories(home / "elsewhere");
        // Both variables are set before the window opens, so Downloads is looked for under this
        // temporary home. The .config folder is not created, so no user-dirs setting can send
        // Downloads elsewhere.
        const ScopedEnv homeEnv("HOME", home.string());
        const ScopedEnv configEnv("XDG_CONFIG_HOME", (home / ".config").string());
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());

        QStringList openedIn;
        QString saveTo;
        // Answers each dialog in place of the user. It reads saveTo by reference at the time of
        // the dialog: a path means save there, an empty string means cancel. Dialogs other than
        // file dialogs are refused and not recorded.
        fixture.onDialog = [&](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            if (!files)
                return int(QDialog::Rejected);
            // Record the folder before selectFile, because selecting an absolute path can move the
            // dialog to that path's folder and hide where it opened.
            openedIn << files->directory().absolutePath();
            if (saveTo.isEmpty())
                return int(QDialog::Rejected);
            files->selectFile(saveTo);
            return int(QDialog::Accepted);
        };
        // A title search has no movie to save beside: the subtitle's link asks.
        Parts(form).ComboBox2->setCurrentIndex(1);
        Parts(form).Edit1->setText(QStringLiteral("Night of the Living Dead"));
        QTest::mouseClick(Parts(form).Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            PageText(Parts(form).wb1).contains(QStringLiteral("Night.1968.English")), 15000);
        saveTo = Native(home / "elsewhere" / "night.srt");
        QTest::mouseClick(
            InputWidget(Parts(form).wb1), Qt::LeftButton, {},
            CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]")));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(home / "elsewhere" / "night.srt"), 15000);
        // Comparing the whole list also proves that the save asked just once, and that it opened
        // in Downloads although the file went to "elsewhere".
        QCOMPARE(openedIn, QStringList{Native(home / "Downloads")});

        // Save Page As opens where that went.
        saveTo = Native(home / "elsewhere" / "page.html");
        Parts(form).SaveAs1->trigger();
        QCOMPARE(openedIn.size(), 2);
        QCOMPARE(openedIn.back(), Native(home / "elsewhere"));
        QVERIFY(std::filesystem::exists(home / "elsewhere" / "page.html"));

        // Neither that folder nor Downloads is there any more: home.
        std::filesystem::remove_all(home / "Downloads");
        // The last folder used is the first choice and Downloads the second, so both have to go
        // before the dialog falls back to home.
        std::filesystem::remove_all(home / "elsewhere");
        // Only the opening folder matters now; with saveTo empty the hook cancels, and nothing is
        // written.
        saveTo.clear();
        Parts(form).SaveAs1->trigger();
        QCOMPARE(openedIn.size(), 3);
        QCOMPARE(openedIn.back(), Native(home));
    }

    void aLinkWithNoWebBrowserSaysSoAndCopiesTheAddress() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        QTRY_VERIFY(form.DocumentLoaded());
        form.ShowSearchResults(MakeSearchAnswer(TwoSubtitles()));
        QVERIFY(WaitForLoad(Parts(form).wb1));
        // No browser to be found: nothing on the path, none named.
        SetOpenUrlHook(nullptr);
        // An existing but empty folder as the whole PATH leaves no opener program to be found, and
        // unsetting the two variables removes a browser named by the environment.
        const TempDir empty;
        const ScopedEnv path("PATH", empty.Path().string());
        const ScopedEnv browser("BROWSER", std::nullopt);
        const ScopedEnv defaultBrowser("DEFAULT_BROWSER", std::nullopt);
        // Start from an empty clipboard, so the address read below can only come from this click.
        QApplication::clipboard()->clear();
        QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {},
                          CentreOf(Parts(form).wb1, QStringLiteral("#imdblink")));
        QTRY_COMPARE(fixture.boxes.size(), std::size_t(1));
        const QString address = QApplication::clipboard()->text();
        QVERIFY2(address.startsWith(QStringLiteral("https://www.imdb.com/title/tt")),
                 qPrintable(address));
        // The box must show the very address that was copied, so the user can check what a paste
        // will give.
        QVERIFY(fixture.boxes[0].text.contains(address));
        QVERIFY(fixture.boxes[0].text.contains(QStringLiteral("copied to the clipboard")));
    }

    void anApiKeyWithoutAnAccountReadsAsAWorkingSession() {
        WindowFixture fixture("[config]\nApiKey=quenmark-test-key\n");
        // The REST side is set up and named as the endpoint before the window opens, so the
        // session it starts is already a REST one.
        fixture.Service().ConfigureRest(RestConfig{});
        ::setenv("QUENMARK_ENDPOINT", fixture.Service().RestEndpoint().c_str(), 1);
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        // With a key and no account there is no token, yet the status is 200 OK. The panel must
        // explain each gap in words, and put off the limit and count until a download, instead of
        // looking like a failed login.
        QCOMPARE(Parts(form).Label1->text(),
                 QStringLiteral("Token: none needed (API key, no account)"));
        QCOMPARE(Parts(form).Label5->text(), QStringLiteral("Status: 200 OK"));
        QCOMPARE(Parts(form).Label9->text(), QStringLiteral("Checked: this address (no account)"));
        QCOMPARE(Parts(form).Label8->text(),
                 QStringLiteral("Download Limit (24h): shown after the first download"));
        QCOMPARE(Parts(form).Label7->text(),
                 QStringLiteral("Download Count (24h): shown after the first download"));
        // A click on the box shows what there is to know.
        QTest::mouseClick(Parts(form).GroupBox1, Qt::LeftButton, {}, QPoint(20, 30));
        auto* notice = form.findChild<QLabel*>(QStringLiteral("Notice1"));
        QVERIFY(notice && notice->isVisible());
        QVERIFY2(notice->text().contains(QStringLiteral("Without an account")),
                 qPrintable(notice->text()));
        // The explanation belongs in the notice; a message box would interrupt the user.
        QVERIFY(fixture.boxes.empty());
    }

    void theTerminalStaysQuietUnlessAskedFor() {
        for (const bool verbose : {false, true}) {
            WindowFixture fixture({}, true);
            const std::string movie = fixture.Dir().Write("Night.avi", "0123456789").string();
            // The program runs as a process of its own, so that its standard error holds only what
            // it printed itself.
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUENMARK_ENDPOINT"),
                       QString::fromStdString(fixture.Service().Endpoint()));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString(fixture.Dir().Path().string()));
            // Turning the sandbox off also makes the web engine print "Sandboxing disabled". That
            // gives both runs a known message: the verbose run must show it and the quiet run must
            // hold it back.
            env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
            program.setProcessEnvironment(env);
            QStringList args{QString::fromStdString(movie)};
            if (verbose)
                args.prepend(QStringLiteral("--verbose"));
            program.start(QStringLiteral(QUENMARK_APP_BINARY), args);
            QVERIFY(program.waitForStarted());
            // The file (not "--verbose") is searched at start.
            QTRY_VERIFY_WITH_TIMEOUT(Methods(fixture.Service()).size() >= 3, 30000);
            // The wait above makes index 2 valid. The search is the third call the service gets,
            // after two others.
            QCOMPARE(Methods(fixture.Service()).at(2), std::string("SearchSubtitles"));
            program.terminate();
            // Wait for the end before reading, since readAllStandardError returns only what has
            // arrived so far; a late line could otherwise be missed and the quiet run pass
            // wrongly.
            QVERIFY(program.waitForFinished(20000));
            const QString said = QString::fromLocal8Bit(program.readAllStandardError());
            if (verbose)
                QVERIFY2(said.contains(QStringLiteral("Sandboxing disabled")), qPrintable(said));
            else
                QVERIFY2(said.isEmpty(), qPrintable(said));
        }
    }
};

QUENMARK_GUI_TEST(FirstUseTest)

} // namespace quenmark::test

#include "FirstUseTest.moc"
