// Input the way a user's arrives: keys at the focus widget (the language
// completion, Enter from both keyboards), drops as file managers make them.
#include "app/Controls.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/PageProbe.h"
#include "tests/app/RowFixture.h"
#include "tests/app/SearchWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>

namespace quenmark::test {

// Drives the search window with synthetic keys, clicks and drops, then checks two things: the
// searches that the fake service received and the text left in the controls. Cases compare exact
// counts of searches before and after an action, so a search that is missing and one that runs
// twice both fail. Most cases open a SearchWindow of their own. The data-driven Enter case shares
// one between its rows through rows_, which init(), cleanup() and cleanupTestCase() keep or let
// go.
class InputTest final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row, not just every case. Drop() compares function
    // names, so the rows of one case keep their window and the start of another case frees it.
    void init() { rows_.Drop(); }
    // A failed row may leave the shared window half changed, so the next row has to make a new
    // one.
    void cleanup() { rows_.DropIfFailed(); }
    // Closes a window still held after the last case while Qt Test is running the class, rather
    // than later with the test object.
    void cleanupTestCase() { rows_.Reset(); }

    // An IMDb id pasted as users copy it: the address of the film's page, or
    // its tt form, then Enter.
    void aPastedImdbAddressOrTtIdSearchesItsNumber() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        Parts(form).ComboBox2->setCurrentIndex(kSearchImdbId);
        SearchTypeChosen(form);
        for (const QString& copied : {QStringLiteral("https://www.imdb.com/title/tt0063350/"
                                                     "?ref_=fn_al_tt_1"),
                                      QStringLiteral("tt0063350")}) {
            // Taken afresh in each pass, because both copied forms are searched in the same window
            // and the service keeps the earlier requests.
            const std::size_t before = Searches(window.fixture.Service()).size();
            Parts(form).Edit1->clear();
            Parts(form).Edit1->setFocus();
            // Focus arrives only once the window is active, and the keys below go to whatever
            // widget has it, so typing must wait for this.
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Parts(form).Edit1));
            QTest::keyClicks(QApplication::focusWidget(), copied);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
            QTRY_COMPARE(Searches(window.fixture.Service()).size(), before + 1);
            // Both forms come down to 63350: the "tt" and the leading zeros go, and the 1 at the
            // end of "?ref_=fn_al_tt_1" must not be taken for part of the number.
            QCOMPARE(Searches(window.fixture.Service()).back().Member("imdbid").value_or(""),
                     std::string("63350"));
            QVERIFY(window.fixture.boxes.empty());
        }
    }

    // Drops the same file on each kind of control in one window. Whatever the target, the path
    // must land in the search field, the language must stay and the season must remain empty.
    void fileDropsOnTextControlsSearchTheFile() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        const QString file =
            QString::fromStdString(window.fixture.Dir().Write("a.avi", "abc").string());
        // The language box is represented by its inner line edit, and the page by the widget that
        // really receives its input, since these child widgets lie under the mouse. The text of
        // each pair names the target when a check fails.
        const std::pair<const char*, QWidget*> targets[] = {
            {"search field", Parts(form).Edit1},
            {"language box", Parts(form).ComboBox1->lineEdit()},
            {"season field", Parts(form).Edit3},
            {"page", InputWidget(Parts(form).wb1)},
        };
        Parts(form).ComboBox2->setCurrentIndex(kSearchMovieTitle);
        SearchTypeChosen(form); // every field takes drops
        for (const auto& [where, target] : targets) {
            // Known contents make a misplaced drop visible: a path inserted as plain text would
            // join "typed", alter "hun" or fill the season field.
            Parts(form).Edit1->setText(QStringLiteral("typed"));
            Parts(form).ComboBox1->setEditText(QStringLiteral("hun"));
            Parts(form).Edit3->clear();
            const std::size_t before = Searches(window.fixture.Service()).size();
            QVERIFY2(DropFiles(target, {file}), where);
            // The drag source is let go before the search runs.
            QCOMPARE(Searches(window.fixture.Service()).size(), before);
            // The search starts only when events are processed again, which this wait does.
            QTRY_COMPARE(Searches(window.fixture.Service()).size(), before + 1);
            QCOMPARE(Parts(form).Edit1->text(), file);
            QCOMPARE(Parts(form).ComboBox1->currentText(), QStringLiteral("hun"));
            QVERIFY2(Parts(form).Edit3->text().isEmpty(), where);
            const auto searches = Searches(window.fixture.Service());
            QCOMPARE(searches.size(), before + 1);
            // The hash of so short a file can be worked out by hand: "abc" read as a little-endian
            // number is 0x636261, and twice that plus the length 3 gives 0xc6c4c5.
            QCOMPARE(searches.back().Member("moviehash").value_or(""),
                     std::string("0000000000c6c4c5"));
        }
        // Text dragged from elsewhere still goes into a field.
        QMimeData text;
        // The data holds text and no file addresses, which is what sets this drop apart from those
        // above. The events only point to it, so it must outlive both.
        text.setText(QStringLiteral("Heat"));
        Parts(form).Edit1->clear();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Parts(form).Edit1, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Parts(form).Edit1, &drop);
        QCOMPARE(Parts(form).Edit1->text(), QStringLiteral("Heat"));
    }

    // Types a list of two languages key by key and records the number of searches after each key,
    // so the list of counts shows exactly which key started one.
    void autoSearchAsTheLanguageIsTyped() {
        // No list item begins with what is typed: every keystroke changes the text.
        SearchWindow window("[config]\nLanguages=zzz\n");
        QVERIFY(window.ready);
        window.ReadyToTypeALanguage();
        const char* keys = "hun,eng";
        std::vector<std::size_t> counts;
        for (const char* k = keys; *k; ++k) {
            QTest::keyClick(Focus(), *k);
            // Read without waiting: a search has to reach the service before keyClick() returns to
            // be counted for its own key.
            counts.push_back(Searches(window.fixture.Service()).size());
        }
        // The first search comes with the "n" of "hun", at length 3, and the second with the last
        // "g" of "hun,eng", at length 7. The comma and the unfinished second code add none.
        QCOMPARE(counts, (std::vector<std::size_t>{0, 0, 1, 1, 1, 1, 2}));
        QCOMPARE(Searches(window.fixture.Service()).back().Member("sublanguageid").value_or(""),
                 std::string("hun,eng"));
    }

    void autoCompletionRunsTheHandlerOnlyWhenTheItemChanges() {
        // The quotes keep "eng,ger" together as one item, so the list has three items, two of
        // which begin with "eng".
        SearchWindow window("[config]\nLanguages=eng,ger,\"eng,ger\"\n");
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        QLineEdit* edit = window.ReadyToTypeALanguage();
        QTest::keyClick(Focus(), 'E'); // completes to "eng" at once: length 3
        QCOMPARE(edit->text(), QStringLiteral("eng"));
        // The completed part stays selected, so the next key replaces it: "n" makes "en", which
        // completes to "eng" again.
        QCOMPARE(edit->selectedText(), QStringLiteral("ng"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
        QTest::keyClick(Focus(), 'n'); // narrows the same item: nothing runs
        QCOMPARE(edit->text(), QStringLiteral("eng"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
        // With this key "eng" is typed out and nothing is left selected, so the comma is added
        // behind it instead of replacing letters.
        QTest::keyClick(Focus(), 'g');
        QTest::keyClick(Focus(), ','); // completes to "eng,ger": length 7
        QCOMPARE(edit->text(), QStringLiteral("eng,ger"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(2));
        // Deletes the selected "ger" and leaves "eng,", which must neither be completed again nor
        // searched.
        QTest::keyClick(Focus(), Qt::Key_Backspace); // a deletion changes the text
        QCOMPARE(edit->text(), QStringLiteral("eng,"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(2));
        // Code setting the text runs nothing.
        Parts(form).ComboBox1->setEditText(QStringLiteral("ger"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(2));
    }

    void leavingTheLanguageBoxDoesNotRepeatTheSearch() {
        SearchWindow window; // hun, eng, ger, "hun,eng", all
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        window.ReadyToTypeALanguage();
        QCOMPARE(Focus(), static_cast<QWidget*>(Parts(form).ComboBox1));
        QTest::keyClicks(Focus(), "ger");
        QCOMPARE(Parts(form).ComboBox1->currentText(), QStringLiteral("ger"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
        QTest::mouseClick(Parts(form).Edit1, Qt::LeftButton);
        QCOMPARE(Focus(), static_cast<QWidget*>(Parts(form).Edit1));
        // There is no event to wait for when nothing should happen, so a late second search gets
        // 100 ms to show itself.
        QTest::qWait(100);
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(1));
        // Picking another item from the list still searches.
        Parts(form).ComboBox1->showPopup();
        QAbstractItemView* list = Parts(form).ComboBox1->view();
        QTRY_VERIFY(list->isVisible());
        // Row 1 is the second item, "eng", as the list begins with "hun".
        const QModelIndex eng = list->model()->index(1, 0);
        // This only moves the highlight in the list; the Return key below makes the choice, as it
        // does for a user.
        list->setCurrentIndex(eng);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(Parts(form).ComboBox1->currentText(), QStringLiteral("eng"));
        QCOMPARE(Searches(window.fixture.Service()).size(), std::size_t(2));
        QCOMPARE(Searches(window.fixture.Service()).back().Member("sublanguageid").value_or(""),
                 std::string("eng"));
    }

    // Makes eight rows, four controls with two keys each. The control texts are object names that
    // the case looks up with findChild(), so they must match the form's.
    void enterAndKeypadEnterPressSearch_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("keypad");
        for (const char* control : {"Edit1", "Edit3", "Edit4", "ComboBox1"}) {
            QTest::newRow((std::string(control) + " return").c_str()) << control << false;
            QTest::newRow((std::string(control) + " keypad enter").c_str()) << control << true;
        }
    }

    // Each row gives one control the focus, presses one of the two keys and expects exactly one
    // title search with its results on the page.
    void enterAndKeypadEnterPressSearch() {
        QFETCH(QString, control);
        QFETCH(bool, keypad);
        // The rows share a window; a row after the first starts from another
        // page, so its search shows a new one.
        SearchWindow& window = rows_.Get();
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        // The service remembers the searches of earlier rows, so the row counts from here and not
        // from zero.
        const auto earlier = Searches(window.fixture.Service()).size();
        if (!rows_.Fresh()) {
            form.ShowSearchResults(MakeSearchAnswer({FiveSubtitles()[0]}));
            QVERIFY(WaitForLoad(Parts(form).wb1));
        }
        Parts(form).ComboBox1->setEditText(QStringLiteral("hun,e")); // nothing starts by itself
        Parts(form).ComboBox2->setCurrentIndex(kSearchMovieTitle);
        SearchTypeChosen(form); // the title type enables season and episode
        Parts(form).Edit1->setText(QStringLiteral("Metropolis"));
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
        const auto searches = Searches(window.fixture.Service());
        QCOMPARE(searches.size(), earlier + 1);
        QCOMPARE(searches.back().Member("query").value_or(""), std::string("Metropolis"));
    }

    // A title may contain a slash, and a search started from the language box must not treat it as
    // a path and cut "Face/Off" down to "Off".
    void typedTitleWithASlashSurvivesALanguageKeystroke() {
        SearchWindow window("[config]\nLanguages=zzz\n");
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        const QString file =
            QString::fromStdString(window.fixture.Dir().Write("Some.Movie.avi", "abc").string());
        // Five characters are an incomplete list, so the language text starts no search of its own
        // before the drop.
        Parts(form).ComboBox1->setEditText(QStringLiteral("hun,e"));
        QVERIFY(window.SearchAndRead([&] { DropFiles(&form, {file}); })
                    .startsWith(QStringLiteral("Results:")));
        Parts(form).ComboBox2->setCurrentIndex(kSearchMovieTitle);
        SearchTypeChosen(form);
        // Choosing the title type has turned the dropped file's path into a title, without folder
        // and extension.
        QCOMPARE(Parts(form).Edit1->text(), QStringLiteral("Some.Movie"));
        Parts(form).Edit1->setFocus();
        QTest::keyClick(Focus(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Focus(), "Face/Off");
        QCOMPARE(Parts(form).Edit1->text(), QStringLiteral("Face/Off"));
        // The old "hun,e" has to go first, so that the three keys below bring the text to length
        // 3.
        Parts(form).ComboBox1->lineEdit()->clear();
        Parts(form).ComboBox1->setFocus();
        QTest::keyClicks(Focus(), "hun"); // the third letter starts a search
        QCOMPARE(Parts(form).Edit1->text(), QStringLiteral("Face/Off"));
        QCOMPARE(Searches(window.fixture.Service()).back().Member("query").value_or(""),
                 std::string("Face/Off"));
    }

    // Drops several files at once while the window is set to another search type, and expects a
    // single search by file for the first of them.
    void dropsSearchTheFirstFileAtOnce() {
        SearchWindow window;
        QVERIFY(window.ready);
        TForm1& form = window.Form();
        const QString a =
            QString::fromStdString(window.fixture.Dir().Write("a.avi", "abc").string());
        const QString b =
            QString::fromStdString(window.fixture.Dir().Write("b.avi", "abcd").string());
        // Title mode with its fields enabled and an incomplete language text.
        Parts(form).ComboBox2->setCurrentIndex(1);
        SearchTypeChosen(form);
        Parts(form).ComboBox1->setEditText(QStringLiteral("hun,e"));
        QVERIFY(Parts(form).Edit3->isEnabled());
        QCOMPARE(window.SearchAndRead([&] {
            DropFiles(InputWidget(Parts(form).wb1), {a, b, a});
        }),
                 kSortedRows);
        QCOMPARE(Parts(form).Edit1->text(), a);
        QCOMPARE(form.OpenDialogState().FileName, a);
        // The drop has moved the search type from 1 back to 0, yet the season field enabled by the
        // title type stays enabled.
        QCOMPARE(Parts(form).ComboBox2->currentIndex(), 0);
        QVERIFY(Parts(form).Edit3->isEnabled());
        const auto searches = Searches(window.fixture.Service());
        QCOMPARE(searches.size(), std::size_t(1));
        // This is the hash of "abc", so the search was for the first file and not for b.avi with
        // its four bytes.
        QCOMPARE(searches[0].Member("moviehash").value_or(""), std::string("0000000000c6c4c5"));
        QCOMPARE(searches[0].Member("sublanguageid").value_or(""), std::string("hun,e"));
        // A drop on the window itself works the same.
        FakeConfig one;
        // A single subtitle makes an answer that differs from the page already shown, so the text
        // read below must come from the second search.
        one.subtitles = {FiveSubtitles()[0]};
        window.fixture.Service().Configure(one);
        QVERIFY(window.SearchAndRead([&] { DropFiles(&form, {b}); })
                    .startsWith(QStringLiteral("Results: 1 ")));
        // Four bytes is the length of "abcd", which tells b.avi from a.avi.
        QCOMPARE(Searches(window.fixture.Service()).back().Member("moviebytesize").value_or(""),
                 std::string("4"));
    }

private:
    RowFixture<SearchWindow> rows_;
};

// Registers the class during static initialisation, before main() goes through the list. The class
// name becomes the one that --class selects.
QUENMARK_GUI_TEST(InputTest)

} // namespace quenmark::test

#include "InputTest.moc"
