#pragma once

#include <QApplication>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace quenmark {

// The application object: its name, version and organisation, and the last
// catch for an error that escapes an event handler.
class QuenmarkApplication final : public QApplication {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuenmarkApplication)

public:
    QuenmarkApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Set-up that must precede the application object (page scheme, GL
    // sharing, the browser sandbox when running as root). Unless `verbose`,
    // the browser engine's and Qt's chatter stays off the terminal; warnings
    // of our own still show.
    static void PrepareProcess(bool verbose = false);

    // Takes "--verbose" out of the arguments, and the first "--" (after it
    // nothing is an option); true when "--verbose" was there.
    static bool TakeVerboseOption(int& argc, char** argv);
};

// What the program does before any window: --help and --version print and
// end (status 0), and with no display to show a window on one line says so
// (status 1). nullopt: go on to the window. "--" ends the options, so a file
// named "--version" can still be opened.
std::optional<int> RunTerminalOptions(int argc, char** argv, std::FILE* out, std::FILE* err);

// The window's usage, as --help prints it.
const char* WindowUsage();

// Why no window can be shown (no DISPLAY or WAYLAND_DISPLAY for a platform
// that needs one); empty when one can. `variable` reads the environment.
std::string NoDisplayProblem(const std::function<const char*(const char*)>& variable, int argc,
                             char** argv);

// Makes Tahoma available (or a metric-compatible stand-in) for the window.
void EnsureWindowFont();

// Only Windows 6.0 and 6.1 want the minimise-and-restore step at start-up.
bool NeedsMinimizeRestore(unsigned major, unsigned minor);

} // namespace quenmark
