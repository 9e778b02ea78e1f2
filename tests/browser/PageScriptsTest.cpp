// What a user's page with scripts on can do by itself (nothing outside the
// page), links handed over after the engine's callback, and a renderer that
// goes down taken up again.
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

// The title serves as the log: the scripts under test append to it, and this reads back what ran.
QString Title(TpsvWebBrowser& view) {
    return RunScript(&view, QStringLiteral("document.title")).toString();
}

} // namespace

class PageScriptsTest final : public QObject {
    Q_OBJECT

private slots:
    // Three attempts in one page: an inline script, which may run; a window.open, which must lead
    // nowhere; and a frame whose address becomes a script address once the parser turns &#x6A;
    // into "j". Had that address run, the title would also hold "|iframe ran".
    void aUserPageRunsNoScriptAddressAndOpensNoWindowByItself() {
        TpsvWebBrowser view;
        std::vector<QUrl> urls;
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
        // The frame's onload marks the point where its address has been dealt with, so the title
        // is not judged before then.
        QTRY_VERIFY_WITH_TIMEOUT(Title(view).contains(QStringLiteral("|loaded")), 10000);
        // Something that must not happen cannot be polled for, so a late script or window gets a
        // little time to show itself.
        QTest::qWait(300);
        QCOMPARE(Title(view), QStringLiteral("page|loaded"));
        QVERIFY(urls.empty());
    }

    void aLinkIsHandedOverAfterTheEnginesCallback() {
        TpsvWebBrowser view;
        std::vector<bool> deciding;
        // Notes whether the view was still deciding the navigation at the moment the handler ran.
        // The false expected below means that the decision was already over.
        view.SetOpenExternal([&](const QUrl&) { deciding.push_back(view.DecidingNavigation()); });
        view.resize(600, 400);
        view.show();
        view.LoadFromStream(Page("<a id=\"l\" href=\"http://127.0.0.1:9/x.gz\">get</a>"), false);
        QVERIFY(WaitForLoad(&view));
        QTest::mouseClick(InputWidget(&view), Qt::LeftButton, {},
                          CentreOf(&view, QStringLiteral("#l")));
        QTRY_COMPARE(deciding.size(), std::size_t(1));
        QCOMPARE(deciding[0], false);
    }

    void aRendererThatGoesDownIsReplacedAndThePageShownAgain() {
        // A new view for each setting, so the signal count and the renderer start afresh.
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
            // Checked before the kill, because kill() with zero or a negative number signals a
            // whole group of processes instead of one.
            QVERIFY(pid > 0);
            QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 1, 15000);
            QCOMPARE(recovered[0][0].toBool(), true);
            QTRY_COMPARE_WITH_TIMEOUT(PageText(&view), QStringLiteral("results before"), 15000);
            QVERIFY(view.page()->renderProcessPid() != pid);
            // Later pages go in as before.
            view.LoadFromStream(Page("<p>results after</p>"), false);
            QVERIFY(WaitForLoad(&view));
            QCOMPARE(PageText(&view), QStringLiteral("results after"));
            // Loading another page is no recovery, so the count stays at one.
            QCOMPARE(recovered.size(), 1);

            // The same page bringing it down again is not shown a third time.
            const qint64 second = view.page()->renderProcessPid();
            QCOMPARE(::kill(static_cast<pid_t>(second), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 2, 15000);
            QTRY_COMPARE_WITH_TIMEOUT(PageText(&view), QStringLiteral("results after"), 15000);
            QCOMPARE(::kill(static_cast<pid_t>(view.page()->renderProcessPid()), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 3, 15000);
            // Signal 2 was the first loss with "results after", which was shown again. Signal 3 is
            // the second loss with that page, so it carries false and the view is left without
            // page bytes.
            QCOMPARE(recovered[2][0].toBool(), false);
            QTRY_VERIFY_WITH_TIMEOUT(view.CurrentPageBytes().isEmpty(), 15000);
        }
    }
};

QUENMARK_GUI_TEST(PageScriptsTest)

} // namespace quenmark::test

#include "PageScriptsTest.moc"
