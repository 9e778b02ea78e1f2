#include "browser/psvBrowser.h"

#include "browser/PageDownloads.h"
#include "browser/PagePrinter.h"
#include "browser/PageReplace.h"
#include "browser/PageSource.h"
#include "browser/ScriptLinkGuard.h"
#include "platform/Errors.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QStringDecoder>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

namespace quenmark {

namespace {

// How long closing the view waits for a print job to hand its printer back.
constexpr int kPrintDrainMs = 30000;

QString PageSchemeName() {
    return QString::fromLatin1(TpsvWebBrowser::kPageScheme);
}

const QUrl& BlankUrl() {
    static const QUrl blank(QStringLiteral("about:blank"));
    return blank;
}

bool IsUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Results pages come from the service: a click on a link never moves the view
// away, web links open in the user's browser and anything else is dropped.
// There is no going back: each page replaces the last one for good.
class ResultsPage final : public QWebEnginePage {
public:
    ResultsPage(QWebEngineProfile* profile, TpsvWebBrowser* view)
        : QWebEnginePage(profile, view), view_(view) {
        setObjectName(QStringLiteral("ResultsPage"));
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) { Route(request.requestedUrl()); });
    }

    // True while the engine waits for a navigation decision.
    bool Deciding() const { return deciding_ > 0; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        ++deciding_;
        const bool accepted = Decide(url, type, isMainFrame);
        --deciding_;
        return accepted;
    }

public:
    void ExpectDataPage() { dataPageExpected_ = true; }

private:
    bool Decide(const QUrl& url, NavigationType type, bool isMainFrame) {
        if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted) {
            Route(url);
            return false;
        }
        if (!isMainFrame || type == NavigationTypeBackForward)
            return false;
        const QString scheme = url.scheme();
        // A data address only for the one page handed over as one.
        if (scheme == QLatin1String("data") && dataPageExpected_) {
            dataPageExpected_ = false;
            return true;
        }
        return scheme == PageSchemeName() || url == BlankUrl();
    }

    void Route(const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return;
        // Out of the engine's callback: what the host does with a link (a
        // download, a question) takes its time in our own event loop.
        QMetaObject::invokeMethod(
            view_,
            [view = QPointer<TpsvWebBrowser>(view_), url] {
                if (view)
                    view->OpenLinkExternally(url);
            },
            Qt::QueuedConnection);
    }

    TpsvWebBrowser* view_;
    bool dataPageExpected_ = false;
    int deciding_ = 0;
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
    // Links open outside by a click, never by a page's script on its own.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    InstallScriptLinkGuard(page);
    setPage(page);
    printer_ = new PagePrinter(this);
    downloads_ = new PageDownloads(profile, page);
    connect(page, &QWebEnginePage::loadingChanged, this, &TpsvWebBrowser::OnLoading);
    // Recovered from our own event loop, not inside the engine's signal.
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &TpsvWebBrowser::OnRendererGone,
            Qt::QueuedConnection);
    openExternal_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

TpsvWebBrowser::~TpsvWebBrowser() {
    // A print job paints from the engine's thread until the view reports its
    // end; the view must still be there to report it. Events run meanwhile,
    // so nobody outside hears from this view any more.
    disconnect(this, &TpsvWebBrowser::DocumentComplete, nullptr, nullptr);
    disconnect(this, &TpsvWebBrowser::ContextMenuRequested, nullptr, nullptr);
    disconnect(this, &TpsvWebBrowser::RendererRecovered, nullptr, nullptr);
    disconnect(page(), &QWebEnginePage::renderProcessTerminated, this, nullptr);
    printer_->Drain(kPrintDrainMs);
    // The page must go before the profile it uses.
    delete page();
}

void TpsvWebBrowser::Loaded() {
    if (blankDocumentOnCreate_)
        LoadBlankDocument();
}

void TpsvWebBrowser::LoadBlankDocument() {
    recoveries_ = 0;
    currentBytes_.clear();
    inPlaceSerial_ = 0;
    emit PageStarting();
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    load(BlankUrl());
}

void TpsvWebBrowser::LoadFromStream(const QByteArray& html, bool scriptsAllowed) {
    if (!page())
        throw QuenmarkError("The browser has no document to load into");
    recoveries_ = 0;
    ShowPage(scriptsAllowed ? WithoutScriptAddresses(html) : html, scriptsAllowed);
}

