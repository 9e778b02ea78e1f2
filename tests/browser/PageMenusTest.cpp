// The browser's own context menu, where the window leaves it to the browser:
// no item that does nothing, and its save items write the file chosen.
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/RowFixture.h"
#include "tests/browser/PageWindow.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QTest>
#include <QWebEnginePage>
#include <filesystem>

namespace quenmark::test {

namespace {

// Opens the browser's own context menu in a window configured to leave menus to it, then checks
// which page actions the menu offers and what its save items write. MenuAt right-clicks a point
// and returns the actions of the popup; tests compare these with the objects from wb1->pageAction
// and trigger those directly. Save dialogs are answered by a SaveAnswer set as the fixture's
// onDialog handler. The data rows of the save test share one window through rows_, while the other
// tests build their own.
constexpr char kCustomMenusOff[] = "[config]\nCustomContextMenus=0\n";

// A 1x1 PNG picture as a data address and as bytes.
constexpr char kPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQ"
    "GAhKmMIQAAAABJRU5ErkJggg==";

// The picture and the link target are both data addresses, so saving them needs no server. The
// link decodes to "hello there", the bytes the "link" row expects.
QByteArray PageWithImageAndLink() {
    return QByteArray("<html><body><p>page text</p><img id=\"img\" width=\"60\" height=\"60\" "
                      "src=\"data:image/png;base64,") +
           kPngBase64 +
           "\"><p><a id=\"dl\" href=\"data:text/plain;charset=utf-8,hello%20there\">a "
           "link</a></p></body></html>";
}

// The browser's menu for the element, with its page actions.
QList<QAction*> MenuAt(TForm1& form, QPoint at) {
    // A menu left open would be taken for the new one by the wait below, so it is closed first.
    ClosePopups();
    RightClick(form, at);
    QList<QAction*> actions;
    // After five seconds without a popup the list stays empty, so callers that depend on the menu
    // have to check it. On success the popup is left open for the caller to close.
    if (!QTest::qWaitFor([] { return OpenPopup() != nullptr; }, 5000))
        return actions;
    actions = OpenPopup()->actions();
    return actions;
}

// Chooses `file` in the next save dialog; counts the dialogs.
struct SaveAnswer {
    // An empty path means cancel: the dialog is rejected and nothing is selected.
    std::filesystem::path file;
    int dialogs = 0;
    int operator()(QDialog& dialog) {
        // Counted before the checks, so a rejected dialog or one of another kind counts too.
        ++dialogs;
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (!files || file.empty())
            return int(QDialog::Rejected);
        files->selectFile(QString::fromStdString(file.string()));
        return int(QDialog::Accepted);
    }
};

} // namespace

class PageMenusTest final : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init and cleanup around each data row as well as each plain test, and
    // cleanupTestCase once after the last, so rows_ can decide between rows whether the shared
    // window is kept.
    void init() { rows_.Drop(); }
    void cleanup() { rows_.DropIfFailed(); }
    void cleanupTestCase() { rows_.Reset(); }

    void theBrowsersMenuHasNoDeadItems() {
        PageWindow window(kCustomMenusOff);
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        const QWebEnginePage::WebAction dead[] = {QWebEnginePage::Back, QWebEnginePage::Forward,
                                                  QWebEnginePage::ViewSource,
                                                  QWebEnginePage::OpenLinkInThisWindow};
        const QPoint places[] = {
            CentreOf(Parts(form).wb1, QStringLiteral("#status")) + QPoint(300, 40),
            CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]"))};
        for (const QPoint at : places) {
            const QList<QAction*> actions = MenuAt(form, at);
            QVERIFY(!actions.isEmpty());
            // pageAction returns the same QAction object that the menu would contain, so the items
            // are compared by identity and not by their text, which may be translated.
            for (const auto action : dead)
                QVERIFY2(!actions.contains(Parts(form).wb1->pageAction(action)),
                         qPrintable(Parts(form).wb1->pageAction(action)->text()));
        }
        ClosePopups();
    }

