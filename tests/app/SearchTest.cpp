// The search workflow end to end against the local service: input checks,
// the three kinds of search, busy states, the change handler and auto-search.
#include "app/Controls.h"
#include "movie/CommandLine.h"
#include "movie/MovieHash.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/WindowFixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMimeData>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace quenmark::test {

namespace {

std::vector<RecordedCall> Searches(const LocalService& service) {
    std::vector<RecordedCall> searches;
    for (const auto& call : service.Calls())
        if (call.method == "SearchSubtitles")
            searches.push_back(call);
    return searches;
}

std::vector<Subtitle> Rows() {
    return {
        {"Nosferatu",
         "1922",
         "hun",
         "55",
         "13442",
         "http://127.0.0.1:9/3.zip",
         "Nosferatu.1922.Restored",
         {},
         {}},
        {"Metropolis",
         "1927",
         "ger",
         "9",
         "17136",
         "http://127.0.0.1:9/2.zip",
         "Metropolis.DVDRip",
         {},
         {}},
        {"Metropolis",
         "1927",
         "ger",
         "10",
         "17136",
         "http://127.0.0.1:9/4.zip",
         "Metropolis.Web",
         {},
         {}},
        {"Metropolis",
         "1927",
         "eng",
         "812",
         "17136",
         "http://127.0.0.1:9/1.zip",
         "Metropolis.BluRay",
         {},
         {}},
        {"Metropolis",
         "2001",
         "eng",
         "70",
         "293416",
         "http://127.0.0.1:9/5.zip",
         "Metropolis.Anime & <Co>",
         {},
         {}},
    };
}

// A window with its session done and the service answering with Rows().
struct SearchWindow {
    explicit SearchWindow(const std::string& ini = {}) : fixture(ini) {
        FakeConfig config;
        config.subtitles = Rows();
        fixture.Service().Configure(config);
        fixture.Open();
        ready = fixture.WaitForSession() && WaitFor([&] { return Form().FDocumentLoaded; });
    }
    TForm1& Form() { return fixture.Form(); }
    static bool WaitFor(const std::function<bool()>& condition, int ms = 15000) {
        return QTest::qWaitFor(condition, ms);
    }
    // A title to search for and an empty language box with the focus.
    QLineEdit* ReadyToTypeALanguage() {
        Form().ComboBox2->setCurrentIndex(1);
        Form().Edit1->setText(QStringLiteral("Metropolis"));
        QLineEdit* edit = Form().ComboBox1->lineEdit();
        edit->clear();
        Form().ComboBox1->setFocus();
        return edit;
    }
    // Runs a search step and waits for the page it shows.
    QString SearchAndRead(const std::function<void()>& step) {
        const auto before = Form().wb1->CurrentPageBytes();
        step();
        if (!WaitFor([&] { return Form().wb1->CurrentPageBytes() != before; }))
            return QStringLiteral("<no new page>");
        WaitForLoad(Form().wb1);
        return PageText(Form().wb1).simplified();
    }
    WindowFixture fixture;
    bool ready = false;
};

// Where keys typed now arrive.
QWidget* Focus() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        qWarning("no widget has the focus");
    return focus;
}