void TpsvWebBrowser::ShowPage(const QByteArray& html, bool scriptsAllowed) {
    ++pageSerial_;
    currentBytes_ = html;
    currentScripts_ = scriptsAllowed;
    emit PageStarting();
    // The in-place road decodes the bytes itself, so it takes UTF-8 only (our
    // own pages); anything else is read by the engine as a fresh document.
    if (scriptsAllowed || !FitsInPlace(html) || !IsUtf8(html)) {
        LoadFreshDocument(html, scriptsAllowed);
        return;
    }
    inPlaceSerial_ = pageSerial_;
    if (host_ == Host::Ready) {
        SendInPlace();
    } else if (host_ == Host::None) {
        page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        load(BlankUrl());
    }
}

void TpsvWebBrowser::LoadFreshDocument(const QByteArray& html, bool scriptsAllowed) {
    inPlaceSerial_ = 0;
    host_ = Host::None;
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, scriptsAllowed);
    const QUrl url(PageSchemeName() + QStringLiteral(":/results/") + QString::number(pageSerial_));
    source_->SetPage(url, html);
    // A data address is several times quicker to load than our scheme.
    if (html.size() <= kDataPageMax) {
        static_cast<ResultsPage*>(page())->ExpectDataPage();
        page()->setContent(html, QStringLiteral("text/html"), url);
    } else {
        load(url);
    }
}

void TpsvWebBrowser::SendInPlace() {
    const quint64 serial = inPlaceSerial_;
    const QStringList scripts = ReplaceScripts(currentBytes_, serial);
    for (qsizetype i = 0; i + 1 < scripts.size(); ++i)
        page()->runJavaScript(scripts[i], QWebEngineScript::ApplicationWorld);
    const QPointer<TpsvWebBrowser> self(this);
    page()->runJavaScript(scripts.back(), QWebEngineScript::ApplicationWorld,
                          [self, serial](const QVariant& answer) {
                              if (self)
                                  self->OnReplaced(serial, answer);
                          });
}

void TpsvWebBrowser::OnReplaced(quint64 serial, const QVariant& answer) {
    if (serial != inPlaceSerial_)
        return; // a newer page is on its way
    inPlaceSerial_ = 0;
    bool isNumber = false;
    const double value = answer.toDouble(&isNumber);
    emit DocumentComplete(isNumber && IsReplaced(value, serial));
}

void TpsvWebBrowser::OnLoading(const QWebEngineLoadingInfo& info) {
    const bool isBlank = info.url() == BlankUrl();
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        host_ = isBlank ? Host::Loading : Host::None;
        if (!isBlank)
            inPlaceSerial_ = 0; // something else takes the document's place
        return;
    }
    history()->clear();
    const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
    if (isBlank && host_ == Host::Loading)
        host_ = ok ? Host::Ready : Host::None;
    if (inPlaceSerial_ == 0) {
        emit DocumentComplete(ok);
        return;
    }
    // A page waits for the blank document: it goes in now instead of the
    // blank one being reported.
    if (host_ == Host::Ready)
        SendInPlace();
    else if (isBlank) {
        inPlaceSerial_ = 0;
        emit DocumentComplete(false);
    }
}

void TpsvWebBrowser::OnRendererGone(QWebEnginePage::RenderProcessTerminationStatus status) {
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    // Whatever the document held is gone: the next page needs a fresh one.
    host_ = Host::None;
    inPlaceSerial_ = 0;
    // A page that takes the renderer down each time is shown once more only.
    const bool again = recoveries_ == 0;
    ++recoveries_;
    if (again && !currentBytes_.isEmpty()) {
        ShowPage(currentBytes_, currentScripts_);
    } else {
        currentBytes_.clear();
        emit PageStarting();
        page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        load(BlankUrl());
    }
    emit RendererRecovered(again);
}

bool TpsvWebBrowser::DecidingNavigation() const {
    return static_cast<const ResultsPage*>(page())->Deciding();
}

void TpsvWebBrowser::AskLinkTarget(QPoint globalPos, std::function<void(const QString&)> answer) {
    const QPoint local = mapFromGlobal(globalPos);
    const double zoom = zoomFactor() > 0 ? zoomFactor() : 1.0;
    const QString script =
        QStringLiteral("(function(){var e=document.elementFromPoint(%1,%2);"
                       "var a=e&&e.closest?e.closest('a'):null;return a?a.target:'';})()")
            .arg(local.x() / zoom)
            .arg(local.y() / zoom);
    page()->runJavaScript(
        script, QWebEngineScript::ApplicationWorld,
        [answer = std::move(answer)](const QVariant& result) { answer(result.toString()); });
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
