/*
 * Covers what happens around the window's start: terminal options, process set-up, the application
 * object and its font. Order matters. RunTerminalOptions has to see the arguments before
 * TakeVerboseOption removes the "--", or a file named "--version" would be taken for the option.
 * PrepareProcess comes next, ahead of the application object, and EnsureWindowFont after it, since
 * Qt's font database needs that object. From then on notify catches what event handlers throw.
 */
#include "app/Application.h"

#include "app/Dialogs.h"
#include "browser/psvBrowser.h"
#include "platform/Version.h"

#include <QFile>
#include <QFontDatabase>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace quenmark {

// Qt keeps the reference to `argc` and the `argv` pointer, so both must outlive the application
// object.
QuenmarkApplication::QuenmarkApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Quenmark"));
    setApplicationVersion(QLatin1String(kVersion));
    setOrganizationName(QStringLiteral("Torvanic"));
}

// Qt's event loop does not support exceptions passing through it, so they end here in an error box
// and the event counts as not handled.
bool QuenmarkApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowErrorBox(activeWindow(), QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorBox(activeWindow(), QStringLiteral("Unknown error"));
    }
    return false;
}

namespace {

// Messages Qt and the browser engine print on every start (the sandbox
// being off, GL and graphics set-up, the platform plugin's limits) mean
// nothing to the user; the program's own problems go to boxes. Only what
// is critical still reaches the terminal.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Compared by name, not by order: QtInfoMsg has a higher value than QtFatalMsg. After a fatal
    // message Qt ends the program once this handler returns.
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

// Closes the gaps in place, so `argv` must be writable and hold at least the program's name.
// "quenmark --verbose -- --verbose" becomes "quenmark --verbose" with `argc` 2 and the result
// true: the second one is a file name.
bool QuenmarkApplication::TakeVerboseOption(int& argc, char** argv) {
    bool verbose = false;
    bool options = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (options && std::strcmp(argv[i], "--") == 0)
            options = false;
        else if (options && std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // The array keeps its closing null pointer; `kept` never passes the old count, so the slot
    // exists.
    argv[argc] = nullptr;
    return verbose;
}

void QuenmarkApplication::PrepareProcess(bool verbose) {
    if (!verbose) {
        qInstallMessageHandler(QuietMessages);
        // Chromium's own log (GL, GPU process) goes to the terminal directly.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        // A log level the user has set stays. Otherwise ours is added behind the other flags:
        // "--disable-gpu" becomes "--disable-gpu --log-level=3".
        if (!flags.contains("--log-level")) {
            flags += flags.isEmpty() ? "" : " ";
            flags += "--log-level=3";
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        }
        // Mesa's EGL and GL loaders print their own warnings.
        if (qEnvironmentVariableIsEmpty("EGL_LOG_LEVEL"))
            qputenv("EGL_LOG_LEVEL", "fatal");
        if (qEnvironmentVariableIsEmpty("MESA_DEBUG"))
            qputenv("MESA_DEBUG", "silent");
    }
#ifndef _WIN32
    // The browser's sandbox cannot run as root; the user still wants a window.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    // Qt wants this attribute set before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TpsvWebBrowser::RegisterPageScheme();
}

void EnsureWindowFont() {
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::families().contains(tahoma))
        return;
    // Wine's Tahoma has the same metrics; Debian ships it outside the font path.
    for (const char* path :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        if (QFile::exists(QString::fromLatin1(path)))
            QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    // Asked again because the files may be absent or fail to load. The substitution then lets code
    // go on asking for Tahoma by name.
    if (!QFontDatabase::families().contains(tahoma))
        QFont::insertSubstitution(tahoma, QStringLiteral("DejaVu Sans"));
}

const char* WindowUsage() {
    return "usage: quenmark [--verbose] [--] [MOVIE-FILE]\n"
           "Opens the window that finds subtitles for a movie file, a title or an IMDb id;\n"
           "a MOVIE-FILE is searched at once.\n"
           "  --verbose   let Qt's and the browser engine's messages through to the terminal\n"
           "  --help      print this text and end\n"
           "  --version   print the program's name and version and end\n"
           "  --          what follows is a file name, even when it starts with '-'\n"
           "The terminal companion: quenmark-cli --help. Manual: man quenmark.\n";
}

// `variable` stands in for getenv, so the answer depends on nothing but the arguments. On Windows
// there is no such problem to report.
std::string NoDisplayProblem(const std::function<const char*(const char*)>& variable, int argc,
                             char** argv) {
#ifdef _WIN32
    (void)variable;
    (void)argc;
    (void)argv;
    return {};
#else
    // A variable set to an empty string counts as not set.
    const auto set = [&variable](const char* name) {
        const char* value = variable(name);
        return value != nullptr && *value != '\0';
    };
    // The command line overrides the environment, and the last "-platform" with a value wins: with
    // QT_QPA_PLATFORM=offscreen, "-platform xcb" still needs a display. Matching by prefix also
    // takes in names such as "wayland-egl".
    std::string platform = set("QT_QPA_PLATFORM") ? variable("QT_QPA_PLATFORM") : "";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    // Only the desktop platforms need a display; offscreen, vnc and the rest do not.
    const bool needsDisplay =
        platform.empty() || platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
    if (!needsDisplay || set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return {};
    return "quenmark: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
           "set); run it on a desktop, or on a server with xvfb-run quenmark";
#endif
}

std::optional<int> RunTerminalOptions(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // The first option found decides, and it returns ahead of the display check, so --help and
    // --version work on a machine without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::fputs(WindowUsage(), out);
            return 0;
        }
        if (arg == "--version") {
            std::fprintf(out, "quenmark %s\n", kVersion);
            return 0;
        }
    }
    const std::string problem =
        NoDisplayProblem([](const char* name) { return std::getenv(name); }, argc, argv);
    if (problem.empty())
        return std::nullopt;
    std::fprintf(err, "%s\n", problem.c_str());
    return 1;
}

// 6.1 gives true; 6.2 and 5.1 give false.
bool NeedsMinimizeRestore(unsigned major, unsigned minor) {
    return major == 6 && minor < 2;
}

} // namespace quenmark
