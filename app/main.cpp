#include "app/Application.h"
#include "app/Unit1.h"
#include "movie/CommandLine.h"
#include "render/XmlDocument.h"

#include <QScreen>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
    quenmark::SetProcessArguments(argc, argv);
    quenmark::QuenmarkApplication::PrepareProcess();
    quenmark::QuenmarkApplication app(argc, argv);
#ifdef _WIN32
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma warning(suppress : 4996) // the version query is what this step is about
    if (GetVersionExW(&version) && quenmark::NeedsMinimizeRestore(version.dwMajorVersion, version.dwMinorVersion)) {
        // Older taskbars show the button only after one round trip.
        QWidget probe;
        probe.showMinimized();
        probe.showNormal();
        probe.hide();
    }
#endif
    quenmark::EnsureWindowFont();
    quenmark::XmlEngine::Instance();

    auto form = std::make_unique<quenmark::TForm1>(
        quenmark::TForm1::Options{QCoreApplication::applicationDirPath().toStdString()});
    if (const QScreen* screen = form->screen()) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form->move(frame.topLeft());
    }
    form->show();
    const int status = app.exec();
    // Only now: a handler still waiting for the service when the window
    // closed may have used the window's documents until the loop ended.
    form.reset();
    return status;
}
