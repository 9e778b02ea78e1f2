// A click on a subtitle's link in the results page: the file lands next to
// the movie, a notice says so, the panel's count is asked for again; other
// links still open outside.
#include "app/Controls.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/SearchWindow.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <iterator>

namespace quenmark::test {

namespace {

// "Árvíztűrő" in Windows-1250, as an old subtitle file holds it.
const std::string kCp1250Text = "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xC1rv\xEDzt\xFBr\xF5\r\n";
const std::string kUtf8Text =
    "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91\r\n";

// Night of the Living Dead, one English subtitle, in the service's catalogue.
void ServeNight(LocalService& service) {
    Subtitle night{"Night of the Living Dead", "1968", "en", "700",       "63350", "",
                   "Night.1968.English",       {},     {},   std::nullopt};
    night.FileBytes = "served by the catalogue\n";
    night.Others = {{"SubHearingImpaired", "0"}};
    FakeConfig config;
    config.subtitles = {night};
    service.Configure(config);
}

// Searches for `movie` the way a user does, once the session is up; true
// when Night's row is on the page.
bool SearchForFile(WindowFixture& fixture, TForm1& form, const std::filesystem::path& movie) {
    if (!fixture.WaitForSession())
        return false;
    Parts(form).Edit1->setText(QString::fromStdString(movie.string()));
    Parts(form).Edit1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    return QTest::qWaitFor(
        [&] { return PageText(Parts(form).wb1).contains(QStringLiteral("Night.1968.English")); },
        15000);
}

// The next subtitle file is served gzipped, `after` it was asked for: time
// enough for what a test does meanwhile.
void ScriptSlowFile(LocalService& service, const std::string& text,
                    std::chrono::milliseconds after) {
    const std::string gz = Gzip(text);
    service.Script(ScriptedAnswer{
        {{"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(gz.size()) + "\r\n\r\n", after},
         {gz, std::chrono::milliseconds(0)}},
        std::chrono::milliseconds(0),
        true});
}

// The file downloads asked of the service so far.
int FileGets(const LocalService& service) {
    int n = 0;
    for (const auto& request : service.Requests())
        n += request.rfind("GET ", 0) == 0 ? 1 : 0;
    return n;
}

} // namespace

class DownloadTest final : public QObject {
    Q_OBJECT

private slots:
    void aClickOnASubtitleSavesItNextToTheMovie() {
        WindowFixture fixture;
        Subtitle night{"Night of the Living Dead", "1968", "hu", "700",       "63350", "",
                       "Night.1968.Hungarian",     {},     {},   std::nullopt};
        night.FileBytes = kCp1250Text;
        night.Others = {{"SubEncoding", "CP1250"}, {"SubHearingImpaired", "0"}};
        FakeConfig config;
        config.subtitles = {night};
        fixture.Service().Configure(config);
        const std::filesystem::path movie =
            fixture.Dir().Write("Night.of.the.Living.Dead.1968.avi", "0123456789abcdef");
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());

        // The user names the file and presses Enter.
        Parts(form).Edit1->setText(QString::fromStdString(movie.string()));
        Parts(form).Edit1->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            PageText(Parts(form).wb1).contains(QStringLiteral("Night.1968.Hungarian")), 15000);

