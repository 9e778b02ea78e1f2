// The window as built: controls, layout, configuration, the error box.
#include "app/Controls.h"
#include "tests/app/GuiTestMain.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace quenmark::test {

namespace {

// What one control must look like. The geometry is relative to the parent, as QWidget gives it,
// and its width is not compared in rows whose name starts with "Label".
struct ControlRow {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text; // nullptr: no text to check
    bool enabled;
    bool visible;
};

// Gives the text a user reads on the control, whichever property holds it in that class. A widget
// of another class gives an empty string, so a row for one should leave its text at nullptr.
QString TextOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* button = qobject_cast<QPushButton*>(w))
        return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    return {};
}

} // namespace

// Each slot that needs a window builds its own fixture, so no window state passes from one test to
// the next. Process-wide values such as ContextLinkElement do pass on, and a test that sets one
// has to reset it.
class WindowTest final : public QObject {
    Q_OBJECT

private slots:
    void controlsAtStart() {
        // No service is started, so the endpoint is a dead one and the labels are expected to keep
        // their texts from before a log-in, "Token: None" and "Status: Not Connected".
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        // A window frame thinner than a title bar (offscreen) makes the
        // minimum outer height add to the client height.
        QTRY_VERIFY(Parts(form).wb1->height() == form.height());
        // The table is laid out for a client height of 558. With a client height of 566, extra is
        // 8: Image1 is then expected at y 462, since it follows the bottom edge, and Panel1 at 566
        // high, while the other controls stay where they are.
        const int extra = form.height() - 558;
        QVERIFY(extra >= 0);
        const ControlRow rows[] = {
            {"Label2",
             "Form1",
             {8, 236, 210, 14},
             "Search (you can also use drag & drop)",
             true,
             true},
            {"Label3", "Form1", {128, 168, 57, 14}, "Language:", true, true},
            {"Label4", "Form1", {256, 168, 65, 14}, "Zoom (%): ", true, true},
            {"Image1", "Form1", {13, 454 + extra, 300, 90}, nullptr, true, true},
            {"Label6", "Form1", {8, 280, 43, 14}, "Season:", true, true},
            {"Label10", "Form1", {124, 280, 46, 14}, "Episode:", true, true},
            {"Label13", "Form1", {8, 168, 73, 14}, "Search Type:", true, true},
            {"Edit1", "Form1", {8, 252, 248, 22}, "", true, true},
            {"Button1", "Form1", {240, 292, 81, 30}, "Search", true, true},
            {"ComboBox1", "Form1", {128, 184, 108, 22}, "hun", true, true},
            {"Panel1", "Form1", {328, 0, 624, 558 + extra}, nullptr, true, true},
            {"wb1", "Panel1", {0, 0, 624, 558 + extra}, nullptr, true, true},
            {"UpDown1", "Form1", {305, 184, 16, 22}, nullptr, true, true},
            {"Edit2", "Form1", {256, 184, 49, 22}, "100", true, true},
            {"GroupBox1", "Form1", {8, 72, 312, 81}, "Client Download Info", true, true},
            {"Label9", "GroupBox1", {8, 18, 100, 14}, "Checked Client IP:", true, true},
            {"Label8", "GroupBox1", {8, 38, 122, 14}, "Download Limit (24h):", true, true},
            {"Label7", "GroupBox1", {8, 58, 130, 14}, "Download Count (24h):", true, true},
            {"GroupBox2", "Form1", {8, 4, 312, 61}, "Connection Info", true, true},
            {"Label1", "GroupBox2", {8, 18, 72, 14}, "Token: None", true, true},
            {"Label5", "GroupBox2", {8, 38, 127, 14}, "Status: Not Connected", true, true},
            {"Animate1", "Form1", {149, 346, 31, 31}, nullptr, true, false},
            {"Edit3", "Form1", {8, 296, 81, 22}, "", false, true},
            {"Edit4", "Form1", {124, 296, 81, 22}, "", false, true},
            {"Button2", "Form1", {256, 251, 65, 24}, "Open File", true, true},
            {"ComboBox2", "Form1", {8, 184, 108, 22}, "Movie File ", true, true},
        };
        for (const auto& row : rows) {
            auto* w = form.findChild<QWidget*>(QLatin1String(row.name));
            // Puts the row's name into the failure message, and ends the test before the null
            // pointer would be used below.
            QVERIFY2(w, row.name);
            QCOMPARE(w->parentWidget()->objectName(), QLatin1String(row.parent));
            // Position and height of a label are fixed, but its width depends on the font in use,
            // so it is compared with the size hint and the width in the row is passed over: the
            // 100 given for Label9 is never compared.
            if (QLatin1String(row.name).startsWith(QLatin1String("Label"))) {
                // Labels are as wide as their text.
                QCOMPARE(w->pos(), row.geometry.topLeft());
                QCOMPARE(w->height(), row.geometry.height());
                QCOMPARE(w->width(), w->sizeHint().width());
            } else {
                QCOMPARE(w->geometry(), row.geometry);
            }
            if (row.text)
                QCOMPARE(TextOf(w), QString::fromUtf8(row.text));
            QCOMPARE(w->isEnabled(), row.enabled);
            // Separate from being enabled: Animate1 is enabled but hidden at start, while Edit3
            // and Edit4 are visible but disabled.
            QCOMPARE(w->isVisible(), row.visible);
        }
        QCOMPARE(form.windowTitle(), QStringLiteral("Torvanic - Quenmark 1.0"));
        // The panel's left edge at 328 plus its width of 624.
        QCOMPARE(form.width(), 952);
        QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("Tahoma"));
        QCOMPARE(form.font().pixelSize(), 12);
        QCOMPARE(form.palette().color(QPalette::Window), QColor(144, 144, 144));
        QCOMPARE(Parts(form).Animate1->palette().color(QPalette::Window), QColor(243, 243, 243));
        QCOMPARE(Parts(form).GroupBox1->toolTip(), QStringLiteral("Click to Refresh"));
        QCOMPARE(Parts(form).Image1->toolTip(), QStringLiteral("Open www.opensubtitles.org"));
        QCOMPARE(Parts(form).Image1->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(Parts(form).GroupBox1->cursor().shape(), Qt::PointingHandCursor);
        // The first item needs no line of its own here, as the table has compared it as the
        // current text of ComboBox2.
        QCOMPARE(Parts(form).ComboBox2->count(), 3);
        QCOMPARE(Parts(form).ComboBox2->itemText(1), QStringLiteral("Movie Title "));
        QCOMPARE(Parts(form).ComboBox2->itemText(2), QStringLiteral("IMDB id"));
        // Must agree with the "100" that the table expects in Edit2.
        QCOMPARE(Parts(form).UpDown1->Position(), 100);
        // Descriptions and their patterns alternate, parted by bars: two pairs here, the movie
        // files first and then everything.
        QCOMPARE(form.OpenDialogState().Filter,
                 QStringLiteral(
                     "Movie files(*.avi;*.mpg;*.mpeg;*.wmv;*.asf;*.mp4;*.mkv)|*.avi;*.mpg;*.mpeg;"
                     "*.wmv;*.asf;*.mp4;*.mkv|All files(*.*)|*.*"));
        QVERIFY(Parts(form).Timer1->isActive());
        QCOMPARE(Parts(form).Timer1->interval(), 250);
        QVERIFY(Parts(form).Timer2->isActive());
        // Ten minutes, in milliseconds.
        QCOMPARE(Parts(form).Timer2->interval(), 600000);
    }

