// The results page inside the window: context menus and their commands, zoom.
#include "app/Controls.h"
#include "app/FindBar.h"
#include "browser/Zoom.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <fstream>
#include <sstream>

namespace quenmark::test {

namespace {

std::vector<Subtitle> ThreeSubtitles() {
    return {
        {"Metropolis",
         "1927",
         "eng",
         "812",
         "17136",
         "http://127.0.0.1:9/sub/1.zip",
         "Metropolis.1927.720p.BluRay",
         {},
         {}},
        {"Metropolis",
         "1927",
         "ger",
         "90",
         "17136",
         "http://127.0.0.1:9/sub/2.zip",
         "Metropolis.1927.DVDRip",
         {},
         {}},
        {"Nosferatu",
         "1922",
         "hun",
         "55",
         "13442",
         "http://127.0.0.1:9/sub/3.zip",
         "Nosferatu.1922.Restored",
         {},
         {}},
    };
}

// A window showing a results page of three rows, with its session done.
struct PageWindow {
    explicit PageWindow(const std::string& ini = {}) : fixture(ini, false) {
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QTRY_VERIFY(form.FDocumentLoaded);
        form.ShowSearchResults(MakeSearchAnswer(ThreeSubtitles()));
        QVERIFY(WaitForLoad(form.wb1));
        ok = true;
    }
    TForm1& Form() { return fixture.Form(); }
    WindowFixture fixture;
    bool ok = false;
};

void RightClick(TForm1& form, QPoint at) {
    QWidget* input = InputWidget(form.wb1);
    QTest::mousePress(input, Qt::RightButton, {}, at);
    QTest::mouseRelease(input, Qt::RightButton, {}, at);
}

void SelectElementText(TForm1& form, const QString& selector) {
    RunScript(form.wb1,
              QStringLiteral("(function(){var r=document.createRange();"
                             "r.selectNodeContents(document.querySelector('%1'));"
                             "var s=window.getSelection();s.removeAllRanges();s.addRange(r);})()")
                  .arg(selector));
}

QMenu* OpenPopup() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

void ClosePopups() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace

class PageCommandsTest final : public QObject {
    Q_OBJECT

private slots:
    void documentCompleteEnablesTheZoom() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        // Before any document has completed the zoom does nothing.
        QVERIFY(!form.FDocumentLoaded);
        form.UpDown1->Step(+1);
        QCOMPARE(form.Edit2->text(), QStringLiteral("105"));
        QCOMPARE(form.AppliedZoomPercent(), 0);
        QTRY_VERIFY(form.FDocumentLoaded);
        form.UpDown1->Step(+1);
        const double dpi =
            form.wb1->screen()->logicalDotsPerInchX() * form.wb1->devicePixelRatioF();
        QCOMPARE(form.AppliedZoomPercent(), OpticalZoomPercent(110, dpi));
        QCOMPARE(form.wb1->zoomFactor(),
                 PageZoomFactor(OpticalZoomPercent(110, dpi), form.wb1->devicePixelRatioF()));
        // Typing a number moves the position too; a new page keeps the zoom.
        form.Edit2->setText(QStringLiteral("150"));
        QCOMPARE(form.UpDown1->Position(), 150);
        form.ShowSearchResults(MakeSearchAnswer(ThreeSubtitles()));
        QVERIFY(WaitForLoad(form.wb1));
        QCOMPARE(form.wb1->zoomFactor(),
                 PageZoomFactor(OpticalZoomPercent(150, dpi), form.wb1->devicePixelRatioF()));
    }

    void contextMenusFollowWhatIsUnderThePointer() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        form.wb1->setFocus();

        RightClick(form, CentreOf(form.wb1, QStringLiteral("#status")) + QPoint(300, 40));
        QTRY_COMPARE(OpenPopup(), form.PopupMenu0);
        ClosePopups();

        ContextLinkElement = {};
        RightClick(form, CentreOf(form.wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]")));
        QTRY_COMPARE(OpenPopup(), form.PopupMenu5);
        // Dismissed without a choice: the link stays stored.
        ClosePopups();
        QCOMPARE(ContextLinkElement.url, QUrl(QStringLiteral("http://127.0.0.1:9/sub/1.zip")));
        QTRY_COMPARE(ContextLinkElement.target, QString());

        SelectElementText(form, QStringLiteral("#imdbid"));
        QTRY_VERIFY(form.wb1->hasSelection());
        RightClick(form, CentreOf(form.wb1, QStringLiteral("#imdbid")));
        QTRY_COMPARE(OpenPopup(), form.PopupMenu4);
        ClosePopups();

        // An image is not ours: the browser shows its own menu.
        form.wb1->LoadFromStream(
            "<html><body><img id=\"img\" width=\"60\" height=\"60\" src=\"data:image/png;base64,"
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU"
            "5ErkJggg==\">"
            "</body></html>",
            false);
        QVERIFY(WaitForLoad(form.wb1));
        RightClick(form, CentreOf(form.wb1, QStringLiteral("#img")));
        QTRY_VERIFY(OpenPopup() != nullptr);
        QVERIFY(OpenPopup() != form.PopupMenu0 && OpenPopup() != form.PopupMenu4 &&
                OpenPopup() != form.PopupMenu5);
        ClosePopups();
    }

