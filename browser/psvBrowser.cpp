#include "browser/psvBrowser.h"

#include "browser/PageDownloads.h"
#include "browser/PagePrinter.h"
#include "browser/PageSource.h"
#include "browser/ScriptLinkGuard.h"
#include "platform/Errors.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

namespace quenmark {

namespace {

// How long closing the view waits for a print job to hand its printer back.
constexpr int kPrintDrainMs = 30000;

QString PageSchemeName() {
    return QString::fromLatin1(TpsvWebBrowser::kPageScheme);
}

// Results pages come from the service: a click on a link never moves the view
// away, web links open in the user's browser and anything else is dropped.
// There is no going back: each page replaces the last one for good.
class ResultsPage final : public QWebEnginePage {
public:
    ResultsPage(QWebEngineProfile* profile, TpsvWebBrowser* view)
        : QWebEnginePage(profile, view), view_(view) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) { Route(request.requestedUrl()); });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted) {
            Route(url);
            return false;
        }
        if (!isMainFrame || type == NavigationTypeBackForward)
            return false;
        const QString scheme = url.scheme();
        return scheme == PageSchemeName() || url == QUrl(QStringLiteral("about:blank"));
    }

private:
    void Route(const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            view_->OpenLinkExternally(url);
    }

    TpsvWebBrowser* view_;
};

} // namespace

void TpsvWebBrowser::RegisterPageScheme() {
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

TpsvWebBrowser::TpsvWebBrowser(QWidget* parent) : QWebEngineView(parent) {
    // A profile of its own: nothing written to disk, and our scheme handler.
    auto* profile = new QWebEngineProfile(this);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    source_ = new PageSource(profile);
    profile->installUrlSchemeHandler(kPageScheme, source_);
    auto* page = new ResultsPage(profile, this);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    InstallScriptLinkGuard(page);
    setPage(page);
    printer_ = new PagePrinter(this);
    downloads_ = new PageDownloads(profile, page);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        history()->clear();
        emit DocumentComplete(ok);
    });
    openExternal_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

TpsvWebBrowser::~TpsvWebBrowser() {
    // A print job paints from the engine's thread until the view reports its
    // end; the view must still be there to report it. Events run meanwhile,
    // so nobody outside hears from this view any more.
    disconnect(this, &TpsvWebBrowser::DocumentComplete, nullptr, nullptr);
    disconnect(this, &TpsvWebBrowser::ContextMenuRequested, nullptr, nullptr);
    printer_->Drain(kPrintDrainMs);
    // The page must go before the profile it uses.
    delete page();
}

void TpsvWebBrowser::Loaded() {
    if (blankDocumentOnCreate_)
        LoadBlankDocument();
}

void TpsvWebBrowser::LoadBlankDocument() {
    currentBytes_.clear();
    load(QUrl(QStringLiteral("about:blank")));
}

void TpsvWebBrowser::LoadFromStream(const QByteArray& html, bool scriptsAllowed) {
    if (!page())
        throw QuenmarkError("The browser has no document to load into");
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, scriptsAllowed);
    ++pageSerial_;
    const QUrl url(PageSchemeName() + QStringLiteral(":/results/") + QString::number(pageSerial_));
    source_->SetPage(url, html);
    currentBytes_ = html;
    load(url);
}

void TpsvWebBrowser::OpenLinkExternally(const QUrl& url) const {
    if (openExternal_)
        openExternal_(url);
}

ContextTarget ClassifyContextRequest(bool hasLink, bool hasSelection, bool isEditable,
                                     bool hasMedia) {
    if (isEditable || hasMedia)
        return ContextTarget::Other;
    if (hasLink)
        return ContextTarget::Link;
    if (hasSelection)
        return ContextTarget::Selection;
    return ContextTarget::Background;
}

void TpsvWebBrowser::contextMenuEvent(QContextMenuEvent* event) {
    const QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (!request) {
        QWebEngineView::contextMenuEvent(event);
        return;
    }
    const bool hasMedia = request->mediaType() != QWebEngineContextMenuRequest::MediaTypeNone;
    const ContextTarget target =
        ClassifyContextRequest(request->linkUrl().isValid(), !request->selectedText().isEmpty(),
                               request->isContentEditable(), hasMedia);
    ContextLink link{request->linkUrl(), request->linkText(), QString()};
    bool handled = false;
    emit ContextMenuRequested(target, event->globalPos(), link, &handled);
    if (!handled)
        StandardMenu()->popup(event->globalPos());
    event->accept();
}

QMenu* TpsvWebBrowser::StandardMenu() {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    // No history to walk, no window to show a source in, and a link never
    // replaces the results: these items could only do nothing.
    for (const QWebEnginePage::WebAction useless :
         {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::ViewSource,
          QWebEnginePage::OpenLinkInThisWindow, QWebEnginePage::InspectElement})
        menu->removeAction(pageAction(useless));
    return menu;
}

} // namespace quenmark
