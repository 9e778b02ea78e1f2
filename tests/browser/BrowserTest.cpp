// The results browser on its own: loading, history, links, printing, the
// context-menu routing rule.
#include "browser/PagePrinter.h"
#include "browser/Zoom.h"
#include "browser/psvBrowser.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QTest>
#include <QWebEngineHistory>
#include <memory>
#include <vector>

namespace quenmark::test {

namespace {

// Works on raw bytes and names UTF-8 as their encoding, so bodies with other letters must be given
// as UTF-8 bytes. Head goes in after the charset line.
QByteArray Page(const QByteArray& body, const QByteArray& head = {}) {
    return "<html><head><meta charset=\"utf-8\">" + head + "</head><body>" + body +
           "</body></html>";
}

// A printer writing pictures of the pages to a PDF file, as a real printer
// gets them.
std::shared_ptr<QPrinter> PdfPrinter(const std::filesystem::path& file) {
    // Shared, because a print job holds on to its printer while it runs and the tests watch that
    // hold through a weak pointer.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(file.string()));
    // Replaces the much finer resolution that HighResolution sets, which would make the pictures
    // of the pages very large.
    printer->setResolution(150);
    return printer;
}

// A whole PDF file of pictures of pages: it starts and ends as one does.
bool IsWholePdf(const std::filesystem::path& file) {
    QFile pdf(QString::fromStdString(file.string()));
    if (!pdf.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = pdf.readAll();
    // A line break may follow the end mark, hence the trimming. The mark is the last thing
    // written, so a file cut short fails here.
    return bytes.startsWith("%PDF") && bytes.trimmed().endsWith("%%EOF");
}

// A link clicked after another in the same page: its navigation reaches the
// host after whatever the earlier click asked for, so once it is opened the
// earlier click has been answered.
const QUrl kLaterUrl(QStringLiteral("https://www.imdb.com/title/tt0013442/"));
const QByteArray kLaterLink =
    "<p><a id=\"later\" href=\"https://www.imdb.com/title/tt0013442/\">later</a></p>";

// Expects urls to be the list that the view's SetOpenExternal callback fills. Returns false if the
// later link has not been opened within the default time of qWaitFor.
bool ClickLaterLink(TpsvWebBrowser& view, const std::vector<QUrl>& urls) {
    const std::size_t before = urls.size();
    QTest::mouseClick(InputWidget(&view), Qt::LeftButton, {},
                      CentreOf(&view, QStringLiteral("#later")));
    // Growth alone is not enough: a late answer to the earlier click would lengthen the list too,
    // so the last entry must also be the later link.
    return QTest::qWaitFor([&] { return urls.size() > before && urls.back() == kLaterUrl; });
}

} // namespace

class BrowserTest final : public QObject {
    Q_OBJECT

private slots:
    void blankPageThenPagesReplaceEachOther() {
        TpsvWebBrowser view;
        view.resize(600, 400);
        view.show();
        QVERIFY(view.BlankDocumentOnCreate());
        // Starts the load of the blank page; without this call the wait below would have nothing
        // to wait for.
        view.Loaded();
        QVERIFY(WaitForLoad(&view));
        QCOMPARE(view.url(), QUrl(QStringLiteral("about:blank")));
        view.LoadFromStream(Page("<h3>first page</h3>"), false);
        QVERIFY(WaitForLoad(&view));
        QCOMPARE(PageText(&view), QStringLiteral("first page"));
        view.LoadFromStream(Page("<h3>second \xC3\xA9t\xC3\xA9</h3>"), false);
        QVERIFY(WaitForLoad(&view));
        // The bytes C3 A9 must come out as the one letter U+00E9. Read as Latin-1 they would give
        // two letters.
        QCOMPARE(PageText(&view), QStringLiteral("second \u00e9t\u00e9"));
        // The page is kept as the bytes that were handed in, not as a text made from them.
        QCOMPARE(view.CurrentPageBytes(), Page("<h3>second \xC3\xA9t\xC3\xA9</h3>"));
    }

