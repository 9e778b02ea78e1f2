// New pages in the results browser: our own pages replace the content of the
// loaded document in place, a user's pages get a fresh document each, and
// either way the page is the one on screen and reported once.
#include "browser/PageReplace.h"
#include "browser/psvBrowser.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/browser/PageWindow.h"

#include <QAction>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

namespace quenmark::test {

namespace {

// Builds a page with no doctype and a root tag without attributes, which is the form FitsInPlace()
// accepts. Having no doctype also puts the document in quirks mode, which the mode test relies on.
QByteArray Page(const QByteArray& body, const QByteArray& head = {}) {
    return "<html><head><meta charset=\"utf-8\">" + head + "</head><body>" + body +
           "</body></html>";
}

// The id is put between single quotes as it is, so it must hold no quote or backslash. `%1` is the
// place where arg() inserts it.
QString Text(TpsvWebBrowser& view, const char* id) {
    return RunScript(
               &view,
               QStringLiteral("document.getElementById('%1').textContent").arg(QLatin1String(id)))
        .toString();
}

// A view showing its blank document, its completion already heard.
struct ShownView {
    // Shows the view, has it load its blank document and waits for that to complete. A signal spy
    // made after this counts only the pages of the test itself. Tests must check `ok` first, as a
    // constructor cannot fail a test.
    ShownView() {
        view.resize(600, 400);
        view.show();
        view.Loaded();
        ok = WaitForLoad(&view);
    }
    TpsvWebBrowser view;
    bool ok = false;
};

// A page over 2 MB whose text has everything a script string must escape,
// and characters of two and three bytes.
QByteArray BigPage() {
    // Rows are added until the bytes pass 3 MB, well over the 2 MB above which
    // QWebEnginePage::setHtml() does not show content. The row number makes each row different, so
    // a lost or swapped piece changes the text.
    QByteArray rows;
    for (int i = 0; rows.size() < 3 * 1024 * 1024; ++i)
        rows += "<div>row " + QByteArray::number(i) +
                " \"q\" \\ back\r\nline \xE2\x80\xA8 sep \xC3\xA9t\xC3\xA9</div>";
    // The last paragraph has an id of its own, so finding it shows that the tail of the page
    // arrived.
    return Page(rows + "<p id=\"last\">the very end</p>");
}

} // namespace

class PageReplaceTest final : public QObject {
    Q_OBJECT

private slots:
    void ourPagesNeitherNavigateNorLeaveHistory() {
        ShownView shown;
        QVERIFY(shown.ok);
        TpsvWebBrowser& view = shown.view;
        // The address of the blank document; it must stay the same while pages are replaced inside
        // it.
        const QUrl host = view.url();
        // The engine says it is busy for a moment, but nothing navigates.
        QSignalSpy navigations(view.page(), &QWebEnginePage::loadingChanged);
        for (int i = 1; i <= 3; ++i) {
            view.LoadFromStream(Page("<h3 id=\"h\">page " + QByteArray::number(i) + "</h3>"),
                                false);
            QVERIFY(WaitForLoad(&view));
            QCOMPARE(Text(view, "h"), QStringLiteral("page %1").arg(i));
        }
        // Zero signals after three pages means that each went into the loaded document by script
        // and not by a navigation, which would also have added to the history.
        QCOMPARE(navigations.size(), 0);
        QCOMPARE(view.url(), host);
        QVERIFY(!view.history()->canGoBack());
        QVERIFY(view.history()->count() <= 1);
    }

    // Uses a bare view and not ShownView, because the blank document's completion is the first one
    // counted. The totals run on: blank 1, ours 2, a user's 3, ours again 4, and the pair of quick
    // loads together 5.
    void documentCompleteOncePerPage() {
        TpsvWebBrowser view;
        view.show();
        QSignalSpy complete(&view, &TpsvWebBrowser::DocumentComplete);
        view.Loaded();
        QTRY_COMPARE(complete.size(), 1);
        view.LoadFromStream(Page("<p id=\"p\">ours</p>"), false);
        QTRY_COMPARE(complete.size(), 2);
        view.LoadFromStream(Page("<p id=\"p\">a user's</p>"), true);
        QTRY_COMPARE(complete.size(), 3);
        view.LoadFromStream(Page("<p id=\"p\">ours again</p>"), false);
        QTRY_COMPARE(complete.size(), 4);
        // A page replaced before it showed is not reported; the last one is.
        view.LoadFromStream(Page("<p id=\"p\">gone at once</p>"), false);
        // Comes before the event loop has run again, so the page above it has had no chance to
        // show.
        view.LoadFromStream(Page("<p id=\"p\">the last</p>"), false);
        QTRY_COMPARE(complete.size(), 5);
        // The total may reach 5 and then go on to 6 if the dropped page is reported late, so it is
        // checked again after half a second.
        QTest::qWait(500);
        QCOMPARE(complete.size(), 5);
        for (const auto& args : complete)
            QVERIFY(args.at(0).toBool());
        QCOMPARE(Text(view, "p"), QStringLiteral("the last"));
    }

