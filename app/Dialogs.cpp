#include "app/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QMessageBox>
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

void SetOpenUrlHook(OpenUrlHook hook) {
    UrlHook() = std::move(hook);
}

void OpenExternalUrl(const QUrl& url) {
    if (UrlHook())
        UrlHook()(url);
    else
        QDesktopServices::openUrl(url);
}

void SetMessageBoxHook(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

void MarkClosing(QWidget* owner) {
    owner->setProperty(kClosingProperty, true);
}

void ShowMessageBox(const BoxRequest& request) {
    if (request.owner && request.owner->property(kClosingProperty).toBool())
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

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(QWidget* owner, const QString& message) {
    ShowMessageBox({owner, ErrorBoxText(message), QApplication::applicationName(), BoxIcon::Error});
}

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
