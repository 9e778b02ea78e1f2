// A subtitle from a title search goes where the save dialog says: the name
// it offers survives the dialog whole, a name typed without an extension
// gets the format's, and the notice names the file as it was written.
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/SearchWindow.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace quenmark::test {

namespace {

// Follows one subtitle from a title search to the disk. ServeEpisode() gives the fake service its
// only answer, the case searches for it and clicks its download link, and DialogUser then acts in
// the save dialog that opens. DialogUser also records the offered name and the number of dialogs,
// which the case checks together with the saved file and the window's notice. The service must be
// set up and the dialog hook installed before the search.
constexpr char kEpisodeText[] = "1\n00:00:01,000 --> 00:00:02,000\nSun Mountain\n";

// An episode named the way the service names every episode: the series in
// double quotes.
void ServeEpisode(LocalService& service) {
    Subtitle episode{"\"Bonanza\" Death on Sun Mountain",
                     "1959",
                     "en",
                     "12",
                     "529735",
                     "",
                     "\"Bonanza\" Death on Sun Mountain.Full - English",
                     {},
                     {},
                     std::nullopt};
    episode.FileBytes = kEpisodeText;
    episode.Others = {{"SubHearingImpaired", "0"}};
    FakeConfig config;
    config.subtitles = {episode};
    service.Configure(config);
}

// What the user does in the save dialog: the real (non-native) dialog opens
// in `folder`; `typed` replaces the offered name unless empty; Enter accepts.
struct DialogUser {
    // Must exist already; the case passes a temporary folder and later expects the notice to name
    // it in the same spelling.
    QString folder;
    QString typed;
    QString offered;
    // Counts file dialogs only, so that a second one for the same download is noticed.
    int opened = 0;

    // Runs the dialog and returns its result code. exec() blocks until the dialog closes, so the
    // typing is queued beforehand and happens inside the dialog's own event loop.
    int operator()(QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        // Any other dialog is turned down without being shown or counted.
        if (files == nullptr)
            return int(QDialog::Rejected);
        ++opened;
        // A native dialog has no Qt line edit to find and type into, so this is set before the
        // dialog is shown.
        files->setOption(QFileDialog::DontUseNativeDialog, true);
        files->setDirectory(folder);
        // The callback writes to this object, which must therefore outlive exec(). Having the
        // dialog as context drops the call if the dialog is destroyed first.
        QTimer::singleShot(0, files, [this, files] {
            const auto typing = [files] {
                return QApplication::focusWidget() != nullptr &&
                       files->isAncestorOf(QApplication::focusWidget()) &&
                       qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr;
            };
            // Without a focused name field the dialog is rejected, so exec() returns and the case
            // fails on the missing file instead of hanging.
            if (!QTest::qWaitFor(typing, 5000)) {
                files->reject();
                return;
            }
            auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            offered = edit->text();
            if (!typed.isEmpty()) {
                // Selects the whole offer, extension included, so that the typed name replaces it.
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(QApplication::focusWidget(), typed);
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        });
        return files->exec();
    }
};

} // namespace

class SaveDialogTest final : public QObject {
    Q_OBJECT

private slots:
    // An empty typed name means that the offer is accepted as it stands. "Bonanza" gains ".srt",
    // while "mine.ass" keeps the extension it has.
    void theOfferedAndTheTypedNamesAreSavedWithAnExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("the offer accepted")
            << QString() << QStringLiteral("Bonanza.Death.on.Sun.Mountain.Full.English.en.srt");
        QTest::newRow("a name without extension")
            << QStringLiteral("Bonanza") << QStringLiteral("Bonanza.srt");
        QTest::newRow("a name with one")
            << QStringLiteral("mine.ass") << QStringLiteral("mine.ass");
    }

    void theOfferedAndTheTypedNamesAreSavedWithAnExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        WindowFixture fixture;
        ServeEpisode(fixture.Service());
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        // The keys below go to the application's focus widget, which exists only while the window
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const TempDir target;
        DialogUser user{QString::fromStdString(target.Path().string()), typed, {}, 0};
        // Captured by reference, because the case reads the offered name and the count from this
        // same object afterwards.
        fixture.onDialog = [&user](QDialog& dialog) { return user(dialog); };

        Parts(form).ComboBox2->setCurrentIndex(kSearchMovieTitle);
        SearchTypeChosen(form);
        Parts(form).Edit1->setText(QStringLiteral("Bonanza"));
        Parts(form).Edit1->setFocus();
        const auto before = Parts(form).wb1->CurrentPageBytes();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // WaitForLoad() sees only a completion that comes after it is called, so the case first
        // waits until the results have replaced the earlier page.
        QTRY_VERIFY_WITH_TIMEOUT(Parts(form).wb1->CurrentPageBytes() != before, 15000);
        QVERIFY(WaitForLoad(Parts(form).wb1));
        QVERIFY(PageText(Parts(form).wb1).contains(QStringLiteral("Death on Sun Mountain")));
        QTest::mouseClick(
            InputWidget(Parts(form).wb1), Qt::LeftButton, {},
            CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]")));

        const auto path = target.Path() / saved.toStdString();
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(path), 15000);
        QCOMPARE(user.opened, 1);
        // The offer is built from the subtitle's name: the double quotes are gone, blanks and the
        // dash have become single dots, and the language "en" and the format's extension follow.
        QCOMPARE(user.offered, QStringLiteral("Bonanza.Death.on.Sun.Mountain.Full.English.en.srt"));
        QCOMPARE(ReadFile(path), std::string(kEpisodeText));
        // Nothing else was written there: no file without an extension.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(target.Path()), {}), 1);
        // The notice may not have been created yet, so the pointer is tested before the label is
        // used.
        QTRY_VERIFY(Parts(form).Notice1 != nullptr && Parts(form).Notice1->isVisible());
        QCOMPARE(Parts(form).Notice1->text(),
                 QStringLiteral("Saved %1 in %2").arg(saved, user.folder));
    }
};

// Needs the complete class above it, as the registered factory creates an instance with new.
QUENMARK_GUI_TEST(SaveDialogTest)

} // namespace quenmark::test

#include "SaveDialogTest.moc"
