// Printing the results page from the window: one job at a time, the busy
// state while it runs, failures reported, closing in the middle.
#include "app/Controls.h"
#include "browser/PagePrinter.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/browser/PageWindow.h"

#include <QAction>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace quenmark::test {

namespace {

// Runs the pdftotext tool with "-" as its output, which sends the text to standard output. If the
// tool cannot be started the result is an empty string, so a check for expected text fails rather
// than passes.
QString PdfText(const std::filesystem::path& file) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"),
               {QString::fromStdString(file.string()), QStringLiteral("-")});
    text.waitForFinished(30000);
    return QString::fromUtf8(text.readAllStandardOutput());
}

// Answers the print dialog with a PDF file.
std::function<int(QDialog&)> PrintTo(const std::filesystem::path& file) {
    // The path is captured by value because the handler is kept and called after PrintTo() has
    // returned.
    return [file](QDialog& dialog) {
        // Anything but a print dialog, the preview included, is turned down, so it cannot be taken
        // for a print.
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        if (!print)
            return int(QDialog::Rejected);
        // Set on the dialog's own printer before Accepted is returned, so the job that follows
        // writes to the file and needs no real printer.
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(QString::fromStdString(file.string()));
        return int(QDialog::Accepted);
    };
}

} // namespace

class PagePrintTest final : public QObject {
    Q_OBJECT

private slots:
    void whileAPrintRunsNoOtherStartsAndTheWindowLooksBusy() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        const auto pdf = window.fixture.Dir().Path() / "page.pdf";
        int dialogs = 0;
        const auto printTo = PrintTo(pdf);
        // Wraps the PDF answer in a counter. The count shows below that a second request opens no
        // dialog at all.
        window.fixture.onDialog = [&](QDialog& dialog) {
            ++dialogs;
            return printTo(dialog);
        };
        Parts(form).Print1->trigger();
        // The count is already 1 when trigger() returns, so the dialog is answered inside that
        // call while the job itself goes on after it. The busy checks that follow must come before
        // anything that lets the event loop run, or the job could end first.
        QCOMPARE(dialogs, 1);
        QVERIFY(Parts(form).wb1->Printer().Busy());
        QVERIFY(!Parts(form).Print1->isEnabled());
        QVERIFY(!Parts(form).Printpreview1->isEnabled());
        QVERIFY(!Parts(form).SaveAs1->isEnabled());
        QVERIFY(Parts(form).Animate1->isVisible());
        QVERIFY(Parts(form).Animate1->Active());
        // Both are triggered from code while the job runs; the count staying at 1 shows that
        // neither reaches a dialog.
        Parts(form).Print1->trigger();
        Parts(form).Printpreview1->trigger();
        QCOMPARE(dialogs, 1);
        // Polling runs the event loop, which lets the job finish. Only then are the actions
        // expected to be enabled again and the PDF to be complete enough to read.
        QTRY_VERIFY(!Parts(form).wb1->Printer().Busy());
        QVERIFY(Parts(form).Print1->isEnabled());
        QVERIFY(Parts(form).Printpreview1->isEnabled());
        QVERIFY(Parts(form).SaveAs1->isEnabled());
        QVERIFY(!Parts(form).Animate1->isVisible());
        QVERIFY(window.fixture.boxes.empty());
        QVERIFY(PdfText(pdf).contains(QStringLiteral("Results: 3")));
    }

    void closingTheWindowMidPrintLetsThePrintEnd() {
        PageWindow window;
        QVERIFY(window.ok);
        const auto pdf = window.fixture.Dir().Path() / "closing.pdf";
        window.fixture.onDialog = PrintTo(pdf);
        Parts(window.Form()).Print1->trigger();
        // Makes sure that the close below really falls in the middle of a job and not after it.
        QVERIFY(Parts(window.Form()).wb1->Printer().Busy());
        window.fixture.Close();
        // The PDF is read right after Close() with no wait between, so closing must not return
        // before the running job has written its file.
        QVERIFY(PdfText(pdf).contains(QStringLiteral("Results: 3")));
        QVERIFY(window.fixture.boxes.empty());
    }

    void thePreviewShowsTheBusyStateWhileItPaints() {
        // Forty results instead of the default answer give the preview more to paint.
        PageWindow window({}, MakeSearchAnswer(40));
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        bool busyWhilePainting = false;
        int resolution = 0;
        int pages = 0;
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
            // A zero timer fires on the next pass of the event loop. The handler starts no loop of
            // its own, so the state is sampled in the one that runs while updatePreview() has the
            // pages painted. With the dialog as context, the timer is dropped if the dialog goes
            // first.
            QTimer::singleShot(0, &dialog, [&] {
                busyWhilePainting = Parts(form).Animate1->isVisible() &&
                                    Parts(form).Animate1->Active() &&
                                    Parts(form).wb1->Printer().Busy();
                resolution = preview->printer()->resolution();
            });
            auto* widget = dialog.findChild<QPrintPreviewWidget*>();
            // Asks for the pages to be painted now, so that pageCount() on the next line counts
            // real pages.
            widget->updatePreview();
            pages = widget->pageCount();
            // Leaves the preview without printing; the window must then drop its busy state, as
            // checked after the trigger.
            return int(QDialog::Rejected);
        };
        Parts(form).Printpreview1->trigger();
        QVERIFY(pages >= 1);
        QVERIFY(busyWhilePainting);
        // Pictures of pages finer than the screen only cost time here.
        QVERIFY(resolution > 0 && resolution <= 96);
        QVERIFY(!Parts(form).Animate1->isVisible());
        QVERIFY(Parts(form).Print1->isEnabled());
        QVERIFY(window.fixture.boxes.empty());
    }

    void thePreviewsOwnPrintReportsAFailure() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        // The folder "missing" is never created, so the PDF file cannot be opened for writing.
        const auto nowhere = window.fixture.Dir().Path() / "missing" / "page.pdf";
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
            auto* widget = dialog.findChild<QPrintPreviewWidget*>();
            // The pages must be painted first, because print() sends the preview's finished pages
            // to the printer.
            widget->updatePreview();
            preview->printer()->setOutputFormat(QPrinter::PdfFormat);
            preview->printer()->setOutputFileName(QString::fromStdString(nowhere.string()));
            widget->print(); // what the dialog's own Print button ends in
            return int(QDialog::Rejected);
        };
        Parts(form).Printpreview1->trigger();
        // Exactly one message for one failure. The check also guards the index below, since a
        // failed QCOMPARE leaves the test.
        QCOMPARE(window.fixture.boxes.size(), std::size_t(1));
        QVERIFY(window.fixture.boxes[0].text.contains(QStringLiteral("could not be printed")));
    }
};

QUENMARK_GUI_TEST(PagePrintTest)

} // namespace quenmark::test

#include "PagePrintTest.moc"
