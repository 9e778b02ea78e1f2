/*
 * Brings up a window with a results page for the browser tests and drives it with mouse events,
 * script and popup calls. The constructor sets the order: open the form, wait for the session,
 * wait for the first document, show the answer, wait for the page. A test should look at `ok`
 * before it uses the page.
 */
#include "tests/browser/PageWindow.h"

#include "tests/app/PageProbe.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <fstream>
#include <sstream>

namespace quenmark::test {

std::vector<Subtitle> ThreeSubtitles() {
    return {
        {"Metropolis",
         "1927",
         "eng",
         "812",
         "17136",
         "http://127.0.0.1:9/sub/1.zip",
         "Metropolis.1927.720p.BluRay",
         {},
         {},
         std::nullopt},
        {"Metropolis",
         "1927",
         "ger",
         "90",
         "17136",
         "http://127.0.0.1:9/sub/2.zip",
         "Metropolis.1927.DVDRip",
         {},
         {},
         std::nullopt},
        {"Nosferatu",
         "1922",
         "hun",
         "55",
         "13442",
         "http://127.0.0.1:9/sub/3.zip",
         "Nosferatu.1922.Restored",
         {},
         {},
         std::nullopt},
    };
}

PageWindow::PageWindow(const std::string& ini, const std::string& answer) : fixture(ini, false) {
    TForm1& form = fixture.Open();
    if (!fixture.WaitForSession())
        return;
    // QTRY_VERIFY returns from the enclosing function when its time runs out, so a failure here,
    // like the return above, leaves `ok` at its initial false.
    QTRY_VERIFY(form.DocumentLoaded());
    form.ShowSearchResults(answer.empty() ? MakeSearchAnswer(ThreeSubtitles()) : answer);
    ok = WaitForLoad(Parts(form).wb1);
}

void RightClick(TForm1& form, QPoint at) {
    QWidget* input = InputWidget(Parts(form).wb1);
    QTest::mousePress(input, Qt::RightButton, {}, at);
    QTest::mouseRelease(input, Qt::RightButton, {}, at);
}

void SelectElementText(TForm1& form, const QString& selector) {
    // The selector lands inside a single-quoted script string, so it must not hold a single quote
    // itself.
    RunScript(Parts(form).wb1,
              QStringLiteral("(function(){var r=document.createRange();"
                             "r.selectNodeContents(document.querySelector('%1'));"
                             "var s=window.getSelection();s.removeAllRanges();s.addRange(r);})()")
                  .arg(selector));
}

QMenu* OpenPopup() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

void ClosePopups() {
    // Nested popups close one at a time: the active one is asked for again after each close.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

QByteArray ReadPageFile(const std::filesystem::path& path) {
    return QByteArray::fromStdString(ReadFile(path));
}

} // namespace quenmark::test
