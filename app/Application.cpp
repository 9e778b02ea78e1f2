#include "app/Application.h"

#include "app/Dialogs.h"
#include "browser/psvBrowser.h"
#include "platform/Version.h"

#include <QFile>
#include <QFontDatabase>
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

void QuenmarkApplication::PrepareProcess() {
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
