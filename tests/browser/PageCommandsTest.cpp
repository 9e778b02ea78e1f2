// The results page inside the window: context menus and their commands, zoom.
#include "app/Controls.h"
#include "browser/FindBar.h"
#include "browser/PagePrinter.h"
#include "browser/Zoom.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/WindowFixture.h"
#include "tests/browser/PageWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace quenmark::test {

// Drives a TForm1 window as a user would and checks what follows: which popup opens, what reaches
// the clipboard, a file or a dialog, the find status and the zoom. Apart from the zoom and logo
// tests, each test builds a PageWindow, stops unless window.ok, then clicks in wb1 or triggers an
// action reached through Parts(form). Dialogs are answered by the handler in
// window.fixture.onDialog, which has to be set before the action that opens them. The web engine
// works asynchronously, so results that depend on the page are polled with the QTRY macros, and a
// step that needs such a result waits for it first.
class PageCommandsTest final : public QObject {
    Q_OBJECT

private slots:
    void documentCompleteEnablesTheZoom() {
        // This test uses WindowFixture directly because it needs the moment before the first page
        // is complete; the check of DocumentLoaded below fails if Open() returns with a loaded
        // page.
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        // Before any document has completed the zoom does nothing.
        QVERIFY(!form.DocumentLoaded());
        // The step still moves the number shown, to 105, although nothing is applied to the page.
        // The next step therefore starts from 105 and gives the 110 expected below.
        Parts(form).UpDown1->Step(+1);
        QCOMPARE(Parts(form).Edit2->text(), QStringLiteral("105"));
        QCOMPARE(form.AppliedZoomPercent(), 0);
        QTRY_VERIFY(form.DocumentLoaded());
        Parts(form).UpDown1->Step(+1);
        // Logical DPI times the device pixel ratio gives the density of the actual screen, so the
        // expected zoom is worked out for whatever display runs the test instead of being a fixed
        // number.
        const double dpi =
            Parts(form).wb1->screen()->logicalDotsPerInchX() * Parts(form).wb1->devicePixelRatioF();
        QCOMPARE(form.AppliedZoomPercent(), OpticalZoomPercent(110, dpi));
        // Two values are checked: the percentage the form says it applied, and the factor the web
        // view really has after PageZoomFactor takes the device pixel ratio into account.
        QCOMPARE(
            Parts(form).wb1->zoomFactor(),
            PageZoomFactor(OpticalZoomPercent(110, dpi), Parts(form).wb1->devicePixelRatioF()));
        // Typing a number moves the position too; a new page keeps the zoom.
        Parts(form).Edit2->setText(QStringLiteral("150"));
        QCOMPARE(Parts(form).UpDown1->Position(), 150);
        // Loading another page must not put the view back to its default factor; the comparison
        // after the load still expects the factor for 150.
        form.ShowSearchResults(MakeSearchAnswer(ThreeSubtitles()));
        QVERIFY(WaitForLoad(Parts(form).wb1));
        QCOMPARE(
            Parts(form).wb1->zoomFactor(),
            PageZoomFactor(OpticalZoomPercent(150, dpi), Parts(form).wb1->devicePixelRatioF()));
    }

    void contextMenusFollowWhatIsUnderThePointer() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        Parts(form).wb1->setFocus();

        // The offset moves the click 300 pixels right and 40 down from the centre of #status, to a
        // spot where the general page menu is expected rather than the link or selection menu.
        RightClick(form, CentreOf(Parts(form).wb1, QStringLiteral("#status")) + QPoint(300, 40));
        QTRY_COMPARE(OpenPopup(), Parts(form).PopupMenu0);
        ClosePopups();

        // The stored link is shared state outside the form. It is emptied first so that the
        // address found afterwards can only come from this right click.
        ContextLinkElement = {};
        RightClick(
            form, CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]")));
        QTRY_COMPARE(OpenPopup(), Parts(form).PopupMenu5);
        // Dismissed without a choice: the link stays stored.
        ClosePopups();
        QCOMPARE(ContextLinkElement.url, QUrl(QStringLiteral("http://127.0.0.1:9/sub/1.zip")));
        QTRY_COMPARE(ContextLinkElement.target, QString());