// A drop as a file manager makes it: the file list, and the paths as text
// beside it. True when the target accepted the drop.
bool DropFiles(QWidget* target, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    QStringList lines;
    for (const QString& f : files) {
        urls << QUrl::fromLocalFile(f);
        lines << QUrl::fromLocalFile(f).toString();
    }
    data.setUrls(urls);
    data.setText(lines.join(QLatin1Char('\n')));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(QPoint(12, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(12, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The page's text with white space runs folded to one blank.
const QString kSortedRows =
    QStringLiteral("Results: 5 "
                   "1. 17136 - Metropolis(1927) - Metropolis.BluRay -eng - 812 "
                   "2. 17136 - Metropolis(1927) - Metropolis.Web -ger - 10 "
                   "3. 17136 - Metropolis(1927) - Metropolis.DVDRip -ger - 9 "
                   "4. 293416 - Metropolis(2001) - Metropolis.Anime & <Co> -eng - 70 "
                   "5. 13442 - Nosferatu(1922) - Nosferatu.1922.Restored -hun - 55 "
                   "Status: 200 OK");

} // namespace

class SearchTest final : public QObject {
    Q_OBJECT

private slots:
    void inputChecks_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("season");
        QTest::addColumn<QString>("episode");
        QTest::addColumn<QString>("message"); // empty: a search goes out
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::newRow("blank field") << 1 << "   "
                                     << ""
                                     << ""
                                     << "-"
                                     << ""
                                     << "";
        QTest::newRow("imdb tt") << 2 << "tt1234567"
                                 << ""
                                 << ""
                                 << "\"tt1234567\" is not a valid IMDB id number."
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
        QTest::newRow("season as text") << 1 << "Bonanza"
                                        << " 02 "
                                        << ""
                                        << ""
                                        << "season"
                                        << "02";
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
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        form.ComboBox2->setCurrentIndex(type);
        form.Edit1->setText(field);
        form.Edit3->setText(season);
        form.Edit4->setText(episode);
        form.Button1Click();
        const auto searches = Searches(window.fixture.Service());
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
            QCOMPARE(searches[0].params.at(0), form.FToken);
            QCOMPARE(searches[0].Member("sublanguageid").value_or("?"), std::string("hun"));
            QCOMPARE(QString::fromStdString(
                         searches[0].Member(member.toStdString()).value_or("<missing>")),
                     value);
        }
        // Idle again whatever happened.
        QVERIFY(form.Button1->isEnabled());
        QVERIFY(form.Button2->isEnabled());
        QVERIFY(!form.Animate1->isVisible());
    }

    void aSearchThatGetsNoAnswerSaysWhyOnThePage() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        form.ComboBox2->setCurrentIndex(kSearchMovieTitle);
        form.Edit1->setText(QStringLiteral("Heat"));
        form.Edit1->setFocus();
        window.fixture.Service().Script(HttpResponse(503, "Service Unavailable", "<html>x</html>"));
        const QString text = window.SearchAndRead(
            [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
        QCOMPARE(text, QStringLiteral("No answer from 127.0.0.1:") +
                           QString::number(window.fixture.Service().Port()) +
                           QStringLiteral(": HTTP 503 Service Unavailable."));
        QVERIFY(form.Button1->isEnabled());
    }

    void titleSearchShowsTheSortedPage() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        form.ComboBox2->setCurrentIndex(1);
        form.Edit1->setText(QStringLiteral("Metropolis"));
        QCOMPARE(window.SearchAndRead([&] { QTest::mouseClick(form.Button1, Qt::LeftButton); }),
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
        form.ComboBox1->setEditText(QStringLiteral("hun,e")); // no search on a type change
        for (const auto& [path, title] : cases) {
            window.fixture.boxes.clear();
            form.ComboBox2->setCurrentIndex(0);
            form.ComboBox1Change();
            QVERIFY(!form.Edit3->isEnabled());
            form.Edit1->setText(QString::fromStdString(path));
            form.Edit1->setFocus();
            const std::size_t before = Searches(window.fixture.Service()).size();
            QTest::keyClick(Focus(), Qt::Key_Return);
            QCOMPARE(window.fixture.boxes.size(), std::size_t(1));
            QCOMPARE(
                window.fixture.boxes[0].text,
                QStringLiteral("\"%1\" is not a valid filename. Trying to search Title instead")
                    .arg(QString::fromStdString(path)));
            QCOMPARE(window.fixture.boxes[0].caption, QStringLiteral("File open problem"));
            QCOMPARE(form.ComboBox2->currentIndex(), 1);
            QVERIFY(form.Edit3->isEnabled());
            QVERIFY(form.Edit4->isEnabled());
            QCOMPARE(form.Edit1->text(), QString::fromStdString(title));
            const auto searches = Searches(window.fixture.Service());
            QCOMPARE(searches.size(), before + 1);
            QCOMPARE(searches.back().Member("query").value_or(""), title);
        }
    }

    void fileDropsOnTextControlsSearchTheFile() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        const QString file =
            QString::fromStdString(window.fixture.Dir().Write("a.avi", "abc").string());
        const std::pair<const char*, QWidget*> targets[] = {
            {"search field", form.Edit1},
            {"language box", form.ComboBox1->lineEdit()},
            {"season field", form.Edit3},
            {"page", InputWidget(form.wb1)},
        };
        form.ComboBox2->setCurrentIndex(kSearchMovieTitle);
        form.ComboBox1Change(); // every field takes drops
        for (const auto& [where, target] : targets) {
            form.Edit1->setText(QStringLiteral("typed"));
            form.ComboBox1->setEditText(QStringLiteral("hun"));
            form.Edit3->clear();
            const std::size_t before = Searches(window.fixture.Service()).size();
            QVERIFY2(DropFiles(target, {file}), where);
            // The drag source is let go before the search runs.
            QCOMPARE(Searches(window.fixture.Service()).size(), before);
            QTRY_COMPARE(Searches(window.fixture.Service()).size(), before + 1);
            QCOMPARE(form.Edit1->text(), file);
            QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("hun"));
            QVERIFY2(form.Edit3->text().isEmpty(), where);
            const auto searches = Searches(window.fixture.Service());
            QCOMPARE(searches.size(), before + 1);
            QCOMPARE(searches.back().Member("moviehash").value_or(""),
                     std::string("0000000000c6c4c5"));
        }
        // Text dragged from elsewhere still goes into a field.
        QMimeData text;
        text.setText(QStringLiteral("Heat"));
        form.Edit1->clear();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.Edit1, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.Edit1, &drop);
        QCOMPARE(form.Edit1->text(), QStringLiteral("Heat"));
    }

    void commandLineRelativeNameShowsTheFullPath() {
        WindowFixture fixture;
        const std::string folder = fixture.Dir().Path().string();
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(folder)));
        std::string a0 = "quenmark", a1 = "missing/Charade.1963.mp4";
        char* argv[] = {a0.data(), a1.data()};
        SetProcessArguments(2, argv);
        TForm1& form = fixture.Open();
        const bool done = fixture.WaitForSession();
        SetProcessArguments(0, nullptr);
        QDir::setCurrent(previous);
        QVERIFY(done);
        const QString full = QString::fromStdString(folder + "/missing/Charade.1963.mp4");
        QCOMPARE(form.OpenDialog1.FileName, full);
        QCOMPARE(fixture.boxes.size(), std::size_t(1));
        QCOMPARE(fixture.boxes[0].text,
                 QStringLiteral("\"%1\" is not a valid filename. Trying to search Title instead")
                     .arg(full));
        QCOMPARE(form.Edit1->text(), QStringLiteral("Charade.1963"));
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
            QCOMPARE(::ftruncate(fd, 3221225472LL), 0);
            ::close(fd);
        }
        FakeConfig slow;
        slow.subtitles = Rows();
        slow.delay["SearchSubtitles"] = std::chrono::milliseconds(800);
        window.fixture.Service().Configure(slow);
        bool open = true, search = false, animating = false;
        QTimer::singleShot(400, &form, [&] {
            open = form.Button2->isEnabled();
            search = form.Button1->isEnabled();
            animating = form.Animate1->isVisible() && form.Animate1->Active();
        });
        form.Edit1->setText(QString::fromStdString(path.string()));
        form.ComboBox2->setCurrentIndex(0);
        QCOMPARE(window.SearchAndRead([&] { form.Button1Click(); }), kSortedRows);
        QVERIFY(!open);
        QVERIFY(search);
        QVERIFY(animating);
        QVERIFY(form.Button2->isEnabled());
        QVERIFY(!form.Animate1->isVisible());
        const auto call = Searches(window.fixture.Service()).back();
        QCOMPARE(call.Member("moviebytesize").value_or(""), std::string("3221225472"));
        std::int64_t size = 0;
        std::string hash;
        GetMovieHash(path.string(), size, hash);
        QCOMPARE(call.Member("moviehash").value_or(""), hash);
    }

    void fieldRewritesBySearchType() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        form.ComboBox1->setEditText(QStringLiteral("hun,e")); // no auto-search in the way
        // Before any file the field stays as typed.
        form.Edit1->setText(QStringLiteral("typed"));
        form.ComboBox2->setCurrentIndex(2);
        form.ComboBox1Change();
        QCOMPARE(form.Edit1->text(), QStringLiteral("typed"));
        const QString movie = QStringLiteral("/films/Some.Movie.2010.avi");
        form.OpenDialog1.FileName = movie;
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
            form.ComboBox2->setCurrentIndex(type);
            form.Edit1->setText(before);
            form.ComboBox1Change();
            QCOMPARE(form.Edit1->text(), after);
            QCOMPARE(form.Edit3->isEnabled(), type == 1);
        }
        QVERIFY(Searches(window.fixture.Service()).empty());
    }

    void autoSearchAsTheLanguageIsTyped() {
        // No list item begins with what is typed: every keystroke changes the text.
        SearchWindow window("[config]\nLanguages=zzz\n");
        QVERIFY(window.ready);
        window.ReadyToTypeALanguage();
        const char* keys = "hun,eng";
        std::vector<std::size_t> counts;
        for (const char* k = keys; *k; ++k) {
            QTest::keyClick(Focus(), *k);
            counts.push_back(Searches(window.fixture.Service()).size());
        }
        QCOMPARE(counts, (std::vector<std::size_t>{0, 0, 1, 1, 1, 1, 2}));
        QCOMPARE(Searches(window.fixture.Service()).back().Member("sublanguageid").value_or(""),
                 std::string("hun,eng"));
    }

    void autoCompletionRunsTheHandlerOnlyWhenTheItemChanges() {
        SearchWindow window("[config]\nLanguages=eng,ger,\"eng,ger\"\n");
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        QLineEdit* edit = window.ReadyToTypeALanguage();
        QTest::keyClick(Focus(), 'E'); // completes to "eng" at once: length 3
        QCOMPARE(edit->text(), QStringLiteral("eng"));
        QCOMPARE(edit->selectedText(), QStringLiteral("ng"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
        QTest::keyClick(Focus(), 'n'); // narrows the same item: nothing runs
        QCOMPARE(edit->text(), QStringLiteral("eng"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
        QTest::keyClick(Focus(), 'g');
        QTest::keyClick(Focus(), ','); // completes to "eng,ger": length 7
        QCOMPARE(edit->text(), QStringLiteral("eng,ger"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(2));
        QTest::keyClick(Focus(), Qt::Key_Backspace); // a deletion changes the text
        QCOMPARE(edit->text(), QStringLiteral("eng,"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(2));
        // Code setting the text runs nothing.
        form.ComboBox1->setEditText(QStringLiteral("ger"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(2));
    }

    void leavingTheLanguageBoxDoesNotRepeatTheSearch() {
        SearchWindow window; // hun, eng, ger, "hun,eng", all
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        window.ReadyToTypeALanguage();
        QCOMPARE(Focus(), static_cast<QWidget*>(form.ComboBox1));
        QTest::keyClicks(Focus(), "ger");
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("ger"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
        QTest::mouseClick(form.Edit1, Qt::LeftButton);
        QCOMPARE(Focus(), static_cast<QWidget*>(form.Edit1));
        QTest::qWait(100);
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
        // Picking another item from the list still searches.
        form.ComboBox1->showPopup();
        QAbstractItemView* list = form.ComboBox1->view();
        QTRY_VERIFY(list->isVisible());
        const QModelIndex eng = list->model()->index(1, 0);
        list->setCurrentIndex(eng);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(form.ComboBox1->currentText(), QStringLiteral("eng"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(2));
        QCOMPARE(Searches(window.fixture.Service()).back().Member("sublanguageid").value_or(""),
                 std::string("eng"));
    }

    void enterAndKeypadEnterPressSearch_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("keypad");
        for (const char* control : {"Edit1", "Edit3", "Edit4", "ComboBox1"}) {
            QTest::newRow((std::string(control) + " return").c_str()) << control << false;
            QTest::newRow((std::string(control) + " keypad enter").c_str()) << control << true;
        }
    }

    void enterAndKeypadEnterPressSearch() {
        QFETCH(QString, control);
        QFETCH(bool, keypad);
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        form.ComboBox1->setEditText(QStringLiteral("hun,e")); // nothing starts by itself
        form.ComboBox2->setCurrentIndex(kSearchMovieTitle);
        form.ComboBox1Change(); // the title type enables season and episode
        form.Edit1->setText(QStringLiteral("Metropolis"));
        form.findChild<QWidget*>(control)->setFocus();
        QVERIFY(Focus());
        QCOMPARE(Focus()->objectName(), control);
        QCOMPARE(window.SearchAndRead([&] {
            if (keypad)
                QTest::keyClick(Focus(), Qt::Key_Enter, Qt::KeypadModifier);
            else
                QTest::keyClick(Focus(), Qt::Key_Return);
        }),
                 kSortedRows);
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
        QCOMPARE(Searches(window.fixture.Service())[0].Member("query").value_or(""),
                 std::string("Metropolis"));
    }

    void typedTitleWithASlashSurvivesALanguageKeystroke() {
        SearchWindow window("[config]\nLanguages=zzz\n");
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        const QString file =
            QString::fromStdString(window.fixture.Dir().Write("Some.Movie.avi", "abc").string());
        form.ComboBox1->setEditText(QStringLiteral("hun,e"));
        QVERIFY(window.SearchAndRead([&] { DropFiles(&form, {file}); })
                    .startsWith(QStringLiteral("Results:")));
        form.ComboBox2->setCurrentIndex(kSearchMovieTitle);
        form.ComboBox1Change();
        QCOMPARE(form.Edit1->text(), QStringLiteral("Some.Movie"));
        form.Edit1->setFocus();
        QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Focus(), "Face/Off");
        QCOMPARE(form.Edit1->text(), QStringLiteral("Face/Off"));
        form.ComboBox1->lineEdit()->clear();
        form.ComboBox1->setFocus();
        QTest::keyClicks(Focus(), "hun"); // the third letter starts a search
        QCOMPARE(form.Edit1->text(), QStringLiteral("Face/Off"));
        QCOMPARE(Searches(window.fixture.Service()).back().Member("query").value_or(""),
                 std::string("Face/Off"));
    }

    void userStylesheetComesAndGoes() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        form.ComboBox2->setCurrentIndex(1);
        form.Edit1->setText(QStringLiteral("Metropolis"));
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
        QCOMPARE(window.SearchAndRead([&] { form.Button1Click(); }),
                 QStringLiteral("Mine: 5 \u00e9 scripted"));
        std::filesystem::remove(window.fixture.Dir().Path() / "result.xsl");
        QCOMPARE(window.SearchAndRead([&] { form.Button1Click(); }), kSortedRows);
    }

    void dropsSearchTheFirstFileAtOnce() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        const QString a =
            QString::fromStdString(window.fixture.Dir().Write("a.avi", "abc").string());
        const QString b =
            QString::fromStdString(window.fixture.Dir().Write("b.avi", "abcd").string());
        // Title mode with its fields enabled and an incomplete language text.
        form.ComboBox2->setCurrentIndex(1);
        form.ComboBox1Change();
        form.ComboBox1->setEditText(QStringLiteral("hun,e"));
        QVERIFY(form.Edit3->isEnabled());
        QCOMPARE(window.SearchAndRead([&] {
            DropFiles(InputWidget(form.wb1), {a, b, a});
        }),
                 kSortedRows);
        QCOMPARE(form.Edit1->text(), a);
        QCOMPARE(form.OpenDialog1.FileName, a);
        QCOMPARE(form.ComboBox2->currentIndex(), 0);
        QVERIFY(form.Edit3->isEnabled());
        const auto searches = Searches(window.fixture.Service());
        QCOMPARE(searches.size(), std::size_t(1));
        QCOMPARE(searches[0].Member("moviehash").value_or(""), std::string("0000000000c6c4c5"));
        QCOMPARE(searches[0].Member("sublanguageid").value_or(""), std::string("hun,e"));
        // A drop on the window itself works the same.
        FakeConfig one;
        one.subtitles = {Rows()[0]};
        window.fixture.Service().Configure(one);
        QVERIFY(window.SearchAndRead([&] { DropFiles(&form, {b}); })
                    .startsWith(QStringLiteral("Results: 1 ")));
        QCOMPARE(Searches(window.fixture.Service()).back().Member("moviebytesize").value_or(""),
                 std::string("4"));
    }

    void openDialogChoosesOrCancels() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        form.ComboBox1->setEditText(QStringLiteral("hun,e"));
        form.ComboBox2->setCurrentIndex(1);
        form.Edit1->setText(QStringLiteral("typed"));
        form.Button2Click(); // cancelled
        QCOMPARE(form.Edit1->text(), QStringLiteral("typed"));
        QCOMPARE(form.ComboBox2->currentIndex(), 1);
        QVERIFY(form.OpenDialog1.FileName.isEmpty());
        const QString chosen =
            QString::fromStdString((window.fixture.Dir().Path() / "not there.mkv").string());
        QString filter;
        window.fixture.onDialog = [&](QDialog& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            filter = files->nameFilters().join(QLatin1Char('|'));
            files->selectFile(chosen);
            return int(QDialog::Accepted);
        };
        form.Button2Click();
        QCOMPARE(filter,
                 QStringLiteral(
                     "Movie files(*.avi;*.mpg;*.mpeg;*.wmv;*.asf;*.mp4;*.mkv) (*.avi *.mpg *.mpeg "
                     "*.wmv *.asf *.mp4 *.mkv)|All files(*.*) (*)"));
        QCOMPARE(form.Edit1->text(), chosen);
        QCOMPARE(form.OpenDialog1.FileName, chosen);
        QCOMPARE(form.ComboBox2->currentIndex(), 0);
        QVERIFY(!form.Edit3->isEnabled());
        QVERIFY(Searches(window.fixture.Service()).empty()); // "hun,e" starts nothing
        // With a complete language text the search starts and falls back to a title.
        window.fixture.onDialog = [&](QDialog& dialog) {
            qobject_cast<QFileDialog*>(&dialog)->selectFile(chosen);
            return int(QDialog::Accepted);
        };
        form.ComboBox1->setEditText(QStringLiteral("hun"));
        form.Button2Click();
        QCOMPARE(window.fixture.boxes.size(), std::size_t(1));
        QCOMPARE(window.fixture.boxes[0].caption, QStringLiteral("File open problem"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
    }

    void commandLineFileAfterAFailedLogIn() {
        WindowFixture fixture({}, false);
        const std::string movie = fixture.Dir().Write("Night.avi", "0123456789").string();
        std::string a0 = "quenmark", a1 = movie;
        char* argv[] = {a0.data(), a1.data()};
        SetProcessArguments(2, argv);
        TForm1& form = fixture.Open();
        QVERIFY(fixture.WaitForSession());
        SetProcessArguments(0, nullptr);
        QCOMPARE(form.Label1->text(), QStringLiteral("Token: None"));
        QCOMPARE(form.Edit1->text(), QString::fromStdString(movie));
        QCOMPARE(form.OpenDialog1.FileName, QString::fromStdString(movie));
        QCOMPARE(form.ComboBox2->currentIndex(), 0);
        // "hun" is complete: the file search ran (and, with no service, says why).
        QTRY_VERIFY(PageText(form.wb1).startsWith(QStringLiteral("No answer from 127.0.0.1:")));
        QVERIFY(PageText(form.wb1).endsWith(QStringLiteral(": connection refused.")));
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
        slowFirst.subtitles = Rows();
        slowFirst.delay["SearchSubtitles"] = std::chrono::milliseconds(700);
        window.fixture.Service().Configure(slowFirst);
        QByteArray innerPage;
        bool innerRanInsideTheWait = false;
        bool stillBusyAfterInner = false;
        QTimer::singleShot(300, &form, [&] {
            innerRanInsideTheWait = !form.Button2->isEnabled();
            FakeConfig other;
            other.subtitles = {Rows()[0]};
            window.fixture.Service().Configure(other);
            form.ComboBox2->setCurrentIndex(1);
            form.Edit1->setText(QStringLiteral("Nosferatu"));
            form.Button1Click(); // Search stays enabled during a file search
            innerPage = form.wb1->CurrentPageBytes();
            // The outer file search still waits.
            stillBusyAfterInner = !form.Button2->isEnabled() && form.Button1->isEnabled() &&
                                  form.Animate1->isVisible() && form.Animate1->Active();
        });
        form.ComboBox2->setCurrentIndex(0);
        form.Edit1->setText(file);
        form.Button1Click();
        QVERIFY(innerRanInsideTheWait);
        QVERIFY(innerPage.contains("Results: 1</h3>"));
        QVERIFY(stillBusyAfterInner);
        // The older answer, arriving last, leaves the newer page in place.
        QCOMPARE(form.wb1->CurrentPageBytes(), innerPage);
        QVERIFY(form.Button1->isEnabled());
        QVERIFY(form.Button2->isEnabled());
        QVERIFY(!form.Animate1->isVisible());
        QVERIFY(!form.Animate1->Active());
    }

    void aLanguageKeystrokeDuringASlowTitleSearchShowsItsOwnPage() {
        SearchWindow window("[config]\nLanguages=zzz\n");
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        FakeConfig slow;
        slow.subtitles = Rows();
        slow.delay["SearchSubtitles"] = std::chrono::milliseconds(800);
        window.fixture.Service().Configure(slow);
        form.ComboBox2->setCurrentIndex(kSearchMovieTitle);
        form.ComboBox1->setEditText(QStringLiteral("hun,e"));
        form.Edit1->setText(QStringLiteral("Metropolis"));
        form.Edit1->setFocus();
        QByteArray innerPage;
        bool busyAfterInner = false;
        QTimer::singleShot(300, &form, [&] {
            FakeConfig quick;
            quick.subtitles = {Rows()[0]};
            window.fixture.Service().Configure(quick);
            form.ComboBox1->lineEdit()->clear();
            form.ComboBox1->setFocus();
            QTest::keyClicks(Focus(), "ger"); // the third letter searches at once
            innerPage = form.wb1->CurrentPageBytes();
            busyAfterInner = !form.Button1->isEnabled() && form.Animate1->isVisible();
        });
        QTest::keyClick(Focus(), Qt::Key_Return);
        const auto searches = Searches(window.fixture.Service());
        QCOMPARE(searches.size(), std::size_t(2));
        QCOMPARE(searches[1].Member("sublanguageid").value_or(""), std::string("ger"));
        QVERIFY(innerPage.contains("Results: 1</h3>"));
        QVERIFY(busyAfterInner);
        QCOMPARE(form.wb1->CurrentPageBytes(), innerPage);
        QVERIFY(form.Button1->isEnabled());
        QVERIFY(!form.Animate1->isVisible());
    }

    void aDribblingServiceLeavesTheWindowLive() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        // One byte a second, then the line is cut mid status line.
        ScriptedAnswer dribble;
        for (const char c : std::string("HTTP"))
            dribble.pieces.push_back({std::string(1, c), std::chrono::seconds(1)});
        window.fixture.Service().Script(dribble);

        int ticks = 0;
        qint64 longestGap = 0;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, sinceTick.restart());
            ++ticks;
        });
        timer.start(100);
        form.ComboBox2->setCurrentIndex(1);
        const QString page = window.SearchAndRead([&] {
            form.Edit1->setText(QStringLiteral("Metropolis"));
            form.Button1Click();
        });
        timer.stop();
        // A broken answer says so; the timer kept its pace throughout.
        QVERIFY2(page.startsWith(QStringLiteral("No answer from 127.0.0.1:")), qPrintable(page));
        QVERIFY2(ticks >= 25, qPrintable(QString::number(ticks)));
        QVERIFY2(longestGap < 900, qPrintable(QString::number(longestGap)));
        // And the next search works as before.
        QCOMPARE(window.SearchAndRead([&] { form.Button1Click(); }), kSortedRows);
    }
};

QUENMARK_GUI_TEST(SearchTest)

} // namespace quenmark::test

#include "SearchTest.moc"
