// The results browser on its own: loading, links, context-menu routing rule.
#include "browser/Zoom.h"
#include "browser/psvBrowser.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"

#include <QTest>
#include <vector>

namespace quenmark::test {

namespace {

QByteArray Page(const QByteArray& body, const QByteArray& head = {}) {
    return "<html><head><meta charset=\"utf-8\">" + head + "</head><body>" + body +
           "</body></html>";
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
        view.Loaded();
        QVERIFY(WaitForLoad(&view));
        QCOMPARE(view.url(), QUrl(QStringLiteral("about:blank")));
        view.LoadFromStream(Page("<h3>first page</h3>"), false);
        QVERIFY(WaitForLoad(&view));
        QCOMPARE(PageText(&view), QStringLiteral("first page"));
        view.LoadFromStream(Page("<h3>second \xC3\xA9t\xC3\xA9</h3>"), false);
        QVERIFY(WaitForLoad(&view));
        QCOMPARE(PageText(&view), QStringLiteral("second \u00e9t\u00e9"));
        QCOMPARE(view.CurrentPageBytes(), Page("<h3>second \xC3\xA9t\xC3\xA9</h3>"));
    }

    void pagesOverTwoMegabytesLoadWhole() {
        TpsvWebBrowser view;
        view.show();
        QByteArray rows;
        for (int i = 0; i < 60000; ++i)
            rows += "<div>row " + QByteArray::number(i) + " with some padding text</div>";
        rows += "<p id=\"last\">the very end</p>";
        const QByteArray page = Page(rows);
        QVERIFY(page.size() > 2 * 1024 * 1024);
        view.LoadFromStream(page, false);
        QVERIFY(WaitForLoad(&view, 60000));
        QCOMPARE(RunScript(&view, QStringLiteral("document.getElementById('last').textContent"))
                     .toString(),
                 QStringLiteral("the very end"));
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
        view.LoadFromStream(page, true);
        QVERIFY(WaitForLoad(&view));
        QCOMPARE(PageText(&view), QStringLiteral("script ran"));
    }

    void linkClicksOpenOutsideAndKeepThePage_data() {
        QTest::addColumn<QByteArray>("anchor");
        QTest::addColumn<QString>("opened");
        QTest::newRow("https")
            << QByteArray("<a id=\"l\" href=\"https://www.imdb.com/title/tt0017136/\">go</a>")
            << "https://www.imdb.com/title/tt0017136/";
        QTest::newRow("blank target")
            << QByteArray("<a id=\"l\" target=\"_blank\" href=\"http://127.0.0.1:9/x.zip\">go</a>")
            << "http://127.0.0.1:9/x.zip";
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
        view.LoadFromStream(Page("<p>results</p>" + anchor), false);
        QVERIFY(WaitForLoad(&view));
        const QUrl page = view.url();
        const QPoint at = CentreOf(&view, QStringLiteral("#l"));
        QTest::mouseClick(InputWidget(&view), Qt::LeftButton, {}, at);
        QTest::qWait(600);
        if (opened.isEmpty()) {
            QVERIFY(urls.empty());
        } else {
            QTRY_COMPARE(urls.size(), std::size_t(1));
            QCOMPARE(urls[0], QUrl(opened));
        }
        QCOMPARE(view.url(), page);
        QVERIFY(PageText(&view).startsWith(QStringLiteral("results")));
    }

    void contextTargets() {
        struct Case {
            bool link, selection, editable, media;
            ContextTarget expected;
        };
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
        const Case cases[] = {
            {50, 96, 50},    {100, 96, 100},  {200, 96, 200}, {100, 120, 125},
            {110, 120, 138}, {130, 120, 162}, {50, 120, 62},  {100, 144, 150},
        };
        for (const auto& c : cases)
            QCOMPARE(OpticalZoomPercent(c.position, c.dpi), c.expected);
        QCOMPARE(PageZoomFactor(125, 1.25), 1.0);
        QCOMPARE(PageZoomFactor(150, 1.0), 1.5);
    }
};

QUENMARK_GUI_TEST(BrowserTest)

} // namespace quenmark::test

#include "BrowserTest.moc"
