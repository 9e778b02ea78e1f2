#include "app/Application.h"
#include "app/Unit1.h"
#include "movie/CommandLine.h"
#include "workflow/ProcessSetup.h"
#include "workflow/ServiceChoice.h"

#include <QScreen>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// The signal handler's only way to reach the window: written from the handler.
int signalPipe[2] = {-1, -1}; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// A session ending or a kill asks the window to close the ordinary way, so
// the log-out still goes out.
void CloseOnTerminate(QWidget* window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}
#endif

} // namespace

int main(int argc, char** argv) {
    // Before Qt: --help and --version need no display, and without one Qt
    // would abort with its plugin message.
    if (const auto status = quenmark::RunTerminalOptions(argc, argv, stdout, stderr))
        return *status;
    // Before anything else reads the arguments: the movie file is argument 1.
    const bool verbose = quenmark::QuenmarkApplication::TakeVerboseOption(argc, argv);
    quenmark::QuenmarkApplication::PrepareProcess(verbose);
    quenmark::QuenmarkApplication app(argc, argv);
    // Only now: the application object has taken its own options (-style,
    // -platform, ...) out of argv, so argument 1 is the movie file. The
    // bytes stay as given.
    quenmark::SetProcessArguments(argc, argv);
#ifdef _WIN32
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma warning(suppress : 4996) // the version query is what this step is about
    if (GetVersionExW(&version) &&
        quenmark::NeedsMinimizeRestore(version.dwMajorVersion, version.dwMinorVersion)) {
        // Older taskbars show the button only after one round trip.
        QWidget probe;
        probe.showMinimized();
        probe.showNormal();
        probe.hide();
    }
#endif
    quenmark::EnsureWindowFont();
    const quenmark::ProcessSetup setup;

    auto form = std::make_unique<quenmark::TForm1>(quenmark::TForm1::Options{quenmark::ConfigFolder(
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()))});
    if (const QScreen* screen = form->screen()) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form->move(frame.topLeft());
    }
    form->show();
#ifndef _WIN32
    CloseOnTerminate(form.get());
#endif
    const int status = quenmark::QuenmarkApplication::exec();
    // Only now: a handler still waiting for the service when the window
    // closed may have used the window's documents until the loop ended.
    form.reset();
    return status;
}
