// The session panel against the local service: log-in, download info,
// refresh, keep-alive and log-out.
#include "app/Controls.h"
#include "app/SettingsDialog.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace quenmark::test {

// A close limit the bound tests wait out in full.
constexpr std::chrono::milliseconds kShortCloseLimit{300};

class SessionTest final : public QObject {
    Q_OBJECT

private slots:
    void anonymousLogInFillsThePanel() {
        WindowFixture fixture;
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QCOMPARE(Parts(form).Label1->text(), QStringLiteral("Token: q7n2k4dl0v3hc5sa1mp8tr9ue6"));
        QCOMPARE(Parts(form).Label5->text(), QStringLiteral("Status: 200 OK"));
        QCOMPARE(Parts(form).Label9->text(), QStringLiteral("Checked Client IP: 192.0.2.17"));
        QCOMPARE(Parts(form).Label8->text(), QStringLiteral("Download Limit (24h): 200"));
        QCOMPARE(Parts(form).Label7->text(), QStringLiteral("Download Count (24h): 3"));
        // Each label fits its new text.
        for (QLabel* label : {Parts(form).Label1, Parts(form).Label5, Parts(form).Label9,
                              Parts(form).Label8, Parts(form).Label7})
            QVERIFY(label->width() >= label->sizeHint().width());
        QCOMPARE(Parts(form).Label1->toolTip(), QStringLiteral("q7n2k4dl0v3hc5sa1mp8tr9ue6"));
        const auto calls = fixture.Service().Calls();
        // The first two parameters are the user name and password; both empty is what makes the
        // log-in anonymous.
        QCOMPARE(calls.at(0).params,
                 (std::vector<std::string>{"", "", "en", "Torvanic - Quenmark v1.0"}));
        QCOMPARE(calls.at(1).method, std::string("NoOperation"));
        // The refresh has to carry the token the log-in has just returned.
        QCOMPARE(calls.at(1).params.at(0), std::string("q7n2k4dl0v3hc5sa1mp8tr9ue6"));
        QVERIFY(fixture.boxes.empty());
    }

    // A refusal is still an answer, so the token label goes blank here, whereas it reads None when
    // no answer came at all.
    void refusedLogInShowsTheStatusAndNoToken() {
        WindowFixture fixture;
        FakeConfig config;
        config.refuseLogIn = true;
        fixture.Service().Configure(config);
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QCOMPARE(Parts(form).Label1->text(), QStringLiteral("Token: "));
        QCOMPARE(Parts(form).Label5->text(), QStringLiteral("Status: 401 Unauthorized"));
        QVERIFY(Parts(form).Label1->toolTip().isEmpty());
        // The refresh still runs, with the empty token.
        const auto calls = fixture.Service().Calls();
        QCOMPARE(calls.at(1).method, std::string("NoOperation"));
        QCOMPARE(calls.at(1).params.at(0), std::string());
        // The XML-RPC interface refuses most users now: the panel says what to do.
        QVERIFY(Parts(form).GroupBox2->toolTip().contains(QStringLiteral("ApiKey=<your key>")));
    }

    void noServiceSaysWhyAndLeavesTheOtherDesignTexts() {
        // With false as the second argument nothing listens at the endpoint, so the connection is
        // refused at once and the session step still ends.
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QCOMPARE(Parts(form).Label1->text(), QStringLiteral("Token: None"));
        QCOMPARE(Parts(form).Label5->text(),
                 QStringLiteral("Status: Not Connected (connection refused)"));
        QVERIFY(Parts(form).Label5->width() >= Parts(form).Label5->sizeHint().width());
        QVERIFY(Parts(form).GroupBox2->toolTip().startsWith(
            QStringLiteral("No answer from 127.0.0.1:")));
        QVERIFY(
            Parts(form).GroupBox2->toolTip().contains(QStringLiteral(": connection refused.\n")));
        // Without an API key, how to get one follows.
        QVERIFY(Parts(form).GroupBox2->toolTip().contains(QStringLiteral("ApiKey=<your key>")));
        // These three labels are filled from the download info only, so without an answer they
        // keep their captions with no value after them.
        QCOMPARE(Parts(form).Label9->text(), QStringLiteral("Checked Client IP:"));
        QCOMPARE(Parts(form).Label8->text(), QStringLiteral("Download Limit (24h):"));
        QCOMPARE(Parts(form).Label7->text(), QStringLiteral("Download Count (24h):"));
        QVERIFY(fixture.boxes.empty());
    }

