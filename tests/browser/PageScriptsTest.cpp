// What a user's page with scripts on can do by itself (nothing outside the
// page), links handed over after the engine's callback, and a renderer that
// goes down taken up again.
#include "browser/ScriptLinkGuard.h"
#include "browser/psvBrowser.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include <csignal>
#include <vector>

namespace quenmark::test {

namespace {

QByteArray Page(const QByteArray& body) {
    return "<html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
}

// The title serves as a log: scripts in the test pages write to it and the tests read it back.
QString Title(TpsvWebBrowser& view) {
    return RunScript(&view, QStringLiteral("document.title")).toString();
}

} // namespace

class PageScriptsTest final : public QObject {
    Q_OBJECT

private slots:
    // Each case compares the whole output, so markup that should stay is checked along with the
    // emptied values. An emptied attribute comes out in double quotes, whatever quoting it had
    // before.
    void scriptAddressesAreNeutralisedInEveryAttribute() {
        // Browsers skip leading control characters and blanks in an address, drop tabs and line
        // ends inside it and decode character references first. So "&#106;ava&#x53;cript&colon;x"
        // is read as "javaScript:x" and must be emptied like the plain spelling. A srcdoc value is
        // a page in itself: it is decoded, treated the same way and written back with its quotes
        // as references.
        const struct {
            const char* in;
            const char* out;
        } cases[] = {
            {"<iframe src=\"javascript:alert(1)\"></iframe>", "<iframe src=\"\"></iframe>"},
            {"<a HREF='JaVaScRiPt:x()'>a</a>", "<a HREF=\"\">a</a>"},
            {"<a href=javascript:x()>a</a>", "<a href=\"\">a</a>"},
            {"<a href=\" \x01\tjava\nscript\r:x\">a</a>", "<a href=\"\">a</a>"},
            {"<a href=\"&#106;ava&#x53;cript&colon;x\">a</a>", "<a href=\"\">a</a>"},
            {"<a href=\"&#0000106&#97;vascript:x\">a</a>", "<a href=\"\">a</a>"},
            {"<a href=\"java&Tab;script&NewLine;:x\">a</a>", "<a href=\"\">a</a>"},
            {"<form action=\"javascript:x\"><button formaction=\"javascript:y\">",
             "<form action=\"\"><button formaction=\"\">"},
            {"<object data=\"javascript:x\"></object><embed src=\"javascript:x\">",
             "<object data=\"\"></object><embed src=\"\">"},
            {"<video poster=\"javascript:x\"><td background=\"javascript:x\">",
             "<video poster=\"\"><td background=\"\">"},
            {"<svg><a xlink:href=\"javascript:x\"><set attributeName=\"href\" "
             "to=\"javascript:x\"/>",
             "<svg><a xlink:href=\"\"><set attributeName=\"href\" to=\"\"/>"},
            {"<animate values=\"#a; javascript:x\">", "<animate values=\"\">"},
            {"<meta http-equiv=\"refresh\" content=\"0; url=javascript:x\">",
             "<meta http-equiv=\"refresh\" content=\"\">"},
            {"<iframe srcdoc=\"&lt;iframe src=&quot;javascript:x&quot;&gt;\"></iframe>",
             "<iframe srcdoc=\"<iframe src=&quot;&quot;>\"></iframe>"},
            // Not addresses, or not where the parser reads them: kept.
            {"<a href=\"https://x/?javascript:1\" title=\"JavaScript: a book\">a</a>",
             "<a href=\"https://x/?javascript:1\" title=\"JavaScript: a book\">a</a>"},
            {"<button onclick=\"javascript:go()\">b</button>",
             "<button onclick=\"javascript:go()\">b</button>"},
            {"<script>var a = '<a href=\"javascript:x\">';</script><p>",
             "<script>var a = '<a href=\"javascript:x\">';</script><p>"},
            {"<!-- <a href=\"javascript:x\"> --><p>", "<!-- <a href=\"javascript:x\"> --><p>"},
            {"<p>javascript:x</p>", "<p>javascript:x</p>"},
            // Markup after a raw-text element or a comment is read again.
            {"<title>t</title><!--><a href=\"javascript:x\">",
             "<title>t</title><!--><a href=\"\">"},
            {"<svg><style><a href=\"javascript:x\"></a></style></svg>",
             "<svg><style><a href=\"\"></a></style></svg>"},
        };
        for (const auto& c : cases)
            QCOMPARE(WithoutScriptAddresses(QByteArray(c.in)), QByteArray(c.out));
    }

