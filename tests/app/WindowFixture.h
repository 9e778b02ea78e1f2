#pragma once

#include "app/Dialogs.h"
#include "app/Unit1.h"
#include "tests/app/WindowParts.h"
#include "tests/service/LocalService.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/TempDir.h"

#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quenmark::test {

// One window against its own local service, in a folder of its own that
// plays the executable's folder (config.ini, result.xsl). Message boxes,
// dialogs and opened addresses are captured instead of shown.
class WindowFixture {
public:
    explicit WindowFixture(const std::string& configIni = {}, bool startService = true);
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // Creates and shows the window (its start-up timer begins now).
    TForm1& Open();
    TForm1& Form() { return *form_; }
    LocalService& Service() { return *service_; }
    TempDir& Dir() { return dir_; }
    // Waits until the start-up log-in has run its course.
    bool WaitForSession(int timeoutMs = 10000);
    // Closes the window the way the user does, then deletes it.
    void Close();

    std::vector<BoxRequest> boxes;
    std::vector<QUrl> openedUrls;
    // Answers each modal dialog; the default cancels it.
    std::function<int(QDialog&)> onDialog;
    // The window's close limit, set before Open(): tests that wait it out
    // set it small.
    std::chrono::milliseconds closeLogOutLimit = TForm1::Options{}.closeLogOutLimit;

private:
    TempDir dir_;
    std::unique_ptr<LocalService> service_;
    std::unique_ptr<TForm1> form_;
};

// Runs `step` once, from the window's events, as soon as the service has
// received one more call of `method` than it had now: while the window
// still waits for that call's answer. Never once `context` has gone.
std::unique_ptr<QTimer> WhenCalled(const LocalService& service, const std::string& method,
                                   QObject* context, std::function<void()> step);

} // namespace quenmark::test
