// The results page: context menus, page commands, zoom and the logo.
#include "app/Unit1.h"

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/FindBar.h"
#include "browser/Zoom.h"
#include "platform/Errors.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

namespace quenmark {

namespace {

// The HTML of the page as shown; the blank page is asked for its own.
QByteArray CurrentHtml(TpsvWebBrowser* view) {
    if (!view->CurrentPageBytes().isEmpty())
        return view->CurrentPageBytes();
    QByteArray html;
    QEventLoop loop;
    view->page()->toHtml([&](const QString& text) {
        html = text.toUtf8();
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return html;
}

// Prints the page and waits until the engine is done with the printer.
bool PrintAndWait(TpsvWebBrowser* view, QPrinter* printer) {
    bool ok = false;
    QEventLoop loop;
    const auto connection =
        QObject::connect(view, &QWebEngineView::printFinished, &loop, [&](bool success) {
            ok = success;
            loop.quit();
        });
    view->print(printer);
    loop.exec();
    QObject::disconnect(connection);
    return ok;
}

// Printing to a PDF file goes through the engine's own PDF writer, which
// keeps the text as text instead of pictures of pages.
bool PrintToPdfAndWait(TpsvWebBrowser* view, const QPrinter& printer) {
    bool ok = false;
    QEventLoop loop;
    const auto connection = QObject::connect(view->page(), &QWebEnginePage::pdfPrintingFinished,
                                             &loop, [&](const QString&, bool success) {
                                                 ok = success;
                                                 loop.quit();
                                             });
    view->page()->printToPdf(printer.outputFileName(), printer.pageLayout(), printer.pageRanges());
    loop.exec();
    QObject::disconnect(connection);
    return ok;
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
        // The link's target is only known to the page; ask it in our own
        // script world, which runs even where page scripts are off.
        const QPoint local = wb1->mapFromGlobal(globalPos);
        const double zoom = wb1->zoomFactor() > 0 ? wb1->zoomFactor() : 1.0;
        const QString script =
            QStringLiteral("(function(){var e=document.elementFromPoint(%1,%2);"
                           "var a=e&&e.closest?e.closest('a'):null;return a?a.target:'';})()")
                .arg(local.x() / zoom)
                .arg(local.y() / zoom);
        const QUrl url = link.url;
        wb1->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                   [url](const QVariant& result) {
                                       if (ContextLinkElement.url == url)
                                           ContextLinkElement.target = result.toString();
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

void TForm1::SaveAs1Click() {
    QFileDialog dialog(this, QStringLiteral("Save Page As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QStringLiteral("Web page (*.html *.htm)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("html"));
    dialog.selectFile(QStringLiteral("results.html"));
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString name = dialog.selectedFiles().constFirst();
    QFile file(name);
    const QByteArray html = CurrentHtml(wb1);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(html) != html.size())
        throw QuenmarkError("Cannot save the page to \"" + name.toStdString() +
                            "\": " + file.errorString().toStdString());
}

void TForm1::Print1Click() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    const bool toPdfFile =
        printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    if (!(toPdfFile ? PrintToPdfAndWait(wb1, printer) : PrintAndWait(wb1, &printer)))
        throw QuenmarkError("The page could not be printed");
}

void TForm1::Printpreview1Click() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("Print Preview"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* target) { PrintAndWait(wb1, target); });
    ExecDialog(preview);
}

void TForm1::Copy1Click() {
    wb1->triggerPageAction(QWebEnginePage::Copy);
}

void TForm1::CopyIMDBidtosearchfield1Click() {
    // The selection goes to the clipboard first, as a plain copy would put it.
    Clipboard().setText(wb1->selectedText());
    Edit1->clear();
    Edit1->paste();
    SetSearchTypeFromCode(kSearchImdbId);
}

void TForm1::ClearSelection1Click() {
    wb1->triggerPageAction(QWebEnginePage::Unselect);
}

void TForm1::CopyLink1Click() {
    Clipboard().setText(ContextLinkElement.url.toString());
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
    addRow("Address:", ContextLinkElement.url.toString(), "PropertyAddress");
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
    if (!FDocumentLoaded)
        return;
    const double ratio = wb1->devicePixelRatioF();
    const QScreen* screen = wb1->screen();
    const double dpi = (screen ? screen->logicalDotsPerInchX() : 96.0) * ratio;
    appliedZoom_ = OpticalZoomPercent(UpDown1->Position(), dpi);
    wb1->setZoomFactor(PageZoomFactor(appliedZoom_, ratio));
}

void TForm1::wb1DocumentComplete() {
    FDocumentLoaded = true;
    // A new page keeps the zoom in force.
    if (appliedZoom_ > 0)
        wb1->setZoomFactor(PageZoomFactor(appliedZoom_, wb1->devicePixelRatioF()));
}

void TForm1::Image1Click() {
    OpenExternalUrl(QUrl(QString::fromLatin1(QUENMARK_HOME_PAGE)));
}

} // namespace quenmark