        const auto link =
            CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]"));
        QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {}, link);
        const auto saved = movie.parent_path() / "Night.of.the.Living.Dead.1968.hu.srt";
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(saved), 15000);
        QCOMPARE(ReadFile(saved), kUtf8Text); // converted to UTF-8
        QVERIFY(fixture.openedUrls.empty());
        QVERIFY(Parts(form).Notice1 != nullptr);
        QTRY_VERIFY(Parts(form).Notice1->isVisible());
        QCOMPARE(Parts(form).Notice1->text(),
                 QStringLiteral("Saved Night.of.the.Living.Dead.1968.hu.srt next to the movie"));
        // The panel asks for the day's count again after the download.
        QTRY_COMPARE(Methods(fixture.Service()).back(), std::string("NoOperation"));
        QCOMPARE(fixture.Service().XmlRpcDownloads(), std::size_t(1));

        // The same click again: the file is there, the user keeps it.
        int asked = 0;
        fixture.onDialog = [&](QDialog& dialog) {
            if (dialog.objectName() == QStringLiteral("ReplaceSubtitleBox"))
                ++asked;
            return int(QMessageBox::No);
        };
        std::ofstream(saved, std::ios::binary | std::ios::trunc) << "mine";
        QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {}, link);
        QTRY_COMPARE(asked, 1);
        QTRY_VERIFY(Parts(form).Notice1->text().contains(QStringLiteral("kept")));
        QCOMPARE(ReadFile(saved), std::string("mine"));

        // Links to other sites still open in the web browser.
        QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {},
                          CentreOf(Parts(form).wb1, QStringLiteral("#imdblink")));
        QTRY_COMPARE(fixture.openedUrls.size(), std::size_t(1));
        QVERIFY(fixture.openedUrls[0].toString().contains(QStringLiteral("tt63350")));
    }

    void aSecondClickWaitsForTheFirstAndYesSavesTheBytesAlreadyHere() {
        WindowFixture fixture;
        ServeNight(fixture.Service());
        const std::filesystem::path movie = fixture.Dir().Write("Night.avi", "0123456789abcdef");
        TForm1& form = fixture.Open();
        QVERIFY(SearchForFile(fixture, form, movie));

        // The file comes slowly, and meanwhile another program writes the name.
        const std::string text = "1\n00:00:01,000 --> 00:00:02,000\nDownloaded once\n";
        ScriptSlowFile(fixture.Service(), text, std::chrono::milliseconds(1500));
        const auto gets = [&] { return FileGets(fixture.Service()); };
        int asked = 0;
        fixture.onDialog = [&](QDialog& dialog) {
            if (dialog.objectName() == QStringLiteral("ReplaceSubtitleBox"))
                ++asked;
            return int(QMessageBox::Yes);
        };
        const auto link =
            CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]"));
        const auto saved = movie.parent_path() / "Night.en.srt";
        // While the first download waits for its file (the window's own
        // event loop runs meanwhile), the name is taken and the link clicked again.
        QStringList noticesMeanwhile;
        bool clickedAgain = false;
        QTimer meanwhile;
        meanwhile.setInterval(20);
        QObject::connect(&meanwhile, &QTimer::timeout, [&] {
            if (clickedAgain || gets() != 1)
                return;
            clickedAgain = true;
            std::ofstream(saved, std::ios::binary) << "theirs";
            QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {}, link);
        });
        QObject::connect(&meanwhile, &QTimer::timeout, [&] {
            if (clickedAgain && Parts(form).Notice1 && Parts(form).Notice1->isVisible() &&
                !noticesMeanwhile.contains(Parts(form).Notice1->text()))
                noticesMeanwhile << Parts(form).Notice1->text();
        });
        meanwhile.start();
        QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {}, link);
        // The first download ends: asked once, saved from the bytes it brought.
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(saved), text, 15000);
        QCOMPARE(asked, 1);
        QTRY_COMPARE(Parts(form).Notice1->text(),
                     QStringLiteral("Saved Night.en.srt next to the movie"));
        QVERIFY(clickedAgain);
        QCOMPARE(noticesMeanwhile.value(0),
                 QStringLiteral("This subtitle is already being downloaded"));
        QCOMPARE(gets(), 1);
        QCOMPARE(fixture.Service().XmlRpcDownloads(), std::size_t(0));
    }
    void aSearchEndingDuringADownloadLeavesTheAnimationToIt() {
        WindowFixture fixture;
        ServeNight(fixture.Service());
        const std::filesystem::path movie = fixture.Dir().Write("Night.avi", "0123456789abcdef");
        TForm1& form = fixture.Open();
        QVERIFY(SearchForFile(fixture, form, movie));

        // The file comes slowly; meanwhile the user searches again, and that
        // search is over long before the file is here.
        // The search runs inside the wait's events, so the file cannot end
        // the wait before it: a short delay is enough.
        const std::string text = "1\n00:00:01,000 --> 00:00:02,000\nSlow\n";
        ScriptSlowFile(fixture.Service(), text, std::chrono::milliseconds(600));
        const auto gets = [&] { return FileGets(fixture.Service()); };
        const auto saved = movie.parent_path() / "Night.en.srt";
        const auto animating = [&] {
            return Parts(form).Animate1->isVisible() && Parts(form).Animate1->Active();
        };
        bool searched = false;
        bool downloadStillRan = false;
        bool animatingAfterSearch = false;
        QTimer meanwhile;
        meanwhile.setInterval(20);
        QObject::connect(&meanwhile, &QTimer::timeout, [&] {
            if (searched || gets() != 1)
                return;
            searched = true;
            const auto before = Searches(fixture.Service()).size();
            Parts(form).Edit1->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // The search has come and gone; the download has not.
            downloadStillRan =
                Searches(fixture.Service()).size() == before + 1 && !std::filesystem::exists(saved);
            animatingAfterSearch = animating();
        });
        meanwhile.start();
        const auto link =
            CentreOf(Parts(form).wb1, QStringLiteral("a[title=\"Subtitle Download Link\"]"));
        QTest::mouseClick(InputWidget(Parts(form).wb1), Qt::LeftButton, {}, link);
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(saved), text, 15000);
        QVERIFY(searched);
        QVERIFY(downloadStillRan);
        QVERIFY(animatingAfterSearch);
        // Nothing runs any more: the animation is gone.
        QTRY_VERIFY(!Parts(form).Animate1->isVisible());
        QVERIFY(!Parts(form).Animate1->Active());
    }
};

QUENMARK_GUI_TEST(DownloadTest)

} // namespace quenmark::test

#include "DownloadTest.moc"
