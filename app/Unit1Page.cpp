// The results page: context menus, page commands, zoom and the logo.
#include "app/Unit1.h"

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "browser/FindBar.h"
#include "browser/PageDownloads.h"
#include "browser/PageFile.h"
#include "browser/PagePrinter.h"
#include "browser/Zoom.h"
#include "browser/psvBrowser.h"
#include "platform/Errors.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QWebEnginePage>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace quenmark {

namespace {

// The file the user picks in a save dialog that opens in `folder` (the one
// used last), which becomes the chosen file's; empty when cancelled.
QString ChooseSaveFile(QWidget* owner, QString& folder, const QString& caption,
                       const QString& suggested, const QStringList& filters,
                       const QString& suffix = {}) {
    QFileDialog dialog(owner, caption);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(suffix);
    dialog.setDirectory(SaveDialogFolder(folder));
    dialog.selectFile(suggested);
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString chosen = dialog.selectedFiles().constFirst();
    folder = QFileInfo(chosen).absolutePath();
    return chosen;
}

// An address as the browser's own "Copy link address" gives it.
QString EncodedAddress(const QUrl& url) {
    return QString::fromLatin1(url.toEncoded());
}

QClipboard& Clipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw QuenmarkError("The clipboard is not available");
    return *clipboard;
}

} // namespace

void TForm1::OnContextMenuRequested(ContextTarget target, QPoint globalPos, const ContextLink& link,
                                    bool* handled) {
    *handled = false;
    if (!CustomContextMenusEnabled)
        return;
    switch (target) {
    case ContextTarget::Background:
        PopupMenu0->popup(globalPos);
        break;
    case ContextTarget::Selection:
        PopupMenu4->popup(globalPos);
        break;
    case ContextTarget::Link: {
        ContextLinkElement = link;
        const QUrl url = link.url;
        wb1->AskLinkTarget(globalPos, [url](const QString& target) {
            if (ContextLinkElement.url == url)
                ContextLinkElement.target = target;
        });
        PopupMenu5->popup(globalPos);
        break;
    }
    case ContextTarget::Other:
        return;
    }
    *handled = true;
}

void TForm1::SelectAll1Click() {
    // Editing commands act on the focused page.
    wb1->setFocus();
    wb1->triggerPageAction(QWebEnginePage::SelectAll);
}

void TForm1::Find1Click() {
    findBar_->Open();
}

void TForm1::ConnectPageCommands() {
    // Find and Print answer their usual keys wherever the page has the focus.
    Find1->setShortcut(QKeySequence::Find);
    Print1->setShortcut(QKeySequence::Print);
    for (QAction* action : {Find1, Print1}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        Panel1->addAction(action);
    }
    wb1->Downloads().SetHost(
        [this](const QString& suggested) {
            return ChooseSaveFile(this, lastSaveFolder_, QStringLiteral("Save As"), suggested,
                                  {QStringLiteral("All files (*)")});
        },
        [this](const QString& message) {
            if (!Closing())
                ShowErrorBox(this, message);
        },
        [this] { RunHandler(this, [this] { SaveAs1Click(); }); });
    // One print at a time, counted as work in flight: a preview takes a
    // while to paint.
    connect(&wb1->Printer(), &PagePrinter::BusyChanged, this, [this](bool busy) {
        for (QAction* action : {Print1, Printpreview1, SaveAs1})
            action->setEnabled(!busy);
        if (busy && !printWork_)
            printWork_.emplace(busy_->Begin());
        else if (!busy)
            printWork_.reset();
    });
}

void TForm1::SaveAs1Click() {
    // The blank page before the first search is not worth a file.
    if (wb1->CurrentPageBytes().isEmpty()) {
        ShowMessageBox({this, QStringLiteral("There is no results page to save yet."),
                        QStringLiteral("Save Page As"), BoxIcon::Information});
        return;
    }
    const QString name = ChooseSaveFile(
        this, lastSaveFolder_, QStringLiteral("Save Page As"), QStringLiteral("results.html"),
        {QStringLiteral("Web page (*.html *.htm)"), QStringLiteral("All files (*)")},
        QStringLiteral("html"));
    const QByteArray html = wb1->CurrentPageBytes();
    if (name.isEmpty() || html.isEmpty())
        return;
    WritePageFile(name, html);
    const QFileInfo saved(name);
    ShowNotice(QStringLiteral("Saved the page as %1 in %2")
                   .arg(saved.fileName(), QDir::toNativeSeparators(saved.absolutePath())));
}

