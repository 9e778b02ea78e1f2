// The search workflow end to end against the local service: input checks,
// the three kinds of search, busy states, nesting and the change handler.
#include "app/Controls.h"
#include "movie/CommandLine.h"
#include "movie/MovieHash.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/RowFixture.h"
#include "tests/app/SearchWindow.h"
#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace quenmark::test {

// Drives the main window through its own widgets and then compares three things: the
// SearchSubtitles calls the local service recorded, the message boxes the fixture collected, and
// the page or fields on show. A test first configures or scripts the service, then sets the type
// and the texts, and triggers the search last. The search finishes inside that trigger, because
// the click or key press waits for the answer while events keep running, so results can be read
// straight after it. WhenCalled uses that wait to look at the window, or to start a second search,
// before the first is over. The table test shares one window among its rows, while the other tests
// build their own.
class SearchTest final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around every data row, not only around every test function, so
    // these two also run between rows of inputChecks that share a window.
    void init() { rows_.Drop(); }
    void cleanup() { rows_.DropIfFailed(); }
    void cleanupTestCase() { rows_.Reset(); }

    void inputChecks_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("season");
        QTest::addColumn<QString>("episode");
        // The column selects one of three outcomes: "-" expects neither a search nor a box, any
        // other text expects one warning box with exactly that text, and an empty one expects one
        // search.
        QTest::addColumn<QString>("message"); // empty: a search goes out
        // Read only for rows that expect a search: the name of one member of the request, and in
        // the next column the text it must carry.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::newRow("blank field") << 1 << "   "
                                     << ""
                                     << ""
                                     << "-"
                                     << ""
                                     << "";
        QTest::newRow("imdb tt") << 2 << "tt0063350"
                                 << ""
                                 << ""
                                 << ""
                                 << "imdbid"
                                 << "63350";
        // The blanks around the address, the path after the number and the query string are all
        // ignored. What remains is tt0063350, which goes out as 63350 without the prefix and the
        // leading zeros.
        QTest::newRow("imdb address")
            << 2 << " https://www.imdb.com/title/tt0063350/?ref_=nv_sr_srsg_0 "
            << ""
            << ""
            << ""
            << "imdbid"
            << "63350";
        // Digits in an address are not enough: nm0001 is refused because no tt number is there.
        // The message quotes the whole field, not the part that failed.
        QTest::newRow("imdb other address") << 2 << "https://www.imdb.com/name/nm0001/"
                                            << ""
                                            << ""
                                            << "\"https://www.imdb.com/name/nm0001/\" is not a "
                                               "valid IMDB id number."
                                            << ""
                                            << "";
        // One letter after the digits spoils the whole entry; the 12 in front of it is not
        // searched for.
        QTest::newRow("imdb tt letters") << 2 << "tt12x"
                                         << ""
                                         << ""
                                         << "\"tt12x\" is not a valid IMDB id number."
                                         << ""
                                         << "";
        QTest::newRow("imdb zeros") << 2 << " 0012345 "
                                    << ""
                                    << ""
                                    << ""
                                    << "imdbid"
                                    << "12345";
        QTest::newRow("season only") << 1 << "Bonanza"
                                     << "2"
                                     << ""
                                     << ""
                                     << "season"
                                     << "2";
        // Season text is trimmed but not turned into a number, so " 02 " is sent as "02". The IMDb
        // number in the row above this group is treated differently: 0012345 loses its zeros.
        QTest::newRow("season as text") << 1 << "Bonanza"
                                        << " 02 "
                                        << ""
                                        << ""
                                        << "season"
                                        << "02";
        // An episode left blank is still sent, as an empty member. The "<missing>" fallback in
        // inputChecks keeps this apart from a request that leaves the member out, which would fail
        // the row.
        QTest::newRow("empty episode") << 1 << "Bonanza"
                                       << "2"
                                       << ""
                                       << ""
                                       << "episode"
                                       << "";
        QTest::newRow("empty tag") << 1 << "Bonanza"
                                   << ""
                                   << ""
                                   << ""
                                   << "tag"
                                   << "";
        QTest::newRow("title utf8") << 1 << " M\u00e9tropolis "
                                    << ""
                                    << ""
                                    << ""
                                    << "query"
                                    << "M\u00e9tropolis";
        // The season is wrong and the episode right here, and the next row has it the other way
        // round, so both fields are checked and the message quotes the one at fault.
        QTest::newRow("season S02") << 1 << "Bonanza"
                                    << "S02"
                                    << "1"
                                    << "\"S02\" is not a valid Season/Episode number."
                                    << ""
                                    << "";
        QTest::newRow("episode x") << 1 << "Bonanza"
                                   << "2"
                                   << "x"
                                   << "\"x\" is not a valid Season/Episode number."
                                   << ""
                                   << "";
    }

    void inputChecks() {
        QFETCH(int, type);
        QFETCH(QString, field);
        QFETCH(QString, season);
        QFETCH(QString, episode);
        QFETCH(QString, message);
        QFETCH(QString, member);
        QFETCH(QString, value);
        // The rows share a window: each counts only its own search and boxes.
        SearchWindow& window = rows_.Get();
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        window.fixture.boxes.clear();
        // The service keeps the calls of earlier rows, so their number is noted before the click
        // and that many are erased from the front afterwards. With 3 earlier calls and 4 after the
        // click, just the new one is left to judge.
        const auto earlier = Searches(window.fixture.Service()).size();
        Parts(form).ComboBox2->setCurrentIndex(type);
        Parts(form).Edit1->setText(field);
        Parts(form).Edit3->setText(season);
        Parts(form).Edit4->setText(episode);
        // The handler waits for the answer before it returns, so the recorded calls and the boxes
        // are complete on the next line and no polling is needed.
        Parts(form).Button1->click();
        auto searches = Searches(window.fixture.Service());
        searches.erase(searches.begin(), searches.begin() + static_cast<std::ptrdiff_t>(earlier));
        if (message == QLatin1String("-")) { // nothing at all
            QVERIFY(searches.empty());
            QVERIFY(window.fixture.boxes.empty());
        } else if (!message.isEmpty()) {
            QVERIFY(searches.empty());
            QCOMPARE(window.fixture.boxes.size(), std::size_t(1));
            QCOMPARE(window.fixture.boxes[0].text, message);
            QCOMPARE(window.fixture.boxes[0].caption, QStringLiteral("Format problem"));
            QCOMPARE(window.fixture.boxes[0].icon, BoxIcon::Warning);
        } else {
            QCOMPARE(searches.size(), std::size_t(1));
            QCOMPARE(searches[0].params.at(0), FakeConfig().token);
            // The fallback "?" can't equal "hun", so a request without a language fails the
            // comparison instead of throwing on an empty optional.
            QCOMPARE(searches[0].Member("sublanguageid").value_or("?"), std::string("hun"));
            QCOMPARE(QString::fromStdString(
                         searches[0].Member(member.toStdString()).value_or("<missing>")),
                     value);
        }
        // Idle again whatever happened.
        QVERIFY(Parts(form).Button1->isEnabled());
        QVERIFY(Parts(form).Button2->isEnabled());
        QVERIFY(!Parts(form).Animate1->isVisible());
    }

    void aSearchThatGetsNoAnswerSaysWhyOnThePage() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        Parts(form).ComboBox2->setCurrentIndex(kSearchMovieTitle);
        Parts(form).Edit1->setText(QStringLiteral("Heat"));
        Parts(form).Edit1->setFocus();
        // The scripted answer takes the place of the configured one for the next request. Its body
        // is HTML, but the page must show only the host, port and status line.
        window.fixture.Service().Script(HttpResponse(503, "Service Unavailable", "<html>x</html>"));
        const QString text = window.SearchAndRead(
            [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
        QCOMPARE(text, QStringLiteral("No answer from 127.0.0.1:") +
                           QString::number(window.fixture.Service().Port()) +
                           QStringLiteral(": HTTP 503 Service Unavailable."));
        QVERIFY(Parts(form).Button1->isEnabled());
    }

    void titleSearchShowsTheSortedPage() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        Parts(form).ComboBox2->setCurrentIndex(1);
        Parts(form).Edit1->setText(QStringLiteral("Metropolis"));
        QCOMPARE(
            window.SearchAndRead([&] { QTest::mouseClick(Parts(form).Button1, Qt::LeftButton); }),
            kSortedRows);
    }

    void missingFileOrFolderFallsBackToATitleSearch() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        const std::string folder = window.fixture.Dir().Path().string();
        // The title is the file's name without folder and extension; the
        // fields of the title type are enabled as the type now reads.
        const std::pair<std::string, std::string> cases[] = {
            {"/movies/missing/Charade.1963.mp4", "Charade.1963"},
            {folder + "/gone.avi", "gone"},
            {folder, FileNamePart(folder)},
        };
        // The one-letter code after the comma makes the language text incomplete, which holds back
        // the automatic search. Enter still searches with it, as the loop below relies on.
        Parts(form).ComboBox1->setEditText(QStringLiteral("hun,e")); // no search on a type change
        for (const auto& [path, title] : cases) {
            window.fixture.boxes.clear();
            Parts(form).ComboBox2->setCurrentIndex(0);
            // Setting the index in code is not a user's choice, so the choice is reported
            // separately. It disables Edit3, and this is what makes the later check meaningful:
            // the field can be enabled again only by the fallback to the title type.
            SearchTypeChosen(form);
            QVERIFY(!Parts(form).Edit3->isEnabled());
            Parts(form).Edit1->setText(QString::fromStdString(path));
            Parts(form).Edit1->setFocus();
            // The window serves all three cases and its calls add up, so the count is compared
            // with the one before this case.
            const std::size_t before = Searches(window.fixture.Service()).size();
            QTest::keyClick(Focus(), Qt::Key_Return);
            QCOMPARE(window.fixture.boxes.size(), std::size_t(1));
            QCOMPARE(
                window.fixture.boxes[0].text,
                QStringLiteral("\"%1\" is not a valid filename. Trying to search Title instead")
                    .arg(QString::fromStdString(path)));
            QCOMPARE(window.fixture.boxes[0].caption, QStringLiteral("File open problem"));
            QCOMPARE(Parts(form).ComboBox2->currentIndex(), 1);
            QVERIFY(Parts(form).Edit3->isEnabled());
            QVERIFY(Parts(form).Edit4->isEnabled());
            QCOMPARE(Parts(form).Edit1->text(), QString::fromStdString(title));
            const auto searches = Searches(window.fixture.Service());
            QCOMPARE(searches.size(), before + 1);
            QCOMPARE(searches.back().Member("query").value_or(""), title);
        }
    }

    void commandLineRelativeNameShowsTheFullPath() {
        // SearchWindow opens its window at once, which is too early here: the folder and the
        // arguments must be in place before Open().
        WindowFixture fixture;
        const std::string folder = fixture.Dir().Path().string();
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(folder)));
        // The argument array points into these strings, so they must live until the arguments are
        // reset below.
        std::string a0 = "quenmark", a1 = "missing/Charade.1963.mp4";
        char* argv[] = {a0.data(), a1.data()};
        SetProcessArguments(2, argv);
        TForm1& form = fixture.Open();
        const bool done = fixture.WaitForSession();
        // The arguments and the current folder belong to the whole process. Both are put back
        // before the first check on the result, since a failing QVERIFY leaves the function at
        // once and would pass them on to the tests that follow.
        SetProcessArguments(0, nullptr);
        QDir::setCurrent(previous);
        QVERIFY(done);
        const QString full = QString::fromStdString(folder + "/missing/Charade.1963.mp4");
        QCOMPARE(form.OpenDialogState().FileName, full);
        QCOMPARE(fixture.boxes.size(), std::size_t(1));
        QCOMPARE(fixture.boxes[0].text,
                 QStringLiteral("\"%1\" is not a valid filename. Trying to search Title instead")
                     .arg(full));
        QCOMPARE(Parts(form).Edit1->text(), QStringLiteral("Charade.1963"));
        QCOMPARE(Searches(fixture.Service()).back().Member("query").value_or(""),
                 std::string("Charade.1963"));
    }

    void fileSearchBusyStatesAndFullSize() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        const auto path = window.fixture.Dir().Path() / "big.mkv";
        {
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            // The length is set without writing data, so the file takes next to no disk space. At
            // 3 GiB it is past the signed 32-bit limit of 2147483647; a size cut to 32 bits would
            // read as -1073741824 and not match the member checked below.
            QCOMPARE(::ftruncate(fd, 3221225472LL), 0);
            ::close(fd);
        }
        FakeConfig slow;
        slow.subtitles = FiveSubtitles();
        slow.delay["SearchSubtitles"] = std::chrono::milliseconds(400);
        window.fixture.Service().Configure(slow);
        // Each flag starts with the opposite of what is expected, so the test also fails when the
        // handler below never runs.
        bool open = true, search = false, animating = false;
        // Runs while the delayed answer keeps the click waiting. It only records what it sees,
        // because a failing QVERIFY inside the lambda would return from the lambda and let the
        // test go on.
        const auto meanwhile = WhenCalled(window.fixture.Service(), "SearchSubtitles", &form, [&] {
            open = Parts(form).Button2->isEnabled();
            search = Parts(form).Button1->isEnabled();
            animating = Parts(form).Animate1->isVisible() && Parts(form).Animate1->Active();
        });
        Parts(form).Edit1->setText(QString::fromStdString(path.string()));
        Parts(form).ComboBox2->setCurrentIndex(0);
        QCOMPARE(window.SearchAndRead([&] { Parts(form).Button1->click(); }), kSortedRows);
        QVERIFY(!open);
        QVERIFY(search);
        QVERIFY(animating);
        QVERIFY(Parts(form).Button2->isEnabled());
        QVERIFY(!Parts(form).Animate1->isVisible());
        const auto call = Searches(window.fixture.Service()).back();
        QCOMPARE(call.Member("moviebytesize").value_or(""), std::string("3221225472"));
        std::int64_t size = 0;
        std::string hash;
        // The expected value comes from the program's own hash function, so this shows that the
        // hash of the right file reaches the request, not that the algorithm is right.
        GetMovieHash(path.string(), size, hash);
        QCOMPARE(call.Member("moviehash").value_or(""), hash);
    }

    void fieldRewritesBySearchType() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        Parts(form).ComboBox1->setEditText(QStringLiteral("hun,e")); // no auto-search in the way
        // Before any file the field stays as typed.
        Parts(form).Edit1->setText(QStringLiteral("typed"));
        Parts(form).ComboBox2->setCurrentIndex(2);
        SearchTypeChosen(form);
        QCOMPARE(Parts(form).Edit1->text(), QStringLiteral("typed"));
        const QString movie = QStringLiteral("/films/Some.Movie.2010.avi");
        form.OpenDialogState().FileName = movie;
        // Each step gives the type, the field before and the field after. The title type replaces
        // an empty field or the file's path with the file's name, but keeps a typed title. The
        // IMDb type reduces 0042 to 42 and empties the field for a path or for 0. The file type
        // puts the chosen path back over typed text.
        const std::tuple<int, QString, QString> steps[] = {
            {1, movie, QStringLiteral("Some.Movie.2010")},
            {2, QStringLiteral("0042"), QStringLiteral("42")},
            {2, movie, QString()},
            {2, QStringLiteral("0"), QString()},
            {0, QStringLiteral("something typed"), movie},
            {1, QString(), QStringLiteral("Some.Movie.2010")},
            {1, QStringLiteral("Kept Title"), QStringLiteral("Kept Title")},
        };
        for (const auto& [type, before, after] : steps) {
            Parts(form).ComboBox2->setCurrentIndex(type);
            Parts(form).Edit1->setText(before);
            SearchTypeChosen(form);
            QCOMPARE(Parts(form).Edit1->text(), after);
            QCOMPARE(Parts(form).Edit3->isEnabled(), type == 1);
        }
        // The type was chosen again and again with text in the field, yet nothing was sent,
        // because "hun,e" is not a complete language text.
        QVERIFY(Searches(window.fixture.Service()).empty());
    }

    void userStylesheetComesAndGoes() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        Parts(form).ComboBox2->setCurrentIndex(1);
        Parts(form).Edit1->setText(QStringLiteral("Metropolis"));
        // The expression counts the structs that have a MovieName member, one for each of the five
        // subtitles. The byte E9 is the accented e in the declared ISO-8859-1, so it comes out
        // wrong if the encoding is ignored. The script adds its word only if scripts run on the
        // page.
        window.fixture.Dir().Write(
            "result.xsl",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><xsl:stylesheet version=\"1.0\" "
            "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output method=\"html\" "
            "encoding=\"ISO-8859-1\"/>"
            "<xsl:template match=\"/\"><html><body><p>Mine: <xsl:value-of "
            "select=\"count(//struct/member[name='MovieName'])\"/> "
            "\xE9</p><script>document.body.appendChild(document.createTextNode(' "
            "scripted'));</script>"
            "</body></html></xsl:template></xsl:stylesheet>");
        QCOMPARE(window.SearchAndRead([&] { Parts(form).Button1->click(); }),
                 QStringLiteral("Mine: 5 \u00e9 scripted"));
        // The next search must show the built-in page again in the same window, so the stylesheet
        // can't be remembered from the search before.
        std::filesystem::remove(window.fixture.Dir().Path() / "result.xsl");
        QCOMPARE(window.SearchAndRead([&] { Parts(form).Button1->click(); }), kSortedRows);
    }

    void openDialogChoosesOrCancels() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        Parts(form).ComboBox1->setEditText(QStringLiteral("hun,e"));
        Parts(form).ComboBox2->setCurrentIndex(1);
        Parts(form).Edit1->setText(QStringLiteral("typed"));
        Parts(form).Button2->click(); // cancelled
        QCOMPARE(Parts(form).Edit1->text(), QStringLiteral("typed"));
        QCOMPARE(Parts(form).ComboBox2->currentIndex(), 1);
        QVERIFY(form.OpenDialogState().FileName.isEmpty());
        // The file does not exist, and its name holds a blank. The dialog's choice must still
        // reach the field unchanged; the missing file matters only once a search runs.
        const QString chosen =
            QString::fromStdString((window.fixture.Dir().Path() / "not there.mkv").string());
        QString filter;
        // Stands in for the user at the next dialog: the value returned is the dialog's result.
        // The lambda holds references to chosen and filter, so both must outlive the click.
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            filter = files->nameFilters().join(QLatin1Char('|'));
            files->selectFile(chosen);
            return int(QDialog::Accepted);
        };
        Parts(form).Button2->click();
        QCOMPARE(filter,
                 QStringLiteral(
                     "Movie files(*.avi;*.mpg;*.mpeg;*.wmv;*.asf;*.mp4;*.mkv) (*.avi *.mpg *.mpeg "
                     "*.wmv *.asf *.mp4 *.mkv)|All files(*.*) (*)"));
        QCOMPARE(Parts(form).Edit1->text(), chosen);
        QCOMPARE(form.OpenDialogState().FileName, chosen);
        QCOMPARE(Parts(form).ComboBox2->currentIndex(), 0);
        QVERIFY(!Parts(form).Edit3->isEnabled());
        QVERIFY(Searches(window.fixture.Service()).empty()); // "hun,e" starts nothing
        // With a complete language text the search starts and falls back to a title.
        window.fixture.onDialog = [&](QDialog& dialog) {
            qobject_cast<QFileDialog*>(&dialog)->selectFile(chosen);
            return int(QDialog::Accepted);
        };
        Parts(form).ComboBox1->setEditText(QStringLiteral("hun"));
        Parts(form).Button2->click();
        // Boxes are counted over the whole test, so a total of one also shows that the first
        // choice of the missing file, which started no search, complained about nothing.
        QCOMPARE(window.fixture.boxes.size(), std::size_t(1));
        QCOMPARE(window.fixture.boxes[0].caption, QStringLiteral("File open problem"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
    }

    void commandLineFileAfterAFailedLogIn() {
        WindowFixture fixture({}, false);
        // The file is really there, so the search does not fall back to a title and the list of
        // boxes can stay empty to the end.
        const std::string movie = fixture.Dir().Write("Night.avi", "0123456789").string();
        std::string a0 = "quenmark", a1 = movie;
        char* argv[] = {a0.data(), a1.data()};
        SetProcessArguments(2, argv);
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        SetProcessArguments(0, nullptr);
        QCOMPARE(Parts(form).Label1->text(), QStringLiteral("Token: None"));
        QCOMPARE(Parts(form).Edit1->text(), QString::fromStdString(movie));
        QCOMPARE(form.OpenDialogState().FileName, QString::fromStdString(movie));
        QCOMPARE(Parts(form).ComboBox2->currentIndex(), 0);
        // "hun" is complete: the file search ran (and, with no service, says why).
        QTRY_VERIFY(
            PageText(Parts(form).wb1).startsWith(QStringLiteral("No answer from 127.0.0.1:")));
        // The port stands between the two parts of the sentence and differs from run to run, so
        // the start and the end are checked separately.
        QVERIFY(PageText(Parts(form).wb1).endsWith(QStringLiteral(": connection refused.")));
        QVERIFY(fixture.boxes.empty());
    }

    void aNestedSearchsPageIsNotReplacedByTheOlderAnswer() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        const QString file =
            QString::fromStdString(window.fixture.Dir().Write("outer.avi", "abc").string());
        // The outer file search waits long; a title search runs inside its wait.
        FakeConfig slowFirst;
        slowFirst.subtitles = FiveSubtitles();
        slowFirst.delay["SearchSubtitles"] = std::chrono::milliseconds(400);
        window.fixture.Service().Configure(slowFirst);
        QByteArray innerPage;
        bool innerRanInsideTheWait = false;
        bool stillBusyAfterInner = false;
        // Runs inside the outer click. The outer request has already arrived and has its delay, so
        // the new configuration gives the inner search a quick answer with one row. "Results: 1"
        // then tells the inner page from the outer one with five.
        const auto meanwhile = WhenCalled(window.fixture.Service(), "SearchSubtitles", &form, [&] {
            innerRanInsideTheWait = !Parts(form).Button2->isEnabled();
            FakeConfig other;
            other.subtitles = {FiveSubtitles()[0]};
            window.fixture.Service().Configure(other);
            Parts(form).ComboBox2->setCurrentIndex(1);
            Parts(form).Edit1->setText(QStringLiteral("Nosferatu"));
            Parts(form).Button1->click(); // Search stays enabled during a file search
            // The inner click has returned, so its page is complete. The bytes are kept to compare
            // with the page after the outer answer has come in.
            innerPage = Parts(form).wb1->CurrentPageBytes();
            // The outer file search still waits.
            stillBusyAfterInner =
                !Parts(form).Button2->isEnabled() && Parts(form).Button1->isEnabled() &&
                Parts(form).Animate1->isVisible() && Parts(form).Animate1->Active();
        });
        Parts(form).ComboBox2->setCurrentIndex(0);
        Parts(form).Edit1->setText(file);
        Parts(form).Button1->click();
        QVERIFY(innerRanInsideTheWait);
        QVERIFY(innerPage.contains("Results: 1</h3>"));
        QVERIFY(stillBusyAfterInner);
        // The older answer, arriving last, leaves the newer page in place.
        QCOMPARE(Parts(form).wb1->CurrentPageBytes(), innerPage);
        QVERIFY(Parts(form).Button1->isEnabled());
        QVERIFY(Parts(form).Button2->isEnabled());
        QVERIFY(!Parts(form).Animate1->isVisible());
        // Both searches are over by now, so the busy state taken on twice must have been given
        // back twice.
        QVERIFY(!Parts(form).Animate1->Active());
    }

    void aLanguageKeystrokeDuringASlowTitleSearchShowsItsOwnPage() {
        SearchWindow window("[config]\nLanguages=zzz\n");
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        FakeConfig slow;
        slow.subtitles = FiveSubtitles();
        slow.delay["SearchSubtitles"] = std::chrono::milliseconds(400);
        window.fixture.Service().Configure(slow);
        Parts(form).ComboBox2->setCurrentIndex(kSearchMovieTitle);
        Parts(form).ComboBox1->setEditText(QStringLiteral("hun,e"));
        Parts(form).Edit1->setText(QStringLiteral("Metropolis"));
        Parts(form).Edit1->setFocus();
        QByteArray innerPage;
        bool busyAfterInner = false;
        const auto meanwhile = WhenCalled(window.fixture.Service(), "SearchSubtitles", &form, [&] {
            FakeConfig quick;
            quick.subtitles = {FiveSubtitles()[0]};
            window.fixture.Service().Configure(quick);
            // The box is emptied first so that the typed letters stand alone: "g" and "ge" are
            // incomplete, and "ger" starts the search.
            Parts(form).ComboBox1->lineEdit()->clear();
            Parts(form).ComboBox1->setFocus();
            QTest::keyClicks(Focus(), "ger"); // the third letter searches at once
            innerPage = Parts(form).wb1->CurrentPageBytes();
            // A title search disables the Search button, unlike a file search, so a disabled
            // button here shows that the outer search is still waiting.
            busyAfterInner = !Parts(form).Button1->isEnabled() && Parts(form).Animate1->isVisible();
        });
        QTest::keyClick(Focus(), Qt::Key_Return);
        const auto searches = Searches(window.fixture.Service());
        // Calls are listed in the order they arrived: the first is the Enter search with "hun,e",
        // the second the one the keystroke started within its wait.
        QCOMPARE(searches.size(), std::size_t(2));
        QCOMPARE(searches[1].Member("sublanguageid").value_or(""), std::string("ger"));
        QVERIFY(innerPage.contains("Results: 1</h3>"));
        QVERIFY(busyAfterInner);
        QCOMPARE(Parts(form).wb1->CurrentPageBytes(), innerPage);
        QVERIFY(Parts(form).Button1->isEnabled());
        QVERIFY(!Parts(form).Animate1->isVisible());
    }

    void aDribblingServiceLeavesTheWindowLive() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        // One byte every half second, then the line is cut mid status line.
        ScriptedAnswer dribble;
        // Four pieces at half a second each keep the search waiting for about two seconds.
        for (const char c : std::string("HTTP"))
            dribble.pieces.push_back({std::string(1, c), std::chrono::milliseconds(500)});
        window.fixture.Service().Script(dribble);

        int ticks = 0;
        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer timer;
        // A coarse timer may shift its ticks to save wake-ups, which would blur the gaps measured
        // here.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // restart() returns the milliseconds since the previous tick and begins the next
            // measurement in the same step.
            longestGap = std::max(longestGap, sinceTick.restart());
            ++ticks;
        });
        timer.start(50);
        Parts(form).ComboBox2->setCurrentIndex(1);
        const QString page = window.SearchAndRead([&] {
            Parts(form).Edit1->setText(QStringLiteral("Metropolis"));
            Parts(form).Button1->click();
        });
        timer.stop();
        // A broken answer says so; the timer kept its pace throughout.
        QVERIFY2(page.startsWith(QStringLiteral("No answer from 127.0.0.1:")), qPrintable(page));
        // A window that waited without its events would miss a tick for a
        // whole piece.
        QVERIFY2(ticks >= 25, qPrintable(QString::number(ticks)));
        // The limit lies below the 500 ms between two pieces, so a wait that held up events for
        // even one piece would exceed it.
        QVERIFY2(longestGap < 400, qPrintable(QString::number(longestGap)));
        // And the next search works as before.
        QCOMPARE(window.SearchAndRead([&] { Parts(form).Button1->click(); }), kSortedRows);
    }

private:
    // What a row leaves in the window is still there for the next one, so inputChecks sets the
    // type and all three fields every time, even to empty text.
    RowFixture<SearchWindow> rows_;
};

QUENMARK_GUI_TEST(SearchTest)

} // namespace quenmark::test

#include "SearchTest.moc"