    void customMenusOffLeavesEveryMenuToTheBrowser() {
        PageWindow window("[config]\nCustomContextMenus=0\n");
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        RightClick(form, CentreOf(form.wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]")));
        QTRY_VERIFY(OpenPopup() != nullptr);
        QVERIFY(OpenPopup() != form.PopupMenu5);
        ClosePopups();
        RightClick(form, CentreOf(form.wb1, QStringLiteral("#status")) + QPoint(300, 40));
        QTRY_VERIFY(OpenPopup() != nullptr);
        QVERIFY(OpenPopup() != form.PopupMenu0);
        ClosePopups();
    }

    void selectAllThenCopyPutsThePageText() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        QGuiApplication::clipboard()->clear();
        form.SelectAll1->trigger();
        QTRY_VERIFY(form.wb1->hasSelection());
        form.Copy1->trigger();
        QTRY_VERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("Results: 3")));
        QVERIFY(QGuiApplication::clipboard()->text().contains(
            QStringLiteral("Nosferatu.1922.Restored")));
        form.ClearSelection1->trigger();
        QTRY_VERIFY(!form.wb1->hasSelection());
    }

    void copyLinkAndProperties() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        RightClick(form, CentreOf(form.wb1, QStringLiteral("#imdblink")));
        QTRY_COMPARE(OpenPopup(), form.PopupMenu5);
        ClosePopups();
        form.CopyLink1->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("https://www.imdb.com/title/tt17136/"));
        QTRY_COMPARE(ContextLinkElement.target, QStringLiteral("_blank"));
        QString address, target;
        window.fixture.onDialog = [&](QDialog& dialog) {
            address = dialog.findChild<QLabel*>(QStringLiteral("PropertyAddress"))->text();
            target = dialog.findChild<QLabel*>(QStringLiteral("PropertyTarget"))->text();
            return int(QDialog::Accepted);
        };
        form.Properties1->trigger();
        QCOMPARE(address, QStringLiteral("https://www.imdb.com/title/tt17136/"));
        QCOMPARE(target, QStringLiteral("_blank"));
    }

    void copyImdbIdFillsTheSearchFieldWithoutSearching() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        form.ComboBox2->setCurrentIndex(1);
        form.Edit3->setEnabled(true);
        form.Edit4->setEnabled(true);
        form.Edit1->setText(QStringLiteral("something typed"));
        const std::size_t pagesBefore = form.wb1->CurrentPageBytes().size();
        SelectElementText(form, QStringLiteral("#imdbid"));
        QTRY_VERIFY(form.wb1->hasSelection());
        form.CopyIMDBidtosearchfield1->trigger();
        QCOMPARE(form.Edit1->text(), QStringLiteral("17136"));
        QCOMPARE(form.ComboBox2->currentIndex(), 2);
        QVERIFY(form.Edit3->isEnabled());
        QVERIFY(form.Edit4->isEnabled());
        QCOMPARE(std::size_t(form.wb1->CurrentPageBytes().size()), pagesBefore);
        QVERIFY(form.Button1->isEnabled());
    }

    void saveAsWritesThePageBytes() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        const auto file = window.fixture.Dir().Path() / "saved.html";
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            files->selectFile(QString::fromStdString(file.string()));
            return int(QDialog::Accepted);
        };
        form.SaveAs1->trigger();
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        QCOMPARE(QByteArray::fromStdString(bytes.str()), form.wb1->CurrentPageBytes());
        QVERIFY(window.fixture.boxes.empty());
    }

    void printToPdfAndPreview() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        const QString pdf =
            QString::fromStdString((window.fixture.Dir().Path() / "page.pdf").string());
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* print = qobject_cast<QPrintDialog*>(&dialog);
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        };
        form.Print1->trigger();
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        QVERIFY(
            QString::fromUtf8(text.readAllStandardOutput()).contains(QStringLiteral("Results: 3")));

        int pages = 0;
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* preview = dialog.findChild<QPrintPreviewWidget*>();
            preview->updatePreview();
            pages = preview->pageCount();
            return int(QDialog::Rejected);
        };
        form.Printpreview1->trigger();
        QVERIFY(pages >= 1);
    }

    void findOnPage() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        form.Find1->trigger();
        FindBar* bar = form.FindOnPageBar();
        QVERIFY(bar->isVisible());
        bar->Text()->setText(QStringLiteral("metropolis"));
        QTRY_COMPARE(bar->Status()->text(), QStringLiteral("1 of 4"));
        bar->MatchCase()->setChecked(true);
        QTRY_COMPARE(bar->Status()->text(), QStringLiteral("not found"));
        bar->MatchCase()->setChecked(false);
        bar->FindNext(true);
        QTRY_VERIFY(bar->Status()->text().endsWith(QStringLiteral("of 4")));
        QTest::keyClick(bar, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
    }

    void theLogoOpensTheHomePage() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        QTest::mouseClick(form.Image1, Qt::LeftButton);
        QCOMPARE(fixture.openedUrls.size(), std::size_t(1));
        QCOMPARE(fixture.openedUrls[0], QUrl(QStringLiteral("https://www.opensubtitles.org")));
    }
};

QUENMARK_GUI_TEST(PageCommandsTest)

} // namespace quenmark::test

#include "PageCommandsTest.moc"
