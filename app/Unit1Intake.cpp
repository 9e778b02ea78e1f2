// Movie files reaching the window: the command line, drops, the open dialog.
#include "app/Unit1.h"

#include "app/Dialogs.h"
#include "browser/psvBrowser.h"
#include "movie/CommandLine.h"
#include "workflow/SearchFields.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quenmark {

namespace {

// "Text(*.a;*.b)|*.a;*.b|..." to the dialog's "Text(*.a;*.b) (*.a *.b)" form.
QStringList DialogNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (patterns == QLatin1String("*.*"))
            patterns = QStringLiteral("*");
        filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

} // namespace

void TForm1::TakeUpCommandLineFile() {
    std::error_code ec;
    const auto workingFolder = std::filesystem::current_path(ec);
    // A relative name becomes the full path, in the field and in the messages.
    const std::string argument =
        ec ? GetFileArgument(1) : FullPath(GetFileArgument(1), workingFolder);
    if (argument.empty())
        return;
    Edit1->setText(QString::fromStdString(argument));
    OpenDialog1.FileName = QString::fromStdString(argument);
    SetSearchTypeFromCode(kSearchMovieFile);
    ComboBox1Change();
}

void TForm1::WMDropFiles(const QStringList& files) {
    if (files.isEmpty() || closing_)
        return;
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): Windows changes it below
    QString name = files.constFirst();
#ifdef _WIN32
    // A name the narrow code page cannot spell is taken in its short form.
    const std::u16string wide = ApplyShortPathFallback(
        name.toStdU16String(),
        [](const std::string& n) {
            return GetFileAttributesA(n.c_str()) != INVALID_FILE_ATTRIBUTES;
        },
        [](const std::u16string& n) {
            std::u16string buffer(kNameBufferChars, u'\0');
            buffer.replace(0, std::min(n.size(), kNameBufferChars - 1),
                           n.substr(0, kNameBufferChars - 1));
            GetShortPathNameW(reinterpret_cast<LPCWSTR>(buffer.c_str()),
                              reinterpret_cast<LPWSTR>(buffer.data()), kNameBufferChars - 1);
            return buffer;
        });
    // The name stays wide: every file call takes the UTF-8 form through the
    // wide API, so the ANSI bytes of NarrowForm never stand for the name.
    name = QString::fromStdU16String(wide.substr(0, wide.find(u'\0')));
#endif
    Edit1->setText(name);
    OpenDialog1.FileName = name;
    SetSearchTypeFromCode(kSearchMovieFile);
    SearchByFile(name.toStdString());
}

void TForm1::Button2Click() {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name of no file is taken too
    dialog.setNameFilters(DialogNameFilters(OpenDialog1.Filter));
    if (!OpenDialog1.FileName.isEmpty())
        dialog.selectFile(OpenDialog1.FileName);
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenDialog1.FileName = dialog.selectedFiles().constFirst();
    Edit1->setText(OpenDialog1.FileName);
    SetSearchTypeFromCode(kSearchMovieFile);
    ComboBox1Change();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    HandleDrop(event);
}

bool TForm1::RouteDrop(QObject* watched, QDropEvent* event) {
    // File managers offer the path as text beside the file list: a control
    // that takes text must not paste it, the file is searched instead.
    const bool inBrowser = watched->isWidgetType() &&
                           (watched == wb1 || wb1->isAncestorOf(static_cast<QWidget*>(watched)));
    if (LocalFiles(event->mimeData()).isEmpty())
        return inBrowser; // the page takes no drops of its own
    if (event->type() == QEvent::Drop)
        HandleDrop(event);
    else
        event->acceptProposedAction();
    return true;
}

void TForm1::HandleDrop(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // Queued, so the drag source is released at once rather than after the
    // search.
    QTimer::singleShot(0, this,
                       [this, files] { RunHandler(this, [this, files] { WMDropFiles(files); }); });
}

} // namespace quenmark
