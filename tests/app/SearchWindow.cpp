/*
 * Opens a window against a local service primed with fixed rows, and lets tests drive it by
 * typing, choosing a search type or dropping files, then read the result page back as text. The
 * constructor configures the service before it opens the window, so the answers are in place from
 * the first request on. SearchAndRead notices a new page by a change in the page's bytes and folds
 * its text into the same form as kSortedRows, so the two can be compared directly.
 */
#include "tests/app/SearchWindow.h"

#include "tests/app/PageProbe.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>

namespace quenmark::test {

std::vector<RecordedCall> Searches(const LocalService& service) {
    std::vector<RecordedCall> searches;
    for (const auto& call : service.Calls())
        if (call.method == "SearchSubtitles")
            searches.push_back(call);
    return searches;
}

std::vector<Subtitle> FiveSubtitles() {
    return {
        {"Nosferatu",
         "1922",
         "hun",
         "55",
         "13442",
         "http://127.0.0.1:9/3.zip",
         "Nosferatu.1922.Restored",
         {},
         {},
         std::nullopt},
        {"Metropolis",
         "1927",
         "ger",
         "9",
         "17136",
         "http://127.0.0.1:9/2.zip",
         "Metropolis.DVDRip",
         {},
         {},
         std::nullopt},
        {"Metropolis",
         "1927",
         "ger",
         "10",
         "17136",
         "http://127.0.0.1:9/4.zip",
         "Metropolis.Web",
         {},
         {},
         std::nullopt},
        {"Metropolis",
         "1927",
         "eng",
         "812",
         "17136",
         "http://127.0.0.1:9/1.zip",
         "Metropolis.BluRay",
         {},
         {},
         std::nullopt},
        {"Metropolis",
         "2001",
         "eng",
         "70",
         "293416",
         "http://127.0.0.1:9/5.zip",
         "Metropolis.Anime & <Co>",
         {},
         {},
         std::nullopt},
    };
}

SearchWindow::SearchWindow(const std::string& ini) : fixture(ini) {
    FakeConfig config;
    config.subtitles = FiveSubtitles();
    fixture.Service().Configure(config);
    fixture.Open();
    // The waits run in this order and stop at the first failure, which leaves ready false. A
    // constructor cannot end the test itself, so the test has to check ready.
    ready = fixture.WaitForSession() && WaitFor([&] { return Form().DocumentLoaded(); }) &&
            QTest::qWaitForWindowActive(&Form());
}

bool SearchWindow::WaitFor(const std::function<bool()>& condition, int ms) {
    // qWaitFor handles events between its checks, so timers and page loads go on during the wait.
    // It gives false when ms runs out.
    return QTest::qWaitFor(condition, ms);
}

QLineEdit* SearchWindow::ReadyToTypeALanguage() {
    Parts(Form()).ComboBox2->setCurrentIndex(1);
    Parts(Form()).Edit1->setText(QStringLiteral("Metropolis"));
    // lineEdit() is null unless the combo box is editable, so this relies on ComboBox1 being so.
    QLineEdit* edit = Parts(Form()).ComboBox1->lineEdit();
    edit->clear();
    Parts(Form()).ComboBox1->setFocus();
    return edit;
}

QString SearchWindow::SearchAndRead(const std::function<void()>& step) {
    // Read before the step, as the step may show its page before it returns. A page with the same
    // bytes as the last one counts as no new page, so repeating a search with an unchanged result
    // runs into the time-out.
    const auto before = Parts(Form()).wb1->CurrentPageBytes();
    step();
    if (!WaitFor([&] { return Parts(Form()).wb1->CurrentPageBytes() != before; }))
        return QStringLiteral("<no new page>");
    WaitForLoad(Parts(Form()).wb1);
    return PageText(Parts(Form()).wb1).simplified();
}

// Where keys typed now arrive.
void SearchTypeChosen(TForm1& form) {
    QComboBox* box = Parts(form).ComboBox2;
    // Setting the index in code never emits activated(); Qt keeps that signal for the user's
    // choice, so it is sent by hand.
    emit box->activated(box->currentIndex());
}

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
    // The enter must come first: QApplication hands the move and the drop only to a widget that
    // accepted the enter. sendEvent returns after the handler is done, so data can live on the
    // stack.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(QPoint(12, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(12, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // A drop event starts out ignored, so this is true only if a handler accepted it.
    return drop.isAccepted();
}

// Counted by their place in FiveSubtitles(), the rows come out as 4, 3, 2, 5, 1, so a page in the
// service's order fails the comparison. Id 10 stands before 9, and the & and < of the fourth line
// must come through the page as plain characters.
const QString kSortedRows =
    QStringLiteral("Results: 5 "
                   "1. 17136 - Metropolis(1927) - Metropolis.BluRay -eng - 812 "
                   "2. 17136 - Metropolis(1927) - Metropolis.Web -ger - 10 "
                   "3. 17136 - Metropolis(1927) - Metropolis.DVDRip -ger - 9 "
                   "4. 293416 - Metropolis(2001) - Metropolis.Anime & <Co> -eng - 70 "
                   "5. 13442 - Nosferatu(1922) - Nosferatu.1922.Restored -hun - 55 "
                   "Status: 200 OK");

} // namespace quenmark::test