    // No answer is no refusal: the offer says what happened in full, offers
    // Try Again first (with the focus) and the key second.
    void withNoAnswerTheOfferSaysWhyAndTriesAgain() {
        WindowFixture fixture;
        fixture.Service().Script(HttpResponse(503, "Service Unavailable", "<html>x</html>"));
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QVERIFY(QTest::qWaitForWindowActive(&form));
        KeyOffer* offer = Parts(form).KeyOffer1;
        QTRY_VERIFY(offer->isVisible());
        auto* text = offer->findChild<QLabel*>(QStringLiteral("KeyOfferText"));
        const QString reason = QStringLiteral("No answer from 127.0.0.1:%1: HTTP 503 Service "
                                              "Unavailable.")
                                   .arg(fixture.Service().Port());
        QVERIFY(text->text().startsWith(QStringLiteral("The service could not be reached. ") +
                                        reason + QStringLiteral("\nCheck the network")));
        QVERIFY(!text->text().contains(QStringLiteral("refused")));
        // Read whole where it stands: wrapped, as tall as its text needs.
        QVERIFY(text->isVisible());
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        QVERIFY(offer->KeyField()->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(offer->RetryButton()));

        // The network is back; the user presses the focused button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(!offer->isVisible());
        QCOMPARE(Parts(form).Label5->text(), QStringLiteral("Status: 200 OK"));
        QCOMPARE(Parts(form).Label1->text(), QStringLiteral("Token: q7n2k4dl0v3hc5sa1mp8tr9ue6"));
        QTRY_COMPARE(Parts(form).Label7->text(), QStringLiteral("Download Count (24h): 3"));
        QVERIFY(fixture.boxes.empty());
    }

