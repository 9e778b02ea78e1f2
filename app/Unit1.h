#pragma once

#include "app/BusyAnimation.h"
#include "service/CallFailure.h"
#include "workflow/CloseLogOut.h"
#include "workflow/Download.h"
#include "workflow/SearchFields.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QUrl;
class QHelpEvent;
class QWheelEvent;

namespace quenmark {

class AntiFreeze;
class BackgroundFits;
class FindBar;
class KeyOffer;
class ServiceSession;
class TAnimate;
class TClickGroupBox;
class TIniFile;
class TImage;
class TpsvWebBrowser;
class TUpDown;
enum class ContextTarget;
struct ContextLink;
struct LogInFields;
struct ServiceSettings;
struct SettingsChange;

// The file-open dialog: only what the window keeps of it.
struct TOpenDialog {
    QString FileName;
    QString Filter;
};

// Globals shared with the browser host and the page commands: a setting read
// once at start and the last link a context menu was opened on.
extern bool CustomContextMenusEnabled; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
extern ContextLink ContextLinkElement; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The main window. Its handlers live in several files, one per concern;
// tests reach its controls by their object names (tests/app/WindowParts.h).
class TForm1 final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)

public:
    struct Options {
        // The folder of config.ini and result.xsl (see ConfigFolder): the
        // executable's folder, or the user's config folder when installed.
        std::filesystem::path configDir;
        // The log-out as the window closes gives up after this long, so a
        // service that does not answer cannot keep an invisible process alive.
        std::chrono::milliseconds closeLogOutLimit = kCloseLogOutTimeOut;
    };

    static constexpr int kClientWidth = 952;
    static constexpr int kClientHeight = 558;
    static constexpr int kMinOuterWidth = 800;
    static constexpr int kMinOuterHeight = 592;
    static constexpr int kLeftColumn = 328;
    static constexpr int kImageBottomGap = 14;

    explicit TForm1(Options options);
    ~TForm1() override;

    // Movie files handed to the window (a drop): the first is searched.
    void WMDropFiles(const QStringList& files);
    // Shows a search's answer as the results page; `movie`: the movie file
    // the search was for, where its downloads go.
    void ShowSearchResults(const CallResult& answer,
                           const std::optional<std::filesystem::path>& movie = std::nullopt);
    // Sets the search type the window shows; no change handler runs.
    void SetSearchTypeFromCode(SearchType type);

    const std::filesystem::path& ConfigDir() const { return options_.configDir; }
    // The token of the service in use ("" before a log-in or without one).
    std::string SessionToken() const;
    bool Closing() const { return closing_; }
    // True once the start-up step (log-in and command line) has run through.
    bool StartupDone() const { return startupDone_; }
    // True once the browser has loaded its first page (the blank one).
    bool DocumentLoaded() const { return documentLoaded_; }
    // The zoom in force for the up-down position (device pixels from DPI).
    int AppliedZoomPercent() const { return appliedZoom_; }
    FindBar* FindOnPageBar() const { return findBar_; }
    // What the open dialog remembers: its last file and its filter.
    TOpenDialog& OpenDialogState() { return OpenDialog1; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shows the tip of one of the window's own controls as plain text.
    bool ShowPlainToolTip(QObject* watched, QHelpEvent* event);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Handlers.
    void FormCreate();
    void FormClose();
    void Button1Click();
    void Edit2Change();
    void wb1DocumentComplete();
    void Image1Click();
    void Timer1Timer();
    bool FormCloseQuery();
    void Timer2Timer();
    void GroupBox1Click();
    void Button2Click();
    void ComboBox1Change();
    void SelectAll1Click();
    void Print1Click();
    void Printpreview1Click();
    void SaveAs1Click();
    void Copy1Click();
    void CopyIMDBidtosearchfield1Click();
    void ClearSelection1Click();
    void Find1Click();
    void CopyLink1Click();
    void Properties1Click();
    void Settings1Click();

    // Steps shared by the handlers.
    // Reads the day's download figures into the panel; true when every
    // figure was read.
    bool RefreshDownloadPanel();
    void SearchByFile(const std::string& fileName);
    // A link of the results page that is one of its subtitles downloads it
    // into place; true when it was one.
    bool DownloadFromLink(const QUrl& url);
    // A short notice over the page that goes away by itself; with `undo`, it
    // offers to undo the fit of that subtitle.
    void ShowNotice(const QString& text,
                    const std::optional<std::filesystem::path>& undo = std::nullopt);
    // The fit of a subtitle just saved beside `movie`, in the background; its
    // outcome comes as a notice.
    void FitSavedSubtitle(const std::filesystem::path& movie,
                          const std::filesystem::path& subtitle);
    void NoticeUndo1Click();
    void TakeUpCommandLineFile();

    void BuildControls();
    void BuildMenus();
    void ConnectHandlers();
    void ConnectPageCommands();
    void ApplyMinimumSize();
    void OnContextMenuRequested(ContextTarget target, QPoint globalPos, const ContextLink& link,
                                bool* handled);
    bool KeyPressed(QObject* watched, QKeyEvent* key);
    bool CompleteLanguage(QKeyEvent* key);
    void FocusNextInColumn(QObject* from, bool forward);
    void LanguageEdited();
    void LanguagePicked();
    void FitLabels();
    void ShowLogIn(const LogInFields& logIn);
    // The key offer after a log-in without a key (KeyOfferFor), and the
    // session panel's tooltip of how to get one.
    void ShowKeyOffer(const LogInFields& logIn);
    void ShowKeyHint(const LogInFields& logIn);
    // Try Again in the offer: the log-in once more, the panel and offer after it.
    void RetryLogIn();
    void KeyOfferSaved(const QString& key);
    SettingsChange CurrentSettings() const;
    // Saves the settings and logs in with them; false (and a box) when
    // config.ini cannot be written.
    bool SaveSettings(const SettingsChange& change);
    // The settings put to use, whoever read them (start-up or the settings
    // window): the session, the language box, the context menus.
    void UseSettings(const ServiceSettings& settings);
    // UseSettings, then a log-in with them.
    void ApplySettings(const ServiceSettings& settings);
    bool RouteDrop(QObject* watched, QDropEvent* event);
    void HandleDrop(QDropEvent* event);
    // One search in the search buttons' state from Begin to End; Begin
    // returns the search's number (see SearchGenerations).
    unsigned long long BeginSearch(SearchType type);
    void EndSearch(SearchType type);
    void ApplySearchButtons();
    void ShowLatestResults(const CallResult& answer, unsigned long long search,
                           const std::optional<std::filesystem::path>& movie = std::nullopt);
    // Ctrl + wheel over the page steps the zoom box; wheels that turn in
    // small steps add up to one notch.
    bool PageZoomWheel(QObject* watched, const QWheelEvent* wheel);

    // Controls, in creation order.
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    TImage* Image1 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QFrame* Panel1 = nullptr;
    TpsvWebBrowser* wb1 = nullptr;
    TUpDown* UpDown1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    TClickGroupBox* GroupBox1 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label7 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label5 = nullptr;
    TAnimate* Animate1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QPushButton* Button2 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    // Over the results area after a refused log-in without an API key.
    KeyOffer* KeyOffer1 = nullptr;
    QLabel* Notice1 = nullptr;
    QPushButton* NoticeUndo1 = nullptr; // in Notice1, after a fit that wrote the file
    FindBar* findBar_ = nullptr;

    // Non-visual parts.
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    TOpenDialog OpenDialog1;
    QMenu* PopupMenu0 = nullptr;
    QMenu* PopupMenu4 = nullptr;
    QMenu* PopupMenu5 = nullptr;
    QAction* SelectAll1 = nullptr;
    QAction* N4 = nullptr;
    QAction* Find1 = nullptr;
    QAction* N2 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Print1 = nullptr;
    QAction* Printpreview1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* CopyIMDBidtosearchfield1 = nullptr;
    QAction* N3 = nullptr;
    QAction* ClearSelection1 = nullptr;
    QAction* CopyLink1 = nullptr;
    QAction* N6 = nullptr;
    QAction* Properties1 = nullptr;
    // "Settings..." on the session panel's context menu, and Ctrl+, anywhere.
    QAction* Settings1 = nullptr;
    QTimer* noticeTimer_ = nullptr;

    // Fields.
    bool documentLoaded_ = false;
    std::unique_ptr<TIniFile> FIniFile;
    AntiFreeze* FAntiFreeze = nullptr;
    // The animation plays while any search, download, fit or print runs.
    std::optional<BusyAnimation> busy_;
    std::optional<BusyAnimation::Work> printWork_;
    // The rows of the page on screen, for its download links, and the movie
    // file its search was for.
    std::string resultAnswer_;
    std::optional<std::vector<AnswerRow>> resultRows_;
    std::optional<std::filesystem::path> resultMovie_;
    QString lastSaveFolder_;
    std::set<std::string> rowsDownloading_; // the rows whose download runs
    BackgroundFits* fits_ = nullptr;        // made at the first fit; a child of the window
    std::optional<std::filesystem::path> noticeUndo_; // the fit Notice1's Undo puts back

    Options options_;
    // Made once the settings are read (the keyring answers through events).
    std::unique_ptr<ServiceSession> session_;
    bool keyOfferShown_ = false;
    bool retryingLogIn_ = false;
    bool closing_ = false;
    bool closed_ = false;
    bool startupDone_ = false;
    // The language text the change handler last ran for.
    QString lastLanguageText_;
    SearchGenerations searches_;
    int titleSearches_ = 0;
    int fileSearches_ = 0;
    QList<QWidget*> tabStops_;
    bool controlsBuilt_ = false;
    int appliedZoom_ = 0;
    int wheelZoomRest_ = 0;
};

} // namespace quenmark