    void pagesOverTwoMegabytesLoadWhole() {
        TpsvWebBrowser view;
        view.show();
        QByteArray rows;
        // A row takes 38 bytes plus its number. 60000 rows come to 2,280,000 bytes and 288,890
        // digits, about 2.57 million in all, against 2,097,152 for the limit checked below.
        for (int i = 0; i < 60000; ++i)
            rows += "<div>row " + QByteArray::number(i) + " with some padding text</div>";
        rows += "<p id=\"last\">the very end</p>";
        const QByteArray page = Page(rows);
        // Guards the test itself: with shorter rows the page could slip under the limit and the
        // rest would prove nothing.
        QVERIFY(page.size() > 2 * 1024 * 1024);
        view.LoadFromStream(page, false);
        QVERIFY(WaitForLoad(&view, 60000));
        QCOMPARE(RunScript(&view, QStringLiteral("document.getElementById('last').textContent"))
                     .toString(),
                 QStringLiteral("the very end"));
        // The last paragraph shows that the end arrived, and the count that nothing is missing in
        // between.
        QCOMPARE(
            RunScript(&view, QStringLiteral("document.querySelectorAll('div').length")).toInt(),
            60000);
    }

    void scriptsRunOnlyWhereAllowed() {
        TpsvWebBrowser view;
        view.show();
        const QByteArray page =
            Page("<p id=\"out\">static</p>"
                 "<script>document.getElementById('out').textContent='script ran';</script>");
        view.LoadFromStream(page, false);
        QVERIFY(WaitForLoad(&view));
        QCOMPARE(PageText(&view), QStringLiteral("static"));
        // The same bytes again with scripts allowed. The permission goes with each load, so the
        // refusal given to the first one must not stick.
        view.LoadFromStream(page, true);
        QVERIFY(WaitForLoad(&view));
        QCOMPARE(PageText(&view), QStringLiteral("script ran"));
    }

    void linkClicksOpenOutsideAndKeepThePage_data() {
        // An empty opened means that the click must open nothing at all.
        QTest::addColumn<QByteArray>("anchor");
        QTest::addColumn<QString>("opened");
        QTest::newRow("https")
            << QByteArray("<a id=\"l\" href=\"https://www.imdb.com/title/tt0017136/\">go</a>")
            << "https://www.imdb.com/title/tt0017136/";
        QTest::newRow("blank target")
            << QByteArray("<a id=\"l\" target=\"_blank\" href=\"http://127.0.0.1:9/x.zip\">go</a>")
            << "http://127.0.0.1:9/x.zip";
        // If this script ran, it would replace the whole body, and the check that the page still
        // starts with "results" would fail.
        QTest::newRow("javascript")
            << QByteArray("<a id=\"l\" href=\"javascript:document.body.innerHTML='gone'\">go</a>")
            << QString();
        QTest::newRow("file") << QByteArray("<a id=\"l\" href=\"file:///etc/passwd\">go</a>")
                              << QString();
    }

    void linkClicksOpenOutsideAndKeepThePage() {
        QFETCH(QByteArray, anchor);
        QFETCH(QString, opened);
        TpsvWebBrowser view;
        std::vector<QUrl> urls;
        view.SetOpenExternal([&](const QUrl& url) { urls.push_back(url); });
        view.resize(600, 400);
        view.show();
        view.LoadFromStream(Page("<p>results</p>" + anchor + kLaterLink), false);
        QVERIFY(WaitForLoad(&view));
        const QUrl page = view.url();
        QTest::mouseClick(InputWidget(&view), Qt::LeftButton, {},
                          CentreOf(&view, QStringLiteral("#l")));
        // Waits for the first address before the second click, so that the two arrive in a known
        // order.
        if (!opened.isEmpty())
            QTRY_COMPARE(urls.size(), std::size_t(1));
        // A refused click gives no sign to wait for. Once the later link has been opened, the
        // earlier click has been dealt with, and whatever it opened is in urls.
        QVERIFY(ClickLaterLink(view, urls));
        std::vector<QUrl> expected;
        if (!opened.isEmpty())
            expected.emplace_back(opened);
        expected.push_back(kLaterUrl);
        QCOMPARE(urls, expected);
        // The same address as before the clicks shows that the view itself went nowhere.
        QCOMPARE(view.url(), page);
        QVERIFY(PageText(&view).startsWith(QStringLiteral("results")));
    }

