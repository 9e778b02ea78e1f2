#pragma once

// What the search and input tests share: a window whose session is done
// against a local service that answers with FiveSubtitles(), and input the way a
// user's arrives.

#include "tests/app/WindowFixture.h"

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace quenmark::test {

// The SearchSubtitles calls the service received, in order.
std::vector<RecordedCall> Searches(const LocalService& service);

// Five rows, two movies of one title among them.
std::vector<Subtitle> FiveSubtitles();

// A window with its session done and the service answering with FiveSubtitles().
struct SearchWindow {
    explicit SearchWindow(const std::string& ini = {});
    TForm1& Form() { return fixture.Form(); }
    static bool WaitFor(const std::function<bool()>& condition, int ms = 15000);
    // A title to search for and an empty language box with the focus.
    QLineEdit* ReadyToTypeALanguage();
    // Runs a search step and waits for the page it shows.
    QString SearchAndRead(const std::function<void()>& step);
    WindowFixture fixture;
    bool ready = false;
};

// The search-type box reports the type it shows as the user's choice.
void SearchTypeChosen(TForm1& form);

// Where keys typed now arrive.
QWidget* Focus();

// A drop as a file manager makes it: the file list, and the paths as text
// beside it. True when the target accepted the drop.
bool DropFiles(QWidget* target, const QStringList& files);

// The page of FiveSubtitles() as text, white space runs folded to one blank.
extern const QString kSortedRows;

} // namespace quenmark::test