    void aUserPageRunsNoScriptAddressAndOpensNoWindowByItself() {
        TpsvWebBrowser view;
        std::vector<QUrl> urls;
        // Collects each address the view hands to the outside, and must be set before the page
        // loads so that nothing is missed.
        view.SetOpenExternal([&](const QUrl& url) { urls.push_back(url); });
        view.resize(600, 400);
        view.show();
        view.LoadFromStream(
            Page("<script>document.title='page';"
                 "window.open('http://127.0.0.1:9/popup');</script>"
                 "<iframe src=\"&#x6A;avascript:top.document.title+='|iframe ran'\" "
                 "onload=\"document.title+='|loaded'\"></iframe>"),
            true);
        QVERIFY(WaitForLoad(&view));
        // The onload handler adds "|loaded", which shows that the page's own scripts run and that
        // the frame has had its turn. The exact comparison below then proves that the frame's
        // address added nothing.
        QTRY_VERIFY_WITH_TIMEOUT(Title(view).contains(QStringLiteral("|loaded")), 10000);
        QTest::qWait(300);
        QCOMPARE(Title(view), QStringLiteral("page|loaded"));
        // The page called window.open() with no click from the user, so no address may have been
        // handed over.
        QVERIFY(urls.empty());
    }

    // Notes at the moment of the handover whether the view is still deciding about a navigation.
    // It must not be: the handler then runs outside the engine's callback and is free to do things
    // that would be unsafe within it.
    void aLinkIsHandedOverAfterTheEnginesCallback() {
        TpsvWebBrowser view;
        std::vector<bool> deciding;
        view.SetOpenExternal([&](const QUrl&) { deciding.push_back(view.DecidingNavigation()); });
        view.resize(600, 400);
        view.show();
        view.LoadFromStream(Page("<a id=\"l\" href=\"http://127.0.0.1:9/x.gz\">get</a>"), false);
        QVERIFY(WaitForLoad(&view));
        // The click goes to the child widget that takes the engine's input, not to the view.
        QTest::mouseClick(InputWidget(&view), Qt::LeftButton, {},
                          CentreOf(&view, QStringLiteral("#l")));
        QTRY_COMPARE(deciding.size(), std::size_t(1));
        QCOMPARE(deciding[0], false);
    }

    // Runs once with scripts off and once with scripts on, as the two kinds of page are loaded in
    // different ways. A page is shown again after its first crash; if it goes down a second time
    // it is given up.
    void aRendererThatGoesDownIsReplacedAndThePageShownAgain() {
        for (const bool scripts : {false, true}) {
            TpsvWebBrowser view;
            view.resize(600, 400);
            view.show();
            view.Loaded();
            QVERIFY(WaitForLoad(&view));
            view.LoadFromStream(Page("<p>results before</p>"), scripts);
            QVERIFY(WaitForLoad(&view));
            QSignalSpy recovered(&view, &TpsvWebBrowser::RendererRecovered);
            const qint64 pid = view.page()->renderProcessPid();
            // More than a check of the value: kill() with 0 or a negative number would signal a
            // whole group of processes, the test among them.
            QVERIFY(pid > 0);
            QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 1, 15000);
            // True says that the page is being shown again; the last crash below gives false.
            QCOMPARE(recovered[0][0].toBool(), true);
            QTRY_COMPARE_WITH_TIMEOUT(PageText(&view), QStringLiteral("results before"), 15000);
            QVERIFY(view.page()->renderProcessPid() != pid);
            // Later pages go in as before.
            view.LoadFromStream(Page("<p>results after</p>"), false);
            QVERIFY(WaitForLoad(&view));
            QCOMPARE(PageText(&view), QStringLiteral("results after"));
            // An ordinary load is not a recovery, so the count must not move.
            QCOMPARE(recovered.size(), 1);

            // The same page bringing it down again is not shown a third time.
            const qint64 second = view.page()->renderProcessPid();
            QCOMPARE(::kill(static_cast<pid_t>(second), SIGKILL), 0);
            // The new page gets its own second chance, although the page before it had already
            // used one.
            QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 2, 15000);
            QTRY_COMPARE_WITH_TIMEOUT(PageText(&view), QStringLiteral("results after"), 15000);
            // The process id is read anew, since the renderer killed above has been replaced.
            QCOMPARE(::kill(static_cast<pid_t>(view.page()->renderProcessPid()), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 3, 15000);
            // This is the second crash of "results after", so it is not loaded again.
            QCOMPARE(recovered[2][0].toBool(), false);
            // The page given up is also forgotten, so no bytes of it remain to be saved. This is
            // polled because it may happen after the signal.
            QTRY_VERIFY_WITH_TIMEOUT(view.CurrentPageBytes().isEmpty(), 15000);
        }
    }
};

QUENMARK_GUI_TEST(PageScriptsTest)

} // namespace quenmark::test

#include "PageScriptsTest.moc"