    // The rows differ in what was loaded before: a page with scripts off, or one with scripts on,
    // whose document must not pass that right on to our next page.
    void ourPagesStayScriptFree_data() {
        QTest::addColumn<bool>("afterUserPage");
        QTest::newRow("after one of ours") << false;
        QTest::newRow("after a user's page") << true;
    }

    void ourPagesStayScriptFree() {
        QFETCH(bool, afterUserPage);
        ShownView shown;
        QVERIFY(shown.ok);
        TpsvWebBrowser& view = shown.view;
        view.LoadFromStream(Page("<p id=\"before\">before</p>"), afterUserPage);
        QVERIFY(WaitForLoad(&view));
        // Service data that carries markup of its own.
        const QByteArray hostile =
            "<p id=\"out\">static</p>"
            "<script>document.getElementById('out').textContent='script ran'</script>"
            "<img src=\"quenmark-page:/none\" "
            "onerror=\"document.getElementById('out').textContent='handler ran'\">";
        // The first round follows the page chosen by the row, the second always follows one of our
        // own.
        for (int i = 0; i < 2; ++i) {
            view.LoadFromStream(Page(hostile), false);
            QVERIFY(WaitForLoad(&view));
            // An image's error handler can run after the load is reported, so it gets time to do
            // so before the text is read.
            QTest::qWait(300);
            QCOMPARE(Text(view, "out"), QStringLiteral("static"));
        }
    }

    void userPagesRunTheirScriptsOnAFreshDocument_data() {
        QTest::addColumn<QByteArray>("padding");
        QTest::newRow("small") << QByteArray();
        // The padding goes into an HTML comment, so it makes the page large without changing what
        // it shows.
        QTest::newRow("over 2 MB") << QByteArray(3 * 1024 * 1024, 'x');
    }

    void userPagesRunTheirScriptsOnAFreshDocument() {
        QFETCH(QByteArray, padding);
        ShownView shown;
        QVERIFY(shown.ok);
        TpsvWebBrowser& view = shown.view;
        // Each page sets window.seen, which lives as long as its document's window. The second
        // page therefore reads "fresh second" in a new document, but would read "stale second" if
        // it had been put into the first one's.
        for (const char* name : {"first", "second", "third"}) {
            const QByteArray page =
                Page("<p id=\"out\">static</p><!--" + padding +
                         "--><script>document.getElementById('out').textContent ="
                         " (window.seen ? 'stale ' : 'fresh ') + document.title;"
                         " window.seen = true;</script>",
                     QByteArray("<title>") + name + "</title>");
            view.LoadFromStream(page, true);
            // The large row has megabytes to load and parse, hence the longer limit.
            QVERIFY(WaitForLoad(&view, 60000));
            QCOMPARE(Text(view, "out"), QStringLiteral("fresh %1").arg(QLatin1String(name)));
        }
        // Even though each of these pages gets a new document, the user must not be able to go
        // back to an earlier one.
        QVERIFY(!view.history()->canGoBack());
    }

    void bigPagesGoInPlaceWhole() {
        ShownView shown;
        QVERIFY(shown.ok);
        TpsvWebBrowser& view = shown.view;
        const QByteArray page = BigPage();
        // Guards the test itself: a smaller page would pass without trying the large case.
        QVERIFY(page.size() > 2 * 1024 * 1024);
        QSignalSpy navigations(view.page(), &QWebEnginePage::loadingChanged);
        view.LoadFromStream(page, false);
        QVERIFY(WaitForLoad(&view, 60000));
        QCOMPARE(navigations.size(), 0);
        QCOMPARE(Text(view, "last"), QStringLiteral("the very end"));
        // Every character arrived as it was sent.
        const QByteArray shownText =
            RunScript(&view, QStringLiteral("document.body.textContent")).toString().toUtf8();
        // Rebuilds the expected text from the markup. Splitting "<div>row 0</div>" at '>' gives
        // "<div" and "row 0</div"; only the second ends in a closing tag looked for, and cutting
        // it at its last '<' leaves "row 0". This works because the rows' text contains neither
        // '<' nor '>'.
        QByteArray sentText;
        for (QByteArray row : page.split('>'))
            if (row.endsWith("</div") || row.endsWith("</p"))
                sentText += row.left(row.lastIndexOf('<'));
        sentText.replace("\r\n", "\n"); // as the HTML parser reads line ends
        // The sizes are compared first because a mismatch then prints two numbers. The texts are
        // compared with QVERIFY so that a failure does not print megabytes.
        QCOMPARE(shownText.size(), sentText.size());
        QVERIFY(shownText == sentText);
    }

