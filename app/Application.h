#pragma once

#include <QApplication>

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

    // Takes "--verbose" out of the arguments; true when it was there.
    static bool TakeVerboseOption(int& argc, char** argv);
};

// Makes Tahoma available (or a metric-compatible stand-in) for the window.
void EnsureWindowFont();

// Only Windows 6.0 and 6.1 want the minimise-and-restore step at start-up.
bool NeedsMinimizeRestore(unsigned major, unsigned minor);

} // namespace quenmark