    void labelsFitTheirTextWithoutTahoma() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        const QList<QLabel*> labels = {Parts(form).Label2, Parts(form).Label3,  Parts(form).Label4,
                                       Parts(form).Label6, Parts(form).Label10, Parts(form).Label13,
                                       Parts(form).Label9, Parts(form).Label8,  Parts(form).Label7,
                                       Parts(form).Label1, Parts(form).Label5};
        // Places are noted before the font changes, because a label may grow to the right and
        // downwards but its top left corner has to stay.
        QMap<QLabel*, QPoint> places;
        for (QLabel* label : labels)
            places[label] = label->pos();
        // The stand-in font of a system without Tahoma is wider.
        QFont fallback(QStringLiteral("DejaVu Sans"));
        fallback.setPixelSize(12);
        // QFontInfo tells which font was really found, not which was asked for. Without DejaVu
        // Sans installed the test stops here instead of measuring some other font.
        QVERIFY(QFontInfo(fallback).family() == QStringLiteral("DejaVu Sans"));
        // The form hands the font on to its child labels within this call, and the loop below
        // measures without waiting for events, so the labels have to take their new size at once.
        form.setFont(fallback);
        for (QLabel* label : labels) {
            // Measured from the text itself first, so that a size hint that is too small cannot
            // hide text that is cut off.
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                     qPrintable(label->objectName()));
            QCOMPARE(label->width(), label->sizeHint().width());
            QVERIFY(label->height() >= label->sizeHint().height());
            QCOMPARE(label->pos(), places[label]);
        }
        // The design width of the longest ones no longer holds their text.
        QVERIFY(Parts(form).Label2->width() > 210);
    }

    void tabWalksTheLeftColumnOnly() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        // Without an active window there is no focus widget, and the key clicks below would be
        // sent to a null pointer.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_VERIFY(form.DocumentLoaded());
        QTRY_VERIFY(Parts(form).wb1->focusProxy() != nullptr); // the page's inner widget exists
        // Both are disabled at start and Tab would pass them by; enabled, they make the ring
        // complete at eight controls.
        Parts(form).Edit3->setEnabled(true);
        Parts(form).Edit4->setEnabled(true);
        Parts(form).Button1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Parts(form).Button1));
        QStringList got;
        // Eight Tabs from Button1 go once round the ring and end on Button1 again. One more stop
        // on the way, such as the browser, would shift the names and leave Button1 off the end.
        for (int i = 0; i < 8; ++i) {
            // Sent to whatever has the focus at that moment, so each press goes on from where the
            // one before it ended.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            got << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(got, (QStringList{"ComboBox2", "ComboBox1", "Edit2", "Edit1", "Button2", "Edit3",
                                   "Edit4", "Button1"}));
        // Backwards, and past disabled fields.
        Parts(form).Edit3->setEnabled(false);
        Parts(form).Edit4->setEnabled(false);
        // Qt reports Shift+Tab as the key Backtab. From Button1 the next fields backwards are
        // Edit4 and Edit3, both disabled now, so the focus has to land on Button2.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Parts(form).Button2));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Parts(form).Button1));
    }

    void boxesAndPropertiesShowTextAsPlainText() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Parts(form).ComboBox2->setCurrentIndex(kSearchImdbId);
        // Serves two ends: it is no valid IMDB id, so the search raises a box, and its tags would
        // vanish into bold type if the box took it for rich text.
        Parts(form).Edit1->setText(QStringLiteral("<b>x</b>"));
        Parts(form).Edit1->setFocus();
        // The real box this time, closed as soon as it is up.
        SetMessageBoxHook(nullptr);
        // Begins with the value that must not be found, so the comparison fails if no box ever
        // came up.
        Qt::TextFormat format = Qt::RichText;
        QString shown;
        QTimer poll;
        // Has to be running before the key is pressed: the box is modal and holds up keyClick
        // until it is closed, so only a timer can read and accept it meanwhile.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                format = box->textFormat();
                shown = box->text();
                box->accept();
            }
        });
        poll.start(20);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        poll.stop();
        // The fixture's own hook was taken out above, so capture is set up again for the rest of
        // the test. The fixture's destructor clears this one too.
        SetMessageBoxHook([&](const BoxRequest& request) { fixture.boxes.push_back(request); });
        QCOMPARE(shown, QStringLiteral("\"<b>x</b>\" is not a valid IMDB id number."));
        QCOMPARE(format, Qt::PlainText);

        // Filled by hand in place of a right click on a link. The text and the target both carry
        // tags, so a label that reads rich text would alter them.
        ContextLinkElement = {QUrl(QStringLiteral("http://127.0.0.1/x")),
                              QStringLiteral("<i>t</i>"), QStringLiteral("<b>w</b>")};
        QStringList formats;
        // Called in place of showing the dialog. A label that is missing adds no entry, so the
        // list comes out short and the comparison fails for that as well.
        fixture.onDialog = [&](QDialog& dialog) {
            for (const char* name : {"PropertyAddress", "PropertyText", "PropertyTarget"})
                if (auto* label = dialog.findChild<QLabel*>(QLatin1String(name)))
                    formats << QLatin1String(name) + QLatin1Char('=') +
                                   QLatin1String(label->textFormat() == Qt::PlainText ? "plain"
                                                                                      : "other");
            return int(QDialog::Accepted);
        };
        Parts(form).Properties1->trigger();
        // Reset before the comparison, because a failing QCOMPARE returns at once and would leave
        // the value to later tests.
        ContextLinkElement = {};
        QCOMPARE(formats, (QStringList{"PropertyAddress=plain", "PropertyText=plain",
                                       "PropertyTarget=plain"}));
    }

    void qtOptionsOnTheCommandLineAreNotTheMovieFile() {
        WindowFixture fixture({}, true);
        // The content is ten bytes long, which is the moviebytesize looked for at the end.
        const std::string movie = fixture.Dir().Write("Night.avi", "0123456789").string();
        // Run as a process of its own, since Qt takes its options out of a real command line when
        // the application object is made.
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUENMARK_ENDPOINT"),
                   QString::fromStdString(fixture.Service().Endpoint()));
        // Sends lookups in the per-user configuration folder to the temporary one, so settings of
        // whoever runs the tests stay out of it.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   QString::fromStdString(fixture.Dir().Path().string()));
        program.setProcessEnvironment(env);
        // The option and its value come before the file. If either were taken for the movie, the
        // search would not carry the size of Night.avi.
        program.start(
            QStringLiteral(QUENMARK_APP_BINARY),
            {QStringLiteral("-style"), QStringLiteral("Fusion"), QString::fromStdString(movie)});
        QVERIFY(program.waitForStarted());
        // "hun" is a complete language text: the file is searched at start.
        QTRY_VERIFY_WITH_TIMEOUT(Methods(fixture.Service()).size() >= 3, 30000);
        program.terminate(); // closes the window the ordinary way
        QVERIFY(program.waitForFinished(20000));
        // Read only after the program has ended, so that the LogOut sent while closing is in the
        // list.
        const auto calls = fixture.Service().Calls();
        QCOMPARE(Methods(fixture.Service()),
                 (std::vector<std::string>{"LogIn", "NoOperation", "SearchSubtitles", "LogOut"}));
        // The index holds because the comparison above has already ended the test unless there are
        // exactly four calls, with the search third.
        QCOMPARE(calls[2].Member("moviebytesize").value_or(""), std::string("10"));
    }

    void menusHoldTheirItems() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        const std::pair<QMenu*, QStringList> menus[] = {
            {Parts(form).PopupMenu0,
             {"SelectAll1:Select All", "N4:-", "Find1:Find on Page", "N2:-",
              "SaveAs1:Save Page As...", "N1:-", "Print1:Print Page",
              "Printpreview1:Print Preview"}},
            {Parts(form).PopupMenu4,
             {"Copy1:Copy", "CopyIMDBidtosearchfield1:Copy IMDB id to Search field", "N3:-",
              "ClearSelection1:Clear Selection"}},
            {Parts(form).PopupMenu5, {"CopyLink1:Copy Link", "N6:-", "Properties1:Properties"}},
        };
        for (const auto& [menu, expected] : menus) {
            QStringList got;
            // The list keeps the order of the menu, so a moved item or separator fails as surely
            // as a missing one. A separator is written as "-" whatever text it carries.
            for (QAction* a : menu->actions())
                got << a->objectName() + QLatin1Char(':') +
                           (a->isSeparator() ? QStringLiteral("-") : a->text());
            QCOMPARE(got, expected);
        }
    }

    void resizingMovesOnlyWhatFollowsTheEdges() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        const QRect edit1 = Parts(form).Edit1->geometry();
        const QRect group = Parts(form).GroupBox1->geometry();
        const QSize start = form.size();
        const QRect image = Parts(form).Image1->geometry();
        form.resize(start + QSize(200, 100));
        // A window system may carry out a resize later, so the size is waited for before anything
        // that depends on it is compared.
        QTRY_COMPARE(form.size(), start + QSize(200, 100));
        // The panel follows the right and the bottom edge: its left stays at 328 while its width
        // goes from 624 to 824 and its height grows by 100.
        QCOMPARE(Parts(form).Panel1->geometry(), QRect(328, 0, 624 + 200, start.height() + 100));
        QTRY_COMPARE(Parts(form).wb1->size(), QSize(824, start.height() + 100));
        // Image1 follows the bottom edge alone, so it moves down by 100 and keeps its x and its
        // size.
        QCOMPARE(Parts(form).Image1->geometry(), image.translated(0, 100));
        QCOMPARE(Parts(form).Edit1->geometry(), edit1);
        QCOMPARE(Parts(form).GroupBox1->geometry(), group);
        // The outer size never drops below 800 x 592.
        const QSize frame = form.frameGeometry().size() - form.size();
        // A frame with no width or no height counts as empty, as on the offscreen platform, and 16
        // x 34 stands in for it. The client minimum must then be 784 x 558, since 784 + 16 is 800
        // and 558 + 34 is 592.
        const QSize minimumOuter = form.minimumSize() + (frame.isEmpty() ? QSize(16, 34) : frame);
        QCOMPARE(minimumOuter, QSize(800, 592));
        // Far below the minimum, so the form has to stop at its minimum size.
        form.resize(100, 100);
        QCOMPARE(form.size(), form.minimumSize());
    }

    void tabOrder() {
        WindowFixture fixture({}, false);
        TForm1& form = fixture.Open();
        const QStringList expected = {"ComboBox2", "ComboBox1", "Edit2", "Edit1",
                                      "Button2",   "Edit3",     "Edit4", "Button1"};
        // Edit3 and Edit4 are disabled at start, so enable them to walk the chain.
        Parts(form).Edit3->setEnabled(true);
        Parts(form).Edit4->setEnabled(true);
        QStringList got;
        // Walks the chain itself, without key presses, and so needs neither an active window nor a
        // loaded page.
        QWidget* w = Parts(form).ComboBox2;
        for (int i = 0; i < expected.size(); ++i) {
            // After each name the inner loop steps over whatever Tab would not stop at, and over
            // unnamed inner widgets. The chain is a ring, so it ends at the latest when it comes
            // back to the starting control.
            got << w->objectName();
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisible() ||
                   w->objectName().isEmpty());
        }
        QCOMPARE(got, expected);
        // A Tab policy here would make the browser a stop between the fields.
        QVERIFY(!(Parts(form).wb1->focusPolicy() & Qt::TabFocus));
    }

    void configurationVariants_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("customMenus");
        // The null string becomes an empty configuration, for which the fixture writes no
        // config.ini; the row therefore expects the built-in languages and menus switched on.
        QTest::newRow("no file") << QString() << QStringList{"hun", "eng", "ger", "hun,eng", "all"}
                                 << "hun" << true;
        QTest::newRow("blank separated") << "[config]\nLanguages=eng ger\n"
                                         << QStringList{"eng", "ger"} << "eng" << true;
        QTest::newRow("wrapped in quotes") << "[config]\nLanguages=\"eng,ger\"\n"
                                           << QStringList{"eng", "ger"} << "eng" << true;
        // The comma at the end parts off one more item, an empty one, and it is kept in the list.
        QTest::newRow("final comma") << "[config]\nLanguages=eng,\n"
                                     << QStringList{"eng", ""} << "eng" << true;
        QTest::newRow("empty languages, menus off")
            << "[config]\nLanguages=\nCustomContextMenus=0\n"
            << QStringList{} << "" << false;
        // Section and key names are found in any letter case, and 0x0 is read as the number zero,
        // which turns the menus off.
        QTest::newRow("upper case names") << "[CONFIG]\nLANGUAGES=pob\nCUSTOMCONTEXTMENUS=0x0\n"
                                          << QStringList{"pob"} << "pob" << false;
        // The word "false" does not count as zero, so the menus stay on. With no Languages line
        // the built-in list is expected, unlike the row where the line is present but empty.
        QTest::newRow("menus stay on")
            << "[config]\nCustomContextMenus=false\n"
            << QStringList{"hun", "eng", "ger", "hun,eng", "all"} << "hun" << true;
    }

    void configurationVariants() {
        QFETCH(QString, ini);
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QFETCH(bool, customMenus);
        WindowFixture fixture(ini.toStdString(), false);
        TForm1& form = fixture.Open();
        QStringList got;
        for (int i = 0; i < Parts(form).ComboBox1->count(); ++i)
            got << Parts(form).ComboBox1->itemText(i);
        QCOMPARE(got, items);
        QCOMPARE(Parts(form).ComboBox1->currentText(), text);
        // A global, not a member of the window, so it is read only after Open() has had the
        // configuration applied.
        QCOMPARE(CustomContextMenusEnabled, customMenus);
    }

    void namedUserLogsInWithTheConfiguredName() {
        // Both values hold characters that have a meaning in markup, and the name a letter of two
        // bytes in UTF-8. All must reach the service unchanged, while the quotes around the
        // password are dropped.
        WindowFixture fixture("[config]\nusername=r\xC3\xA9ka & co\nPassword=\"p<w>d\"\n");
        fixture.Open();
        QVERIFY(fixture.WaitForSession());
        const auto calls = fixture.Service().Calls();
        // Calling front() on an empty list is undefined, so an empty one has to end the test
        // first.
        QVERIFY(!calls.empty());
        QCOMPARE(calls.front().method, std::string("LogIn"));
        QCOMPARE(calls.front().params, (std::vector<std::string>{"r\xC3\xA9ka & co", "p<w>d", "en",
                                                                 "Torvanic - Quenmark v1.0"}));
    }

    // The rule the rows pin down: a full stop is added after a letter or a digit, and a text that
    // ends otherwise, or is empty, is left as it is.
    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Disk full"
                                << "Disk full.";
        QTest::newRow("digit") << "Error 42"
                               << "Error 42.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("bang") << "Oops!"
                              << "Oops!";
        QTest::newRow("bracket") << "bad (x)"
                                 << "bad (x)";
        QTest::newRow("empty") << ""
                               << "";
    }

    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    void handlerErrorsReachTheErrorBox() {
        WindowFixture fixture;
        TForm1& form = fixture.Open();
        // The start-up log-in has to be over, so that the one box counted below can only come from
        // the search.
        QVERIFY(fixture.WaitForSession());
        // A broken user stylesheet makes the search raise from the transform.
        fixture.Dir().Write("result.xsl", "<xsl:stylesheet");
        Parts(form).ComboBox2->setCurrentIndex(1);
        Parts(form).Edit1->setText(QStringLiteral("Metropolis"));
        QTest::mouseClick(Parts(form).Button1, Qt::LeftButton);
        QTRY_COMPARE(fixture.boxes.size(), std::size_t(1));
        QCOMPARE(fixture.boxes[0].caption, QStringLiteral("Quenmark"));
        QCOMPARE(fixture.boxes[0].icon, BoxIcon::Error);
        // The wording of the error is left open; only the full stop that ends it is checked.
        QVERIFY(fixture.boxes[0].text.endsWith(QLatin1Char('.')));
        // The window goes on: busy state restored.
        QVERIFY(Parts(form).Button1->isEnabled());
        QVERIFY(!Parts(form).Animate1->isVisible());
    }
};

QUENMARK_GUI_TEST(WindowTest)

} // namespace quenmark::test

#include "WindowTest.moc"