    // A document's mode is fixed when it is parsed, so a page with a doctype cannot take on
    // standards mode inside a quirks document. The change back needs a new document for the same
    // reason. Either way the page must be reported just once.
    void aPageAskingForAnotherModeGetsItsOwnDocument() {
        ShownView shown;
        QVERIFY(shown.ok);
        TpsvWebBrowser& view = shown.view;
        QSignalSpy complete(&view, &TpsvWebBrowser::DocumentComplete);
        view.LoadFromStream("<!DOCTYPE html>" + Page("<p id=\"p\">standard</p>"), false);
        QTRY_COMPARE(complete.size(), 1);
        QCOMPARE(Text(view, "p"), QStringLiteral("standard"));
        QCOMPARE(RunScript(&view, QStringLiteral("document.compatMode")).toString(),
                 QStringLiteral("CSS1Compat"));
        // Time for a second report to arrive if the new document and the page in it were announced
        // separately.
        QTest::qWait(300);
        QCOMPARE(complete.size(), 1);
        view.LoadFromStream(Page("<p id=\"p\">quirks again</p>"), false);
        QTRY_COMPARE(complete.size(), 2);
        QCOMPARE(Text(view, "p"), QStringLiteral("quirks again"));
        QCOMPARE(RunScript(&view, QStringLiteral("document.compatMode")).toString(),
                 QStringLiteral("BackCompat"));
    }

    // A doctype, in any letter case and also behind a comment, or an attribute on the root tag
    // rules a page out. A plain root tag in either case, or none at all, lets it in.
    void whatFitsInPlace() {
        struct Case {
            QByteArray html;
            bool fits;
        };
        const Case cases[] = {
            {"<html>\n<head></head><body>x</body></html>", true},
            {"<p>no root tag</p>", true},
            {"<!DOCTYPE html><html><body>x</body></html>", false},
            {"<!-- c --><!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html>", false},
            {"<html lang=\"hu\"><body>x</body></html>", false},
            {"<HTML><BODY>x</BODY></HTML>", true},
        };
        for (const auto& c : cases)
            QCOMPARE(FitsInPlace(c.html), c.fits);
    }

    void scriptStrings() {
        QCOMPARE(ScriptStringBody(u"a\"b\\c\nd\re\u2028f\u2029g\x01h"),
                 QStringLiteral("a\\\"b\\\\c\\nd\\re\\u2028f\\u2029g\\u0001h"));
        // A pair of surrogates is never cut between two chunks.
        QByteArray text(kReplaceChunkChars - 1, 'a');
        text += "\xF0\x9F\x8E\xAC";
        const QStringList scripts = ReplaceScripts(text, 7);
        QCOMPARE(scripts.size(), 2);
        QVERIFY(scripts[1].contains(QString::fromUtf8("\xF0\x9F\x8E\xAC")));
    }

    void savePageAsAfterANewPageSavesTheNewBytes() {
        PageWindow window;
        QVERIFY(window.ok);
        TForm1& form = window.Form();
        // Kept to prove below that the page really changed; otherwise the save at the end could
        // pass with the old bytes.
        const QByteArray first = Parts(form).wb1->CurrentPageBytes();
        // Shows only the third subtitle, so its title must be on the page and one from the earlier
        // answer must be gone.
        form.ShowSearchResults(MakeSearchAnswer({ThreeSubtitles()[2]}));
        QVERIFY(WaitForLoad(Parts(form).wb1));
        QVERIFY(Parts(form).wb1->CurrentPageBytes() != first);
        QVERIFY(PageText(Parts(form).wb1).contains(QStringLiteral("Nosferatu")));
        QVERIFY(!PageText(Parts(form).wb1).contains(QStringLiteral("Metropolis")));
        const auto file = window.fixture.Dir().Path() / "results.html";
        window.fixture.onDialog = [file](QDialog& dialog) {
            qobject_cast<QFileDialog*>(&dialog)->selectFile(QString::fromStdString(file.string()));
            return int(QDialog::Accepted);
        };
        Parts(form).SaveAs1->trigger();
        // Compared without waiting, so the file must be fully written by the time the trigger
        // returns.
        QCOMPARE(ReadPageFile(file), Parts(form).wb1->CurrentPageBytes());
    }
};

QUENMARK_GUI_TEST(PageReplaceTest)

} // namespace quenmark::test

#include "PageReplaceTest.moc"
