#include "app/Application.h"

#include "app/Dialogs.h"
#include "browser/psvBrowser.h"
#include "platform/Version.h"

#include <QFile>
#include <QFontDatabase>
#include <cstdio>
#include <cstring>
#include <exception>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace quenmark {

QuenmarkApplication::QuenmarkApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Quenmark"));
    setApplicationVersion(QLatin1String(kVersion));
    setOrganizationName(QStringLiteral("Torvanic"));
}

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
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n",
                 qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

bool QuenmarkApplication::TakeVerboseOption(int& argc, char** argv) {
    bool verbose = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return verbose;
}

void QuenmarkApplication::PrepareProcess(bool verbose) {
    if (!verbose) {
        qInstallMessageHandler(QuietMessages);
        // Chromium's own log (GL, GPU process) goes to the terminal directly.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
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
    if (!QFontDatabase::families().contains(tahoma))
        QFont::insertSubstitution(tahoma, QStringLiteral("DejaVu Sans"));
}

bool NeedsMinimizeRestore(unsigned major, unsigned minor) {
    return major == 6 && minor < 2;
}

} // namespace quenmark