    // The action travels as an int and is cast back to WebAction in the test. For "page" the
    // element is just a place to click, and the expected bytes are only a part of the file.
    void saveItemsWriteTheChosenFile_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("image") << int(QWebEnginePage::DownloadImageToDisk) << "#img"
                               << QByteArray::fromBase64(kPngBase64);
        QTest::newRow("link") << int(QWebEnginePage::DownloadLinkToDisk) << "#dl"
                              << QByteArray("hello there");
        QTest::newRow("page") << int(QWebEnginePage::SavePage) << "p" << QByteArray("page text");
    }

    void saveItemsWriteTheChosenFile() {
        QFETCH(int, action);
        QFETCH(QString, element);
        QFETCH(QByteArray, expected);
        // The rows share a window, each saving to a file of its own.
        PageWindow& window = rows_.Get(kCustomMenusOff);
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        // The window may have served an earlier row, whose boxes would otherwise fail the check at
        // the end of this one.
        window.fixture.boxes.clear();
        Parts(form).wb1->LoadFromStream(PageWithImageAndLink(), false);
        QVERIFY(WaitForLoad(Parts(form).wb1));
        // The row's name gives the file name, for example image.bin, so an earlier row's file
        // can't satisfy the wait for existence.
        SaveAnswer answer{window.fixture.Dir().Path() /
                          (std::string(QTest::currentDataTag()) + ".bin")};
        // Passed by reference so that the count goes up in this local object; a plain copy inside
        // the handler would leave answer.dialogs at 0.
        window.fixture.onDialog = std::ref(answer);
        // The menu must be opened before the trigger even though the action is triggered directly:
        // the image and link downloads act on the element last right-clicked.
        const QList<QAction*> actions = MenuAt(form, CentreOf(Parts(form).wb1, element));
        QAction* save = Parts(form).wb1->pageAction(QWebEnginePage::WebAction(action));
        QVERIFY(actions.contains(save));
        save->trigger();
        ClosePopups();
        QTRY_COMPARE(answer.dialogs, 1);
        QTRY_VERIFY(std::filesystem::exists(answer.file));
        // A saved page is written with its markup around the text, so it is only searched for
        // "page text"; the image and the link must match byte for byte. Both are polled, as the
        // file can exist before it is complete.
        if (action == QWebEnginePage::SavePage)
            QTRY_VERIFY(ReadPageFile(answer.file).contains(expected));
        else
            QTRY_COMPARE(ReadPageFile(answer.file), expected);
        QVERIFY(window.fixture.boxes.empty());
    }

    void aCancelledSaveWritesNothing() {
        PageWindow window(kCustomMenusOff);
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        Parts(form).wb1->LoadFromStream(PageWithImageAndLink(), false);
        QVERIFY(WaitForLoad(Parts(form).wb1));
        SaveAnswer answer; // cancels
        window.fixture.onDialog = std::ref(answer);
        MenuAt(form, CentreOf(Parts(form).wb1, QStringLiteral("#img")));
        Parts(form).wb1->pageAction(QWebEnginePage::DownloadImageToDisk)->trigger();
        ClosePopups();
        QTRY_COMPARE(answer.dialogs, 1);
        // Nothing signals that no file will come, so a late write is given 300 ms to appear before
        // the directory is listed.
        QTest::qWait(300);
        // The fixture's config.ini is the one entry allowed; a partly downloaded file under
        // another name would fail as well.
        for (const auto& entry : std::filesystem::directory_iterator(window.fixture.Dir().Path()))
            QCOMPARE(entry.path().filename().string(), std::string("config.ini"));
        QVERIFY(window.fixture.boxes.empty());
    }

private:
    RowFixture<PageWindow> rows_;
};

QUENMARK_GUI_TEST(PageMenusTest)

} // namespace quenmark::test

#include "PageMenusTest.moc"
