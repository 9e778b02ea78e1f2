#pragma once

#include <QString>
#include <functional>

class QDialog;
class QUrl;
class QWidget;

namespace quenmark {

enum class BoxIcon { Warning, Error, Information };

struct BoxRequest {
    QWidget* owner;
    QString text;
    QString caption;
    BoxIcon icon;
};

// Every modal message box of the window goes through here, so tests can see
// them without a person to press OK.
using MessageBoxHook = std::function<void(const BoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);
// Shows the text as plain text: it may hold what the user typed or the
// service sent, never markup to render.
void ShowMessageBox(const BoxRequest& request);

// A window that has begun to close opens no more boxes: one would appear
// with no window behind it and keep the process alive.
void MarkClosing(QWidget* owner);

// The application's report of an error that left a handler: the message with
// a full stop added when its last character sorts after one, the application
// title as caption, the error icon and OK.
QString ErrorBoxText(const QString& message);
void ShowErrorBox(QWidget* owner, const QString& message);

// Where a save dialog opens: the folder used last while it still exists, else
// the user's Downloads folder, else home; never the folder the program was
// started from.
QString SaveDialogFolder(const QString& last);

// Modal dialogs (file, print, preview, properties) run through here too.
using DialogExecHook = std::function<int(QDialog&)>;
void SetDialogExecHook(DialogExecHook hook);
int ExecDialog(QDialog& dialog);

// Addresses for the user's own web browser. When none can be started, the
// address goes to the clipboard and a box says so.
using OpenUrlHook = std::function<void(const QUrl&)>;
void SetOpenUrlHook(OpenUrlHook hook);
void OpenExternalUrl(const QUrl& url);

// Runs a handler and reports what escapes it; the program goes on.
void RunHandler(QWidget* owner, const std::function<void()>& handler);

} // namespace quenmark
