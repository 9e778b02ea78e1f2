#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

#include <functional>

class QMenu;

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

    // Makes `html` the current document, replacing the previous one; pages of
    // any size. Scripts run only when allowed. Raises QuenmarkError on failure.
    void LoadFromStream(const QByteArray& html, bool scriptsAllowed);

    // The bytes of the current page as loaded (empty for the blank page).
    const QByteArray& CurrentPageBytes() const { return currentBytes_; }

    // Printing of the page, one job at a time.
    PagePrinter& Printer() const { return *printer_; }
    // Saving what the browser's own menu offers to save.
    PageDownloads& Downloads() const { return *downloads_; }

    // Where link clicks go: by default the user's own web browser.
    using OpenExternal = std::function<void(const QUrl&)>;
    void SetOpenExternal(OpenExternal open) { openExternal_ = std::move(open); }
    void OpenLinkExternally(const QUrl& url) const;

signals:
    // The host sets *handled to true when it showed a menu of its own;
    // otherwise the browser shows its standard menu.
    void ContextMenuRequested(quenmark::ContextTarget target, QPoint globalPos,
                              const quenmark::ContextLink& link, bool* handled);
    void DocumentComplete(bool ok);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The browser's own menu, without the items that cannot work here.
    QMenu* StandardMenu();

    bool blankDocumentOnCreate_ = true;
    QByteArray currentBytes_;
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
