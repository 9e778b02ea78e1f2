#pragma once

#include "tests/app/WindowFixture.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

class QMenu;

namespace quenmark::test {

std::vector<Subtitle> ThreeSubtitles();

// A window showing a results page (three rows unless told), its session done.
struct PageWindow {
    explicit PageWindow(const std::string& ini = {}, const std::string& answer = {});
    TForm1& Form() { return fixture.Form(); }
    WindowFixture fixture;
    bool ok = false;
};

// A right click as the mouse gives it, at a point of the page.
void RightClick(TForm1& form, QPoint at);
void SelectElementText(TForm1& form, const QString& selector);
QMenu* OpenPopup();
void ClosePopups();
QByteArray ReadPageFile(const std::filesystem::path& path);

} // namespace quenmark::test
