// Save Page As: the bytes on screen, whole or not at all, and never nothing.
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/browser/PageWindow.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace quenmark::test {

namespace {

// Picks `file` in the save dialog; counts the dialogs.
std::function<int(QDialog&)> ChooseFile(const std::filesystem::path& file, int* dialogs) {
    // The path is copied into the returned function, but the counter is held by pointer, so the
    // caller's int must still be alive whenever a dialog opens.
    return [file, dialogs](QDialog& dialog) {
        ++*dialogs;
        qobject_cast<QFileDialog*>(&dialog)->selectFile(QString::fromStdString(file.string()));
        return int(QDialog::Accepted);
    };
}

// While it lives, no file of this process can grow past `bytes`: writes past
// it fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // The default action of SIGXFSZ ends the process. Once the signal is ignored, a write past
        // the limit returns an error instead, so this must come before the limit is lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Only the soft limit is lowered. The hard limit stays as it was, because an ordinary
        // process may raise its soft limit again only up to the hard one.
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit goes back up while the signal is still ignored, so no
    // write can meet the low limit with the default action in force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time, so copying is ruled out.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

class PageSaveTest final : public QObject {
    Q_OBJECT

private slots:
    void theBlankPageIsNotSaved() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        QTRY_VERIFY(form.DocumentLoaded());
        const auto file = fixture.Dir().Path() / "blank.html";
        int dialogs = 0;
        fixture.onDialog = ChooseFile(file, &dialogs);
        Parts(form).SaveAs1->trigger();
        // No dialog at all: the refusal comes before the user is asked for a file name.
        QCOMPARE(dialogs, 0);
        QVERIFY(!std::filesystem::exists(file));
        QCOMPARE(fixture.boxes.size(), std::size_t(1));
        QCOMPARE(fixture.boxes[0].text, QStringLiteral("There is no results page to save yet."));
    }

    void aFullDiskKeepsTheOldFileAndSaysSo() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        const auto file = window.fixture.Dir().Write("results.html", "the older page");
        // The page has to be larger than the 512 bytes allowed below, or the save would succeed
        // and the test would prove nothing.
        QVERIFY(Parts(form).wb1->CurrentPageBytes().size() > 1024);
        int dialogs = 0;
        window.fixture.onDialog = ChooseFile(file, &dialogs);
        {
            // The limit holds for the whole process, so this block keeps it to the one save and
            // lifts it before the second.
            const FileSizeLimit full(512);
            Parts(form).SaveAs1->trigger();
        }
        QCOMPARE(dialogs, 1);
        QCOMPARE(ReadPageFile(file), QByteArray("the older page"));
        QCOMPARE(window.fixture.boxes.size(), std::size_t(1));
        QVERIFY(window.fixture.boxes[0].text.startsWith(QStringLiteral("Cannot save the page to")));
        // With room again the same save goes through.
        Parts(form).SaveAs1->trigger();
        QCOMPARE(ReadPageFile(file), Parts(form).wb1->CurrentPageBytes());
        // Still the one box from the failed save: the second added none.
        QCOMPARE(window.fixture.boxes.size(), std::size_t(1));
    }

    // Chosen from the page's menu as a user does: the item says it asks
    // where, and a notice says where the page went.
    void savedFromTheMenuTheNoticeSaysWhere() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const auto file = window.fixture.Dir().Path() / "page.html";
        int dialogs = 0;
        window.fixture.onDialog = ChooseFile(file, &dialogs);
        // A real right click on the page, so the menu opens the way it does for a user and not
        // through trigger().
        RightClick(form, CentreOf(Parts(form).wb1, QStringLiteral("#status")) + QPoint(300, 40));
        QTRY_COMPARE(OpenPopup(), Parts(form).PopupMenu0);
        QMenu* menu = OpenPopup();
        QCOMPARE(Parts(form).SaveAs1->text(), QStringLiteral("Save Page As..."));
        QTest::mouseClick(menu, Qt::LeftButton, {},
                          menu->actionGeometry(Parts(form).SaveAs1).center());
        QTRY_COMPARE(dialogs, 1);
        QTRY_COMPARE(ReadPageFile(file), Parts(form).wb1->CurrentPageBytes());
        // The pointer is tested first because there may be no notice yet while this is polled.
        QTRY_VERIFY(Parts(form).Notice1 != nullptr && Parts(form).Notice1->isVisible());
        QCOMPARE(Parts(form).Notice1->text(),
                 QStringLiteral("Saved the page as page.html in ") +
                     QString::fromStdString(window.fixture.Dir().Path().string()));
        QVERIFY(window.fixture.boxes.empty());
    }

    // The parent folder "missing" is never created, so the chosen path cannot be opened for
    // writing.
    void aFolderThatIsNotThereSaysSo() {
        PageWindow window;
        QVERIFY(window.ok);
        int dialogs = 0;
        window.fixture.onDialog =
            ChooseFile(window.fixture.Dir().Path() / "missing" / "results.html", &dialogs);
        Parts(window.Form()).SaveAs1->trigger();
        QCOMPARE(window.fixture.boxes.size(), std::size_t(1));
        QVERIFY(window.fixture.boxes[0].text.startsWith(QStringLiteral("Cannot save the page to")));
    }
};

QUENMARK_GUI_TEST(PageSaveTest)

} // namespace quenmark::test

#include "PageSaveTest.moc"
