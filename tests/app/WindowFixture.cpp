/*
 * Puts one TForm1 into a controlled setting and takes it out again. The constructor prepares the
 * folder, the QUENMARK_ENDPOINT variable and three hooks that record into the fixture, and Open()
 * then builds the window on them, so its config.ini and close limit must be set before that call.
 * The hooks and the variable are shared by the whole process, so two fixtures alive at once would
 * overwrite each other's.
 */
#include "tests/app/WindowFixture.h"

#include "service/AntiFreeze.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <algorithm>
#include <cstdlib>

namespace quenmark::test {

WindowFixture::WindowFixture(const std::string& configIni, bool startService) {
    if (!configIni.empty())
        dir_.Write("config.ini", configIni);
    if (startService) {
        service_ = std::make_unique<LocalService>();
        ::setenv("QUENMARK_ENDPOINT", service_->Endpoint().c_str(), 1);
    } else {
        ::setenv("QUENMARK_ENDPOINT", DeadEndpoint().c_str(), 1);
    }
    SetMessageBoxHook([this](const BoxRequest& request) { boxes.push_back(request); });
    SetDialogExecHook(
        [this](QDialog& dialog) { return onDialog ? onDialog(dialog) : int(QDialog::Rejected); });
    SetOpenUrlHook([this](const QUrl& url) { openedUrls.push_back(url); });
}

WindowFixture::~WindowFixture() {
    // Closed while the hooks still stand, so that a box raised on the way out lands in boxes; they
    // capture this and must be cleared before the fixture goes.
    if (form_)
        Close();
    SetMessageBoxHook(nullptr);
    SetDialogExecHook(nullptr);
    SetOpenUrlHook(nullptr);
}

TForm1& WindowFixture::Open() {
    form_ = std::make_unique<TForm1>(TForm1::Options{dir_.Path(), closeLogOutLimit});
    form_->show();
    // Keys go to the focus widget of the active window, as a user's do
    // (active once events were processed; tests that type wait for it).
    form_->activateWindow();
    return *form_;
}

bool WindowFixture::WaitForSession(int timeoutMs) {
    return QTest::qWaitFor([this] { return form_->StartupDone(); }, timeoutMs);
}

void WindowFixture::Close() {
    form_->close();
    form_.reset();
    QCoreApplication::processEvents();
}

std::unique_ptr<QTimer> WhenCalled(const LocalService& service, const std::string& method,
                                   QObject* context, std::function<void()> step) {
    // Holds the service by reference, so the service must outlive the returned timer; method is
    // copied.
    const auto count = [&service, method] {
        const auto calls = service.Calls();
        return std::count_if(calls.begin(), calls.end(),
                             [&](const RecordedCall& call) { return call.method == method; });
    };
    auto timer = std::make_unique<QTimer>();
    // The calls counted here are the baseline: with one LogIn already received, step runs at the
    // first tick that counts two.
    QObject::connect(timer.get(), &QTimer::timeout, context,
                     [timer = timer.get(), count, before = count(), step = std::move(step)] {
                         if (count() == before)
                             return;
                         // Stopped before step runs, as step may spin an event loop in which the
                         // timer would tick again.
                         timer->stop();
                         step();
                     });
    timer->start(10);
    return timer;
}

} // namespace quenmark::test