    void noGoingBackOrForward() {
        TpsvWebBrowser view;
        view.resize(600, 400);
        view.show();
        view.Loaded();
        QVERIFY(WaitForLoad(&view));
        view.LoadFromStream(Page("<h3>first page</h3>"), false);
        QVERIFY(WaitForLoad(&view));
        const QUrl first = view.url();
        // Back from the first results page would show the blank one.
        view.triggerPageAction(QWebEnginePage::Back);
        // A fixed wait, since a refused step back sends nothing to wait for.
        QTest::qWait(500);
        QCOMPARE(view.url(), first);
        view.LoadFromStream(Page("<h3>second page</h3>"), false);
        QVERIFY(WaitForLoad(&view));
        const QUrl second = view.url();
        QVERIFY(!view.history()->canGoBack());
        view.triggerPageAction(QWebEnginePage::Back);
        QWidget* input = InputWidget(&view);
        // Puts the focus into the page, so that the Alt+Left below goes there. Together with the
        // action above and the mouse's back button, three ways back are tried.
        QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
        QTest::mouseClick(input, Qt::BackButton, {}, QPoint(300, 300));
        QTest::qWait(500);
        QCOMPARE(view.url(), second);
        QCOMPARE(PageText(&view), QStringLiteral("second page"));
        // An older address is not answered with the newer bytes.
        view.load(first);
        // The result is left unread on purpose of the check: this load may well fail, and only
        // what the page then shows counts.
        WaitForLoad(&view);
        QVERIFY(!PageText(&view).contains(QStringLiteral("second page")));
    }

    void scriptLinksDoNothingUnderPageScripts_data() {
        QTest::addColumn<QByteArray>("element");
        // Each row tries to run this one script, which would turn the text "static" into "ran".
        const QByteArray run = "document.getElementById('out').textContent='ran'";
        QTest::newRow("link") << "<a id=\"l\" href=\"javascript:" + run + "\">go</a>";
        // Browsers skip leading blanks in an address and ignore letter case in its scheme, so this
        // is the same link as the first row's.
        QTest::newRow("letter case and blanks")
            << "<a id=\"l\" href=\" \tJavaScript:" + run + "\">go</a>";
        // The entity is a tab, which URL parsing removes, so the address still becomes a
        // javascript one.
        QTest::newRow("tab inside the scheme")
            << "<a id=\"l\" href=\"java&#9;script:" + run + "\">go</a>";
        // The click lands on the inner element, so the link has to be found among its ancestors.
        QTest::newRow("text inside the link")
            << "<a href=\"javascript:" + run + "\"><b id=\"l\">go</b></a>";
        // Here the script sits in the address a form is sent to, and no link is involved.
        QTest::newRow("form") << "<form action=\"javascript:" + run +
                                     "\"><button id=\"l\">go</button></form>";
    }

    void scriptLinksDoNothingUnderPageScripts() {
        QFETCH(QByteArray, element);
        TpsvWebBrowser view;
        std::vector<QUrl> urls;
        view.SetOpenExternal([&](const QUrl& url) { urls.push_back(url); });
        view.resize(600, 400);
        view.show();
        // Loaded with scripts allowed, as otherwise the scripts in the links would fail to run for
        // that reason alone.
        view.LoadFromStream(Page("<p id=\"out\">static</p>" + element +
                                 "<p><button id=\"own\" onclick=\"document.getElementById('out')"
                                 ".textContent='own script'\">own</button></p>" +
                                 kLaterLink),
                            true);
        QVERIFY(WaitForLoad(&view));
        const QUrl page = view.url();
        QTest::mouseClick(InputWidget(&view), Qt::LeftButton, {},
                          CentreOf(&view, QStringLiteral("#l")));
        QVERIFY(ClickLaterLink(view, urls));
        QCOMPARE(RunScript(&view, QStringLiteral("document.getElementById('out').textContent"))
                     .toString(),
                 QStringLiteral("static"));
        // Only the later link was opened: the script address was not passed on to the outside
        // either.
        QCOMPARE(urls, std::vector<QUrl>{kLaterUrl});
        QCOMPARE(view.url(), page);
        // The page's own scripts still run.
        QTest::mouseClick(InputWidget(&view), Qt::LeftButton, {},
                          CentreOf(&view, QStringLiteral("#own")));
        QTRY_COMPARE(RunScript(&view, QStringLiteral("document.getElementById('out').textContent"))
                         .toString(),
                     QStringLiteral("own script"));
    }