    // A refusal after Try Again turns the offer into the key's.
    void tryAgainMeetingARefusalOffersTheKey() {
        WindowFixture fixture;
        fixture.Service().Script(HttpResponse(503, "Service Unavailable", "<html>x</html>"));
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QTRY_VERIFY(Parts(form).KeyOffer1->RetryButton()->isVisible());
        FakeConfig config;
        config.refuseLogIn = true;
        fixture.Service().Configure(config);
        QTest::mouseClick(Parts(form).KeyOffer1->RetryButton(), Qt::LeftButton);
        QTRY_VERIFY(!Parts(form).KeyOffer1->RetryButton()->isVisible());
        QVERIFY(Parts(form).KeyOffer1->isVisible());
        QVERIFY(Parts(form)
                    .KeyOffer1->findChild<QLabel*>(QStringLiteral("KeyOfferText"))
                    ->text()
                    .startsWith(QStringLiteral("The service refused the log-in")));
        QCOMPARE(Parts(form).Label5->text(), QStringLiteral("Status: 401 Unauthorized"));
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(Parts(form).KeyOffer1->KeyField()));
    }

    // The value is compared with case and outer blanks ignored: "User_ID " counts as user_id. The
    // underscore does matter: "user id" is not recognised and falls back to the client IP, as any
    // unknown value should.
    void checkedByLabel_data() {
        QTest::addColumn<QString>("checkBy");
        QTest::addColumn<QString>("label");
        QTest::newRow("user id with capitals and blanks") << "User_ID "
                                                          << "Checked User id: 4711";
        QTest::newRow("user id") << "user_id"
                                 << "Checked User id: 4711";
        QTest::newRow("client ip") << "client_ip"
                                   << "Checked Client IP: 192.0.2.17";
        QTest::newRow("other") << "user id"
                               << "Checked Client IP: 192.0.2.17";
    }

    void checkedByLabel() {
        QFETCH(QString, checkBy);
        QFETCH(QString, label);
        WindowFixture fixture;
        FakeConfig config;
        config.downloadLimits->limit_check_by = checkBy.toStdString();
        // The user id is set for every row, so the rows that expect the client IP show that
        // limit_check_by makes the choice, not the mere presence of an id.
        config.downloadLimits->user_id = "4711";
        fixture.Service().Configure(config);
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QCOMPARE(Parts(form).Label9->text(), label);
    }

    void noDownloadLimitsKeepsTheDownloadLabels() {
        WindowFixture fixture;
        FakeConfig config;
        // The log-in still works and gives a token; only the download info is absent from the
        // answer, so the two kinds of label are seen to be independent.
        config.downloadLimits.reset();
        fixture.Service().Configure(config);
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QCOMPARE(Parts(form).Label1->text(), QStringLiteral("Token: q7n2k4dl0v3hc5sa1mp8tr9ue6"));
        QCOMPARE(Parts(form).Label9->text(), QStringLiteral("Checked Client IP:"));
        QCOMPARE(Parts(form).Label8->text(), QStringLiteral("Download Limit (24h):"));
    }

    void refreshClickRestartsTheKeepAliveOnlyOnSuccess() {
        WindowFixture fixture;
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        QCOMPARE(Parts(form).Label7->text(), QStringLiteral("Download Count (24h): 3"));

        // A failing refresh: nothing changes, the keep-alive keeps its schedule.
        FakeConfig failing;
        failing.fail["NoOperation"] = FailMode::Close;
        fixture.Service().Configure(failing);
        // Long coarse timers are rounded to whole seconds, which would hide a restart.
        Parts(form).Timer2->setTimerType(Qt::PreciseTimer);
        Parts(form).Timer2->start(); // a known start, then let time pass
        // Far enough into the period that a restart would show.
        const auto intoThePeriod = [&] {
            return Parts(form).Timer2->remainingTime() < Parts(form).Timer2->interval() - 200;
        };
        QTRY_VERIFY(intoThePeriod());
        int before = Parts(form).Timer2->remainingTime();
        QTest::mouseClick(Parts(form).GroupBox1, Qt::LeftButton, {}, QPoint(300, 75));
        QVERIFY(Parts(form).Timer2->remainingTime() <= before);
        QCOMPARE(Parts(form).Label7->text(), QStringLiteral("Download Count (24h): 3"));

        // A refresh that works shows the new count and restarts the period.
        FakeConfig working;
        working.downloadLimits->client_24h_download_count = "4";
        fixture.Service().Configure(working);
        QVERIFY(intoThePeriod());
        before = Parts(form).Timer2->remainingTime();
        // A click on a label inside the box counts as a click on the box.
        QTest::mouseClick(Parts(form).Label7, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(Parts(form).Label7->text(), QStringLiteral("Download Count (24h): 4"));
        QVERIFY(Parts(form).Timer2->remainingTime() > before);
        QVERIFY(Parts(form).Timer2->isActive());
        QVERIFY(Parts(form).Notice1 == nullptr || !Parts(form).Notice1->isVisible());

        // Clicked again with nothing new: the panel stays, a notice says it was checked.
        QTest::mouseClick(Parts(form).GroupBox1, Qt::LeftButton, {}, QPoint(300, 75));
        QCOMPARE(Parts(form).Label7->text(), QStringLiteral("Download Count (24h): 4"));
        QVERIFY(Parts(form).Notice1 != nullptr);
        QTRY_VERIFY(Parts(form).Notice1->isVisible());
        QCOMPARE(Parts(form).Notice1->text(), QStringLiteral("Download info checked, unchanged"));
    }

    void keepAliveSendsTheToken() {
        WindowFixture fixture;
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        // The count so far is also the index of the next call: after two calls the keep-alive is
        // at(2).
        const std::size_t before = fixture.Service().Calls().size();
        // Changing the interval of a running timer starts it anew with the new value, so the first
        // tick comes after about 50 ms.
        Parts(form).Timer2->setInterval(50); // no ten-minute wait; the handler is what counts
        QTRY_VERIFY(fixture.Service().Calls().size() > before);
        Parts(form).Timer2->stop();
        // Taken by index and not as the last call, since several ticks may have come before the
        // timer was stopped.
        const auto call = fixture.Service().Calls().at(before);
        QCOMPARE(call.method, std::string("NoOperation"));
        QCOMPARE(call.params.at(0), std::string("q7n2k4dl0v3hc5sa1mp8tr9ue6"));
    }

    // There is no WaitForSession() here, so the close comes before the log-in timer fires. The
    // log-out is then the only call, and it has no token to send.
    void closingBeforeTheFirstTickLogsOutWithAnEmptyToken() {
        WindowFixture fixture;
        fixture.Open();
        fixture.Close();
        QCOMPARE(Methods(fixture.Service()), std::vector<std::string>{"LogOut"});
        QCOMPARE(fixture.Service().Calls().at(0).params.at(0), std::string());
        // Longer than the 250 ms before the log-in starts, so a timer left running would show up
        // in the second comparison.
        QTest::qWait(400); // no log-in comes after the close
        QCOMPARE(Methods(fixture.Service()), std::vector<std::string>{"LogOut"});
    }

    void closingAfterLogInLogsOutWithTheToken() {
        WindowFixture fixture;
        fixture.Open();
        QVERIFY(fixture.WaitForSession());
        fixture.Close();
        const auto calls = fixture.Service().Calls();
        QCOMPARE(calls.back().method, std::string("LogOut"));
        QCOMPARE(calls.back().params.at(0), std::string("q7n2k4dl0v3hc5sa1mp8tr9ue6"));
    }

    void closingWhileTheLogInWaitsEndsCleanly() {
        WindowFixture fixture;
        FakeConfig slow;
        slow.delay["LogIn"] = std::chrono::milliseconds(4000);
        fixture.Service().Configure(slow);
        TForm1& form = fixture.Open();
        // The log-in starts after 250 ms and would wait 4 s: the close comes
        // inside that wait, and the waiting log-in gives up with no answer.
        bool closedDuringWait = false;
        const auto closing = WhenCalled(fixture.Service(), "LogIn", &form, [&] {
            closedDuringWait = Parts(form).Timer1->isActive() == false && !form.StartupDone();
            form.close();
        });
        QTRY_VERIFY_WITH_TIMEOUT(form.StartupDone(), 10000);
        QVERIFY(closedDuringWait);
        QVERIFY(!form.isVisible());
        const auto methods = Methods(fixture.Service());
        QVERIFY(std::find(methods.begin(), methods.end(), "LogOut") != methods.end());
        // After the close nothing more is asked of the service.
        QVERIFY(std::find(methods.begin(), methods.end(), "NoOperation") == methods.end());
        QCOMPARE(Parts(form).Label1->text(), QStringLiteral("Token: None"));
    }

    void afterTheCloseStartsNothingIsSentAndNoBoxOpens() {
        WindowFixture fixture;
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        // A broken stylesheet would open an error box for any page shown.
        fixture.Dir().Write("result.xsl", "<xsl:stylesheet");
        FakeConfig slowLogOut;
        slowLogOut.delay["LogOut"] = std::chrono::milliseconds(400);
        fixture.Service().Configure(slowLogOut);
        Parts(form).ComboBox2->setCurrentIndex(kSearchMovieTitle);
        Parts(form).Edit1->setText(QStringLiteral("Metropolis"));
        Parts(form).Edit1->setFocus();
        // Enter pressed just as the close begins, and a drop that arrives
        // while the log-out waits: neither may reach the service.
        QCoreApplication::postEvent(
            Parts(form).Edit1, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        const QString movie =
            QString::fromStdString(fixture.Dir().Write("m.avi", "0123456789").string());
        const auto dropping =
            WhenCalled(fixture.Service(), "LogOut", &form, [&] { form.WMDropFiles({movie}); });
        fixture.Close();
        QTest::qWait(300);
        const auto methods = Methods(fixture.Service());
        QCOMPARE(methods.back(), std::string("LogOut"));
        QVERIFY(std::find(methods.begin(), methods.end(), "SearchSubtitles") == methods.end());
        QVERIFY(fixture.boxes.empty());
    }

    void closingDuringASearchSendsItNoMoreAndShowsNoBox() {
        WindowFixture fixture;
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        fixture.Dir().Write("result.xsl", "<xsl:stylesheet");
        FakeConfig slow;
        slow.delay["SearchSubtitles"] = std::chrono::milliseconds(400);
        fixture.Service().Configure(slow);
        Parts(form).ComboBox2->setCurrentIndex(kSearchMovieTitle);
        Parts(form).Edit1->setText(QStringLiteral("Metropolis"));
        const auto closing =
            WhenCalled(fixture.Service(), "SearchSubtitles", &form, [&] { form.close(); });
        Parts(form).Button1->click(); // returns once the close has given up its wait
        fixture.Close();
        QTest::qWait(500); // past the time the answer would have come
        const auto methods = Methods(fixture.Service());
        QCOMPARE(methods.back(), std::string("LogOut"));
        QVERIFY(fixture.boxes.empty());
    }

    void closingWithAServiceThatNeverConnectsEndsWithinTheBound() {
        // The product waits 3 s; a short limit shows the same bound sooner.
        QCOMPARE(TForm1::Options{}.closeLogOutLimit, std::chrono::milliseconds(3000));
        WindowFixture fixture;
        fixture.closeLogOutLimit = kShortCloseLimit;
        HangingListener hanging;
        const ScopedEndpoint endpoint(hanging.Endpoint());
        TForm1& form = fixture.Open();
        // The log-in waits for a connection that never comes; the close comes
        // inside that wait, and its log-out waits the same way.
        QElapsedTimer sinceClose;
        QTimer logInWaits;
        QObject::connect(&logInWaits, &QTimer::timeout, &form, [&] {
            if (Parts(form).Timer1->isActive() || form.StartupDone())
                return; // the log-in has not begun, or is over already
            logInWaits.stop();
            sinceClose.start();
            form.close();
        });
        logInWaits.start(20);
        QTRY_VERIFY_WITH_TIMEOUT(form.StartupDone(), 30000);
        QVERIFY(sinceClose.isValid());
        QVERIFY2(sinceClose.elapsed() < kShortCloseLimit.count() + 2000,
                 qPrintable(QString::number(sinceClose.elapsed())));
        QVERIFY(!form.isVisible());
    }

    void closingWithAServiceThatNeverAnswersEndsWithinTheBound() {
        WindowFixture fixture;
        fixture.closeLogOutLimit = kShortCloseLimit;
        fixture.Open();
        QVERIFY(fixture.WaitForSession());
        // The log-out is read and then left unanswered, the line held open.
        ScriptedAnswer silent;
        silent.holdOpen = std::chrono::seconds(60);
        fixture.Service().Script(silent);
        QElapsedTimer clock;
        clock.start();
        fixture.Close();
        QVERIFY2(clock.elapsed() < kShortCloseLimit.count() + 2000,
                 qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(fixture.Service().Requests().size() >= 3);
        QVERIFY(fixture.Service().Requests().back().find("LogOut") != std::string::npos);
    }
};

QUENMARK_GUI_TEST(SessionTest)

} // namespace quenmark::test

#include "SessionTest.moc"