        // The selection has to exist before the click, because it is what makes PopupMenu4 the
        // expected menu over this element. Selecting runs in the page, hence the polling before
        // the right click.
        SelectElementText(form, QStringLiteral("#imdbid"));
        QTRY_VERIFY(Parts(form).wb1->hasSelection());
        RightClick(form, CentreOf(Parts(form).wb1, QStringLiteral("#imdbid")));
        QTRY_COMPARE(OpenPopup(), Parts(form).PopupMenu4);
        ClosePopups();

        // An image is not ours: the browser shows its own menu.
        Parts(form).wb1->LoadFromStream(
            "<html><body><img id=\"img\" width=\"60\" height=\"60\" src=\"data:image/png;base64,"
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU"
            "5ErkJggg==\">"
            "</body></html>",
            false);
        QVERIFY(WaitForLoad(Parts(form).wb1));
        RightClick(form, CentreOf(Parts(form).wb1, QStringLiteral("#img")));
        QTRY_VERIFY(OpenPopup() != nullptr);
        // First wait until some popup is open, then rule out the window's three menus; the
        // browser's menu is a different object with no name to compare against.
        QVERIFY(OpenPopup() != Parts(form).PopupMenu0 && OpenPopup() != Parts(form).PopupMenu4 &&
                OpenPopup() != Parts(form).PopupMenu5);
        ClosePopups();
    }

    void customMenusOffLeavesEveryMenuToTheBrowser() {
        // With the setting at 0, the two places that open PopupMenu5 and PopupMenu0 in the test
        // above must open some other menu.
        PageWindow window("[config]\nCustomContextMenus=0\n");
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        RightClick(
            form, CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]")));
        QTRY_VERIFY(OpenPopup() != nullptr);
        QVERIFY(OpenPopup() != Parts(form).PopupMenu5);
        ClosePopups();
        RightClick(form, CentreOf(Parts(form).wb1, QStringLiteral("#status")) + QPoint(300, 40));
        QTRY_VERIFY(OpenPopup() != nullptr);
        QVERIFY(OpenPopup() != Parts(form).PopupMenu0);
        ClosePopups();
    }

    void selectAllThenCopyPutsThePageText() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        // An empty clipboard at the start means that the text found later was put there by Copy1
        // and is not left over from an earlier test.
        QGuiApplication::clipboard()->clear();
        Parts(form).SelectAll1->trigger();
        // Select all reaches the page asynchronously. Copying before the selection exists would
        // have nothing to copy, so the order with this wait in between matters.
        QTRY_VERIFY(Parts(form).wb1->hasSelection());
        Parts(form).Copy1->trigger();
        QTRY_VERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("Results: 3")));
        QVERIFY(QGuiApplication::clipboard()->text().contains(
            QStringLiteral("Nosferatu.1922.Restored")));
        Parts(form).ClearSelection1->trigger();
        QTRY_VERIFY(!Parts(form).wb1->hasSelection());
    }

    void copyLinkAndProperties() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        RightClick(form, CentreOf(Parts(form).wb1, QStringLiteral("#imdblink")));
        QTRY_COMPARE(OpenPopup(), Parts(form).PopupMenu5);
        ClosePopups();
        // The popup is already closed here, so the command has to work from the link remembered at
        // the right click, not from an open menu.
        Parts(form).CopyLink1->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("https://www.imdb.com/title/tt17136/"));
        // The target is polled because it may arrive later than the address. Properties1 is
        // triggered only afterwards, so that the dialog can show "_blank".
        QTRY_COMPARE(ContextLinkElement.target, QStringLiteral("_blank"));
        QString address, target;
        // The handler reads the labels while the dialog exists and copies their text out, then
        // returns the code the dialog ends with. Both strings are compared straight after the
        // trigger, so the dialog must have been handled by then.
        window.fixture.onDialog = [&](QDialog& dialog) {
            address = dialog.findChild<QLabel*>(QStringLiteral("PropertyAddress"))->text();
            target = dialog.findChild<QLabel*>(QStringLiteral("PropertyTarget"))->text();
            return int(QDialog::Accepted);
        };
        Parts(form).Properties1->trigger();
        QCOMPARE(address, QStringLiteral("https://www.imdb.com/title/tt17136/"));
        QCOMPARE(target, QStringLiteral("_blank"));
    }

    void copyImdbIdFillsTheSearchFieldWithoutSearching() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        // Index 1 and the two enabled edits are set up to differ from, or survive, the command: it
        // must move the box to index 2 but leave Edit3 and Edit4 enabled.
        Parts(form).ComboBox2->setCurrentIndex(1);
        Parts(form).Edit3->setEnabled(true);
        Parts(form).Edit4->setEnabled(true);
        Parts(form).Edit1->setText(QStringLiteral("something typed"));
        // The size of the current page stands in for "no search was made": it is compared again
        // after the command, together with Button1 still being enabled.
        const std::size_t pagesBefore = Parts(form).wb1->CurrentPageBytes().size();
        SelectElementText(form, QStringLiteral("#imdbid"));
        QTRY_VERIFY(Parts(form).wb1->hasSelection());
        Parts(form).CopyIMDBidtosearchfield1->trigger();
        // The field receives the bare digits 17136, without the "tt" that precedes them in the
        // link address, and replaces what was typed.
        QCOMPARE(Parts(form).Edit1->text(), QStringLiteral("17136"));
        QCOMPARE(Parts(form).ComboBox2->currentIndex(), 2);
        QVERIFY(Parts(form).Edit3->isEnabled());
        QVERIFY(Parts(form).Edit4->isEnabled());
        QCOMPARE(std::size_t(Parts(form).wb1->CurrentPageBytes().size()), pagesBefore);
        QVERIFY(Parts(form).Button1->isEnabled());
    }

    void saveAsWritesThePageBytes() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        const auto file = window.fixture.Dir().Path() / "saved.html";
        // Selecting a full path puts the file in the fixture's own directory, whatever folder the
        // dialog starts in.
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            files->selectFile(QString::fromStdString(file.string()));
            return int(QDialog::Accepted);
        };
        Parts(form).SaveAs1->trigger();
        // The file must equal the bytes of the page as loaded, not a version written out again by
        // the engine.
        QCOMPARE(ReadPageFile(file), Parts(form).wb1->CurrentPageBytes());
        QVERIFY(window.fixture.boxes.empty());
    }

    void printToPdfAndPreview() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        const QString pdf =
            QString::fromStdString((window.fixture.Dir().Path() / "page.pdf").string());
        // The printer is switched to PDF output with a file name before the dialog is accepted, so
        // the print job needs no real printer.
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* print = qobject_cast<QPrintDialog*>(&dialog);
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        };
        Parts(form).Print1->trigger();
        // Printing carries on after the dialog has closed. The PDF may be incomplete until Busy()
        // turns false, so it is not read before then.
        QTRY_VERIFY(!Parts(form).wb1->Printer().Busy());
        QVERIFY(window.fixture.boxes.empty());
        QProcess text;
        // Needs the pdftotext program on the path; "-" sends the text to standard output. If it
        // can't be started, waitForFinished returns false and the test fails.
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        QVERIFY(
            QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Results: 3")));

        // Starting from 0 makes the final check cover two things: that the preview dialog appeared
        // at all, and that it laid out at least one page.
        int pages = 0;
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* preview = dialog.findChild<QPrintPreviewWidget*>();
            // The preview is rendered on demand, so it is refreshed before its pages are counted.
            preview->updatePreview();
            pages = preview->pageCount();
            return int(QDialog::Rejected);
        };
        Parts(form).Printpreview1->trigger();
        QVERIFY(pages >= 1);
    }

    void findOnPage() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        Parts(form).Find1->trigger();
        FindBar* bar = form.FindOnPageBar();
        bar->SetSettleMs(0); // no typing here to wait out
        QVERIFY(bar->isVisible());
        // The lower-case word matches 4 times while case is ignored and not at all with MatchCase
        // on, which shows that changing the box searches again without new typing.
        bar->Text()->setText(QStringLiteral("metropolis"));
        QTRY_COMPARE(bar->Status()->text(), QStringLiteral("1 of 4"));
        bar->MatchCase()->setChecked(true);
        QTRY_COMPARE(bar->Status()->text(), QStringLiteral("not found"));
        bar->MatchCase()->setChecked(false);
        bar->FindNext(true);
        // Only the total is checked here, since the step may land on any of the matches.
        QTRY_VERIFY(bar->Status()->text().endsWith(QStringLiteral("of 4")));
        QTest::keyClick(bar, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
    }

    void copyLinkAndPropertiesGiveTheEncodedAddress() {
        auto subtitles = ThreeSubtitles();
        // The address mixes a raw space, a raw UTF-8 é (bytes C3 A9) and an already encoded plus.
        // The first two must become %20 and %C3%A9, while %2B must stay as it is, neither decoded
        // to "+" nor encoded again to %252B.
        subtitles[0].ZipDownloadLink = "http://127.0.0.1:9/sub/a b/caf\xC3\xA9.zip?n=1%2B1";
        PageWindow window({}, MakeSearchAnswer(subtitles));
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        const QString encoded =
            QStringLiteral("http://127.0.0.1:9/sub/a%20b/caf%C3%A9.zip?n=1%2B1");
        RightClick(
            form, CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]")));
        QTRY_COMPARE(OpenPopup(), Parts(form).PopupMenu5);
        ClosePopups();
        Parts(form).CopyLink1->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), encoded);
        QString address;
        window.fixture.onDialog = [&](QDialog& dialog) {
            address = dialog.findChild<QLabel*>(QStringLiteral("PropertyAddress"))->text();
            return int(QDialog::Accepted);
        };
        Parts(form).Properties1->trigger();
        QCOMPARE(address, encoded);
    }

    void copyImdbIdWithNothingSelectedChangesNothing() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        Parts(form).ComboBox2->setCurrentIndex(1);
        Parts(form).Edit1->setText(QStringLiteral("something typed"));
        QGuiApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
        // The missing selection is the precondition. Field, search type and clipboard each hold a
        // known value beforehand, so a command that wrote an empty string to any of them would be
        // noticed.
        QVERIFY(!Parts(form).wb1->hasSelection());
        Parts(form).CopyIMDBidtosearchfield1->trigger();
        QCOMPARE(Parts(form).Edit1->text(), QStringLiteral("something typed"));
        QCOMPARE(Parts(form).ComboBox2->currentIndex(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("on the clipboard"));
        QVERIFY(window.fixture.boxes.empty());
    }

    void findForgetsItsCountOnANewPage() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        Parts(form).Find1->trigger();
        FindBar* bar = form.FindOnPageBar();
        bar->Text()->setText(QStringLiteral("metropolis"));
        QTRY_COMPARE(bar->Status()->text(), QStringLiteral("1 of 4"));
        form.ShowSearchResults(MakeSearchAnswer(ThreeSubtitles()));
        QVERIFY(WaitForLoad(Parts(form).wb1));
        // Compared without polling: the old "1 of 4" has to be gone by the time the new page has
        // loaded, because it counted matches in the previous page.
        QCOMPARE(bar->Status()->text(), QString());
    }

    void findSaysNotFoundOnlyOnceTheTextSettles() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        // Keys are sent to the focus widget, and Qt has one only while a window of the application
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Parts(form).Find1->trigger();
        FindBar* bar = form.FindOnPageBar();
        QCOMPARE(QApplication::focusWidget(), bar->Text());
        // The spy is attached before the first key, so it also records results that are replaced
        // too quickly to be seen in the status text.
        QSignalSpy results(bar, &FindBar::SearchDone);
        // A slip of the finger, mended at once: "metropolisz", then Backspace.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("metropolisz"), {}, 20);
        QTest::qWait(150);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTRY_COMPARE(bar->Status()->text(), QStringLiteral("1 of 4"));
        // Waits past the settle time, so that a "not found" still pending for the mistyped word
        // would have shown up by now.
        QTest::qWait(FindBar::kSettleMs + 200);
        // The first argument of SearchDone says whether the text was found; no result reported
        // during the slip may be false.
        for (const auto& result : results)
            QVERIFY(result.at(0).toBool());
        QCOMPARE(bar->Status()->text(), QStringLiteral("1 of 4"));
        // Text that stays unmatched is reported once it has settled.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q);
        QTRY_COMPARE(bar->Status()->text(), QStringLiteral("not found"));
    }

    // Typing lands on the first match wherever the last click in the page
    // was (the engine would search on from there); Enter then goes on.
    void typingLandsOnTheFirstMatch() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        for (const char* clicked : {"#downloads", "#status", "h3"}) {
            // One window for all three: after the first, the bar is closed as a
            // user closes it and a new page comes, as after a new search.
            if (form.FindOnPageBar()->isVisible()) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                QTRY_VERIFY(!form.FindOnPageBar()->isVisible());
                form.ShowSearchResults(MakeSearchAnswer(ThreeSubtitles()));
                QVERIFY(WaitForLoad(Parts(form).wb1));
            }
            QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {},
                              CentreOf(Parts(form).wb1, QString::fromLatin1(clicked)));
            // Ctrl+F goes to the focus widget, so the click must have moved the focus into the
            // page first; otherwise the shortcut would be tried from elsewhere.
            QTRY_VERIFY(Parts(form).wb1->isAncestorOf(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
            FindBar* bar = form.FindOnPageBar();
            QTRY_COMPARE(QApplication::focusWidget(), bar->Text());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("metropolis"));
            QTRY_COMPARE(bar->Status()->text(), QStringLiteral("1 of 4"));
            // Return moves from match 1 to match 2, which also proves that the typing before it
            // ended on the first match and not on the one nearest the click.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_COMPARE(bar->Status()->text(), QStringLiteral("2 of 4"));
        }
    }

    void findAndPrintKeysWorkInThePage() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {},
                          CentreOf(Parts(form).wb1, QStringLiteral("#status")) + QPoint(300, 40));
        QTRY_VERIFY(Parts(form).wb1->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(form.FindOnPageBar()->isVisible());
        QCOMPARE(QApplication::focusWidget(), form.FindOnPageBar()->Text());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Closing the bar has to give the focus back to the page, as the Ctrl+P below is sent from
        // there.
        QTRY_VERIFY(Parts(form).wb1->isAncestorOf(QApplication::focusWidget()));
        bool printDialog = false;
        window.fixture.onDialog = [&](QDialog& dialog) {
            printDialog = qobject_cast<QPrintDialog*>(&dialog) != nullptr;
            // Rejecting ends the dialog without printing; the test only needs to know that a print
            // dialog was what the key opened.
            return int(QDialog::Rejected);
        };
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
        QTRY_VERIFY(printDialog);
    }

    void theLogoOpensTheHomePage() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        QTest::mouseClick(Parts(form).Image1, Qt::LeftButton);
        // Exactly one address must have been recorded, so a click that is handled twice fails
        // here.
        QCOMPARE(fixture.openedUrls.size(), std::size_t(1));
        QCOMPARE(fixture.openedUrls[0], QUrl(QStringLiteral("https://www.opensubtitles.org")));
    }
};

QUENMARK_GUI_TEST(PageCommandsTest)

} // namespace quenmark::test

#include "PageCommandsTest.moc"