void TForm1::Print1Click() {
    PagePrinter& pagePrinter = wb1->Printer();
    if (pagePrinter.Busy())
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), this);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    PrintAsChosen(pagePrinter, std::move(printer), [this](bool ok) {
        if (!ok && !Closing())
            ShowErrorBox(this, QStringLiteral("The page could not be printed"));
    });
}

void TForm1::Printpreview1Click() {
    if (wb1->Printer().Busy())
        return;
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    LimitPrintResolution(*printer);
    QPrintPreviewDialog preview(printer.get(), this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("Print Preview"));
    // Both the preview and its own Print button paint through here.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this, printer](QPrinter*) {
        if (!PaintPreviewPass(wb1->Printer(), printer) && !Closing())
            ShowErrorBox(this, QStringLiteral("The page could not be printed"));
    });
    ExecDialog(preview);
}

void TForm1::Copy1Click() {
    wb1->triggerPageAction(QWebEnginePage::Copy);
}

void TForm1::CopyIMDBidtosearchfield1Click() {
    const QString selected = wb1->selectedText();
    if (selected.trimmed().isEmpty())
        return; // nothing selected: the field and the clipboard stay as they are
    // The selection goes to the clipboard first, as a plain copy would put it.
    Clipboard().setText(selected);
    Edit1->clear();
    Edit1->paste();
    SetSearchTypeFromCode(kSearchImdbId);
}

void TForm1::ClearSelection1Click() {
    wb1->triggerPageAction(QWebEnginePage::Unselect);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a handler of the window
void TForm1::CopyLink1Click() {
    Clipboard().setText(EncodedAddress(ContextLinkElement.url));
}

void TForm1::Properties1Click() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("LinkProperties"));
    dialog.setWindowTitle(QStringLiteral("Properties"));
    auto* form = new QFormLayout(&dialog);
    auto addRow = [&](const char* label, const QString& value, const char* name) {
        auto* field = new QLabel(value, &dialog);
        field->setTextFormat(Qt::PlainText);
        field->setObjectName(QLatin1String(name));
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        field->setWordWrap(true);
        form->addRow(QString::fromLatin1(label), field);
    };
    addRow("Address:", EncodedAddress(ContextLinkElement.url), "PropertyAddress");
    addRow("Text:", ContextLinkElement.text, "PropertyText");
    addRow("Target:",
           ContextLinkElement.target.isEmpty() ? QStringLiteral("(same window)")
                                               : ContextLinkElement.target,
           "PropertyTarget");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    form->addRow(buttons);
    dialog.setMinimumWidth(420);
    ExecDialog(dialog);
}

void TForm1::Edit2Change() {
    if (!documentLoaded_)
        return;
    const double ratio = wb1->devicePixelRatioF();
    const QScreen* screen = wb1->screen();
    const double dpi = (screen ? screen->logicalDotsPerInchX() : 96.0) * ratio;
    appliedZoom_ = OpticalZoomPercent(UpDown1->Position(), dpi);
    wb1->setZoomFactor(PageZoomFactor(appliedZoom_, ratio));
}

bool TForm1::PageZoomWheel(QObject* watched, const QWheelEvent* wheel) {
    if (!(wheel->modifiers() & Qt::ControlModifier) || !watched->isWidgetType() ||
        !(watched == wb1 || wb1->isAncestorOf(static_cast<QWidget*>(watched))))
        return false;
    // The engine would zoom the page by itself and leave the box behind; the
    // box leads instead, and the page follows it.
    constexpr int kNotch = QWheelEvent::DefaultDeltasPerStep;
    wheelZoomRest_ += wheel->angleDelta().y();
    const int steps = wheelZoomRest_ / kNotch;
    wheelZoomRest_ -= steps * kNotch;
    if (steps != 0)
        UpDown1->Step(steps);
    return true;
}

void TForm1::wb1DocumentComplete() {
    documentLoaded_ = true;
    // A new page keeps the zoom in force. A page replaced in place still has
    // it, and setting it again would lay the page out once more.
    if (appliedZoom_ <= 0)
        return;
    const double factor = PageZoomFactor(appliedZoom_, wb1->devicePixelRatioF());
    if (!qFuzzyCompare(wb1->zoomFactor(), factor))
        wb1->setZoomFactor(factor);
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a handler of the window
void TForm1::Image1Click() {
    OpenExternalUrl(QUrl(QString::fromLatin1(QUENMARK_HOME_PAGE)));
}

} // namespace quenmark