    void onePrintAtATimeAndThePrinterKeptToItsEnd() {
        TempDir dir;
        TpsvWebBrowser view;
        view.show();
        view.LoadFromStream(Page("<p>print me</p>"), false);
        QVERIFY(WaitForLoad(&view));
        auto printer = PdfPrinter(dir.Path() / "one.pdf");
        // Watches the printer without keeping it alive. The shared pointer is moved into Print(),
        // so from then on only the job decides how long the printer lives.
        const std::weak_ptr<QPrinter> held = printer;
        int calls = 0;
        bool result = false;
        QVERIFY(view.Printer().Print(std::move(printer), [&](bool ok) {
            ++calls;
            result = ok;
        }));
        // Print() returns while the job is still running, which is what lets the next calls meet a
        // busy printer.
        QVERIFY(view.Printer().Busy());
        QVERIFY(!held.expired());
        // A second job while one runs is refused, not reported as done.
        int refusedCalls = 0;
        // A refusal shows only in the return value; the callback of a refused job must not be
        // called, now or when the first job ends.
        QVERIFY(!view.Printer().Print(PdfPrinter(dir.Path() / "two.pdf"),
                                      [&](bool) { ++refusedCalls; }));
        QVERIFY(!view.Printer().PrintToPdf(
            QString::fromStdString((dir.Path() / "three.pdf").string()), QPageLayout(),
            QPageRanges(), [&](bool) { ++refusedCalls; }));
        QTRY_COMPARE(calls, 1);
        QVERIFY(result);
        // By the time the callback has been seen, the job must have let go of the printer.
        QVERIFY(held.expired());
        QVERIFY(!view.Printer().Busy());
        QCOMPARE(refusedCalls, 0);
        QVERIFY(IsWholePdf(dir.Path() / "one.pdf"));
    }

    void theViewGoingMidPrintLetsThePrintEnd() {
        TempDir dir;
        auto view = std::make_unique<TpsvWebBrowser>();
        view->show();
        view->LoadFromStream(Page("<p>print me</p>"), false);
        QVERIFY(WaitForLoad(view.get()));
        auto printer = PdfPrinter(dir.Path() / "gone.pdf");
        const std::weak_ptr<QPrinter> held = printer;
        // The callback does nothing, as whether it is called when the view goes is not part of
        // this check.
        QVERIFY(view->Printer().Print(std::move(printer), [](bool) {}));
        // Nothing processes events between this and the checks, so the print has to be finished,
        // and its printer released, within the view's destruction.
        view.reset();
        QVERIFY(held.expired());
        QVERIFY(IsWholePdf(dir.Path() / "gone.pdf"));
    }

    void contextTargets() {
        struct Case {
            bool link, selection, editable, media;
            ContextTarget expected;
        };
        // The rows give the order of precedence: media or an editable field makes it Other, even
        // on a link; a link comes before a selection; with none of them it is the background.
        const Case cases[] = {
            {false, false, false, false, ContextTarget::Background},
            {false, true, false, false, ContextTarget::Selection},
            {true, false, false, false, ContextTarget::Link},
            {true, true, false, false, ContextTarget::Link},
            {false, false, false, true, ContextTarget::Other},
            {true, false, false, true, ContextTarget::Other},
            {false, false, true, false, ContextTarget::Other},
        };
        for (const auto& c : cases)
            QCOMPARE(ClassifyContextRequest(c.link, c.selection, c.editable, c.media), c.expected);
    }

    void zoomTable() {
        struct Case {
            int position;
            double dpi;
            int expected;
        };
        // The position is scaled by dpi / 96, and halves go to the even number: 110 at 120 dpi is
        // 137.5 and gives 138, while 130 gives 162.5 and so 162, and 50 gives 62.5 and so 62.
        const Case cases[] = {
            {50, 96, 50},    {100, 96, 100},  {200, 96, 200}, {100, 120, 125},
            {110, 120, 138}, {130, 120, 162}, {50, 120, 62},  {100, 144, 150},
        };
        for (const auto& c : cases)
            QCOMPARE(OpticalZoomPercent(c.position, c.dpi), c.expected);
        // The percentage is divided by 100 and by the screen's scale, so 125 percent on a scale of
        // 1.25 leaves the page at 1.0, and the scale is not applied twice.
        QCOMPARE(PageZoomFactor(125, 1.25), 1.0);
        QCOMPARE(PageZoomFactor(150, 1.0), 1.5);
    }
};

QUENMARK_GUI_TEST(BrowserTest)

} // namespace quenmark::test

#include "BrowserTest.moc"
