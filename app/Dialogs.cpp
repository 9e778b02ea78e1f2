/*
 * Puts up message boxes and modal dialogs and opens web addresses, with a replaceable hook in
 * front of each of the three. A hook that is set is called in place of the real thing; an empty
 * one lets Qt do the work. RunHandler turns an escaping exception into an error box, which ends in
 * ShowMessageBox, as does OpenExternalUrl when no browser starts. The hooks are shared by the
 * whole process and have no lock.
 */
#include "app/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>
#include <exception>

namespace quenmark {

namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

DialogExecHook& ExecHook() {
    static DialogExecHook hook;
    return hook;
}

// A dynamic property, so any QWidget can carry the mark. On a widget never marked it reads as an
// invalid QVariant, which toBool() turns into false.
constexpr char kClosingProperty[] = "quenmarkClosing";

OpenUrlHook& UrlHook() {
    static OpenUrlHook hook;
    return hook;
}

} // namespace

void SetDialogExecHook(DialogExecHook hook) {
    ExecHook() = std::move(hook);
}

int ExecDialog(QDialog& dialog) {
    return ExecHook() ? ExecHook()(dialog) : dialog.exec();
}

QString SaveDialogFolder(const QString& last) {
    // isDir() is false for a folder since removed and for a path that now names a file, so both
    // fall through to Downloads.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

void SetOpenUrlHook(OpenUrlHook hook) {
    UrlHook() = std::move(hook);
}

void OpenExternalUrl(const QUrl& url) {
    if (UrlHook()) {
        UrlHook()(url);
        return;
    }
    if (QDesktopServices::openUrl(url))
        return;
    // No web browser to hand it to: the address is still the user's.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromLatin1(url.toEncoded()));
    ShowMessageBox({QApplication::activeWindow(),
                    QStringLiteral("No web browser could be started to open\n%1\n\nThe address "
                                   "has been copied to the clipboard: paste it into a browser.")
                        .arg(QString::fromLatin1(url.toEncoded())),
                    QApplication::applicationName(), BoxIcon::Information});
}

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

void MarkClosing(QWidget* owner) {
    owner->setProperty(kClosingProperty, true);
}

// The closing test comes before the hook, so a hook never sees a box that a closing owner would
// have suppressed. A null owner skips the test.
void ShowMessageBox(const BoxRequest& request) {
    if (request.owner != nullptr && request.owner->property(kClosingProperty).toBool())
        return;
    if (Hook()) {
        Hook()(request);
        return;
    }
    QMessageBox::Icon icon = QMessageBox::Warning;
    if (request.icon == BoxIcon::Error)
        icon = QMessageBox::Critical;
    else if (request.icon == BoxIcon::Information)
        icon = QMessageBox::Information;
    QMessageBox box(icon, request.caption, request.text, QMessageBox::Ok, request.owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Compares character codes: "Disk full" ends in a letter, which sorts after '.', and becomes "Disk
// full."; "failed (5)" ends in ')', which sorts before it, and stays as it is.
QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(QWidget* owner, const QString& message) {
    ShowMessageBox({owner, ErrorBoxText(message), QApplication::applicationName(), BoxIcon::Error});
}

// Qt does not support exceptions passing through its event loop, so slots and timers run their
// work in here.
void RunHandler(QWidget* owner, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(owner, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorBox(owner, QStringLiteral("Unknown error"));
    }
}

} // namespace quenmark
