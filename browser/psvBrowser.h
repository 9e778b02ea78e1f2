#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

class QMenu;
class QWebEngineLoadingInfo;

namespace quenmark {

class PageDownloads;
class PagePrinter;
class PageSource;

// What lies under the pointer of a context-menu request.
enum class ContextTarget { Background, Selection, Link, Other };

struct ContextLink {
    QUrl url;
    QString text;
    QString target; // filled in once the page has said it
};

// The results browser: shows a blank page from the start, takes whole pages
// from memory, keeps no history, and reports context-menu requests to
// whoever hosts it.
class TpsvWebBrowser final : public QWebEngineView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TpsvWebBrowser)
    Q_PROPERTY(bool BlankDocumentOnCreate READ BlankDocumentOnCreate WRITE SetBlankDocumentOnCreate)

public:
    // The scheme under which pages from memory are served; register it with
    // RegisterPageScheme() before the application object exists.
    static constexpr const char* kPageScheme = "quenmark-page";
    static void RegisterPageScheme();

    explicit TpsvWebBrowser(QWidget* parent = nullptr);
    ~TpsvWebBrowser() override;

    bool BlankDocumentOnCreate() const { return blankDocumentOnCreate_; }
    void SetBlankDocumentOnCreate(bool value) { blankDocumentOnCreate_ = value; }

    // Called once the control is set up, as a created component's final step.
    void Loaded();
    void LoadBlankDocument();

    // Makes `html` the current page, replacing the previous one; pages of any
    // size. A page without scripts replaces the loaded document's content in
    // place (no navigation, no history); a page whose scripts run gets a fresh
    // document of its own. Raises QuenmarkError on failure.
    void LoadFromStream(const QByteArray& html, bool scriptsAllowed);

    // Pages up to this size go in as one data address; the engine refuses
    // addresses over 2 MB, and the page's base64 takes a third more.
    static constexpr qsizetype kDataPageMax = 1500 * 1024;

    // The bytes of the current page as loaded (empty for the blank page).
    const QByteArray& CurrentPageBytes() const { return currentBytes_; }

    // Printing of the page, one job at a time.
    PagePrinter& Printer() const { return *printer_; }
    // Saving what the browser's own menu offers to save.
    PageDownloads& Downloads() const { return *downloads_; }

    // Asks the page for the target of the link under `globalPos` (a screen
    // point) and hands it to `answer` once the page has said it ("" for the
    // same window). Runs in our own script world, which works even where
    // page scripts are off.
    void AskLinkTarget(QPoint globalPos, std::function<void(const QString&)> answer);

    // Where link clicks go: by default the user's own web browser.
    using OpenExternal = std::function<void(const QUrl&)>;
    void SetOpenExternal(OpenExternal open) { openExternal_ = std::move(open); }
    void OpenLinkExternally(const QUrl& url) const;
    // True while the engine waits inside its navigation callback (links are
    // handed to OpenExternal only after it returned).
    bool DecidingNavigation() const;

signals:
    // The host sets *handled to true when it showed a menu of its own;
    // otherwise the browser shows its standard menu.
    void ContextMenuRequested(quenmark::ContextTarget target, QPoint globalPos,
                              const quenmark::ContextLink& link, bool* handled);
    // Once per page shown (the blank one included); a page replaced by a newer
    // one before it showed reports nothing.
    void DocumentComplete(bool ok);
    // A new page is on its way: what was found or selected on the old one is gone.
    void PageStarting();
    // The page's renderer ended unexpectedly and a fresh document took its
    // place: the page shown again (`shownAgain`), or the blank page when the
    // same page had already brought the renderer down once.
    void RendererRecovered(bool shownAgain);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The browser's own menu, without the items that cannot work here.
    QMenu* StandardMenu();

    // The document whose content pages replace in place: a blank page loaded
    // with scripts off.
    enum class Host { None, Loading, Ready };
    void OnLoading(const QWebEngineLoadingInfo& info);
    void ShowPage(const QByteArray& html, bool scriptsAllowed);
    void LoadFreshDocument(const QByteArray& html, bool scriptsAllowed);
    void OnRendererGone(QWebEnginePage::RenderProcessTerminationStatus status);
    void SendInPlace();
    void OnReplaced(quint64 serial, const QVariant& answer);

    bool blankDocumentOnCreate_ = true;
    Host host_ = Host::None;
    quint64 inPlaceSerial_ = 0; // the page on its way in place; 0 for none
    QByteArray currentBytes_;
    bool currentScripts_ = false;
    int recoveries_ = 0; // renderer recoveries since the page came
    quint64 pageSerial_ = 0;
    PageSource* source_ = nullptr;       // owned by the profile
    PagePrinter* printer_ = nullptr;     // owned by the view
    PageDownloads* downloads_ = nullptr; // owned by the page
    OpenExternal openExternal_;
};

// The page-coordinate classification of a context-menu request, kept apart
// from the view so the rule is plain to test.
ContextTarget ClassifyContextRequest(bool hasLink, bool hasSelection, bool isEditable,
                                     bool hasMedia);

} // namespace quenmark
