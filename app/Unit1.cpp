// The main window: construction, layout, creation and close.
#include "app/Unit1.h"

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/Pictures.h"
#include "app/SettingsDialog.h"
#include "browser/FindBar.h"
#include "browser/psvBrowser.h"
#include "keyring/Keyring.h"
#include "movie/MovieFiles.h"
#include "platform/IniFile.h"
#include "platform/TextRules.h"
#include "platform/Version.h"
#include "service/AntiFreeze.h"
#include "service/SubtitleService.h"
#include "workflow/CloseLogOut.h"
#include "workflow/SavedSettings.h"
#include "workflow/Search.h"
#include "workflow/ServiceChoice.h"
#include "workflow/ServiceSession.h"
#include "workflow/Session.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace quenmark {

// See Unit1.h: the page commands read both.
bool CustomContextMenusEnabled = true; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
ContextLink ContextLinkElement;        // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

namespace {

// Frame added round the client area where the window system has not told us
// its own yet (offscreen, before the first show): a classic desktop frame.
constexpr int kFallbackFrameWidth = 16;
constexpr int kFallbackFrameHeight = 34;

// Makes a control of a type that can be built from its parent alone, and the parent then owns it.
// The position counts from the parent's corner, so labels in a group box use the box's
// coordinates.
template <typename W>
W* Make(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(left, top, width, height);
    return w;
}

// Plain text format keeps a "<" in a later text from being read as markup. The fit comes last,
// when the text is set; the width and height passed in are only the starting size.
QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                  const char* text) {
    auto* label = Make<QLabel>(parent, name, left, top, width, height);
    label->setText(QString::fromUtf8(text));
    label->setTextFormat(Qt::PlainText);
    FitLabelToText(label);
    return label;
}

// Accepts the main and the keypad key, but not together with Shift, Ctrl or Alt.
bool IsEnter(const QKeyEvent* key) {
    // Enter on the numeric keypad carries the keypad modifier.
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A caption of "-" makes a separator. The string_view compares the characters; comparing the two
// pointers would not.
QAction* MakeItem(QMenu* menu, const char* name, const char* caption) {
    auto* action = new QAction(menu);
    action->setObjectName(QLatin1String(name));
    if (std::string_view(caption) == "-")
        action->setSeparator(true);
    else
        action->setText(QString::fromUtf8(caption));
    menu->addAction(action);
    return action;
}

} // namespace

TForm1::TForm1(Options options) : QWidget(nullptr), options_(std::move(options)) {
    setObjectName(QStringLiteral("Form1"));
    // The timers run from the start of creation, not from its end: building
    // the browser takes most of the start-up, and the log-in need not wait
    // for it on top of its 250 ms. No tick is delivered before the
    // constructor returns to the event loop, so none meets a half-built window.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(250);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    // 600000 ms are ten minutes.
    Timer2->setInterval(600000);
    connect(Timer1, &QTimer::timeout, this,
            [this] { RunHandler(this, [this] { Timer1Timer(); }); });
    connect(Timer2, &QTimer::timeout, this,
            [this] { RunHandler(this, [this] { Timer2Timer(); }); });
    Timer1->start();
    Timer2->start();
    setWindowTitle(QStringLiteral("Torvanic - Quenmark ") + QLatin1String(kProductVersion));
    setWindowIcon(MakeIcon());
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(144, 144, 144));
    setPalette(pal);
    setAutoFillBackground(true);
    // The window is still hidden, so Qt holds the resize event back until it is shown. resizeEvent
    // uses Panel1 and Image1, which BuildControls has yet to make.
    resize(kClientWidth, kClientHeight);

    // The order matters: ConnectHandlers binds the controls and the menu actions, so both must
    // exist by then, and FormCreate fills ComboBox1 and Animate1.
    BuildControls();
    // The setFont call above already sends a FontChange event, at a time when there are no labels;
    // until this flag is set, changeEvent leaves them alone.
    controlsBuilt_ = true;
    BuildMenus();
    ConnectHandlers();
    ConnectPageCommands();

    OpenDialog1.Filter = QString::fromStdString(MovieFileFilter());

    wb1->Loaded();
    RunHandler(this, [this] { FormCreate(); });
}

TForm1::~TForm1() {
    // The hook points at this window's event processing; nothing may call it now.
    if (FAntiFreeze)
        FAntiFreeze->SetDispatchHook(nullptr);
}

// Places the controls at fixed pixel positions. Panel1 and Image1 are the exceptions: resizeEvent
// places them anew whenever the window's size changes.
void TForm1::BuildControls() {
    Label2 = MakeLabel(this, "Label2", 8, 236, 210, 14, "Search (you can also use drag & drop)");
    Label3 = MakeLabel(this, "Label3", 128, 168, 57, 14, "Language:");
    Label4 = MakeLabel(this, "Label4", 256, 168, 65, 14, "Zoom (%): ");
    Image1 = Make<TImage>(this, "Image1", 13, 454, 300, 90);
    Image1->setPixmap(MakeLogo());
    Image1->setScaledContents(true);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip(QStringLiteral("Open ") +
                       QUrl(QString::fromLatin1(QUENMARK_HOME_PAGE)).host());
    Label6 = MakeLabel(this, "Label6", 8, 280, 43, 14, "Season:");
    Label10 = MakeLabel(this, "Label10", 124, 280, 46, 14, "Episode:");
    Label10->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    Label13 = MakeLabel(this, "Label13", 8, 168, 73, 14, "Search Type:");
    Edit1 = Make<QLineEdit>(this, "Edit1", 8, 252, 248, 22);
    Button1 = Make<QPushButton>(this, "Button1", 240, 292, 81, 30);
    Button1->setText(QStringLiteral("Search"));
    // Outside a QDialog the default mark does not make Enter press the button; KeyPressed does
    // that.
    Button1->setDefault(true);
    ComboBox1 = Make<QComboBox>(this, "ComboBox1", 128, 184, 108, 22);
    ComboBox1->setEditable(true);
    // Otherwise Return would add whatever was typed to the list.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr); // completion is done our way, see the search handlers
    // Stands in the list only until FormCreate replaces it with the configured languages.
    ComboBox1->addItem(QStringLiteral("hun"));
    Panel1 = Make<QFrame>(this, "Panel1", 328, 0, 624, 558);
    Panel1->setFrameShape(QFrame::NoFrame);
    QPalette black = Panel1->palette();
    black.setColor(QPalette::Window, Qt::black);
    Panel1->setPalette(black);
    Panel1->setAutoFillBackground(true);
    // Stacks the key offer, the find bar and the page. The first two take no room while hidden,
    // and the page, with stretch 1, gets what is left.
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    KeyOffer1 = new KeyOffer(Panel1);
    KeyOffer1->hide();
    panelLayout->addWidget(KeyOffer1);
    findBar_ = new FindBar(Panel1);
    findBar_->hide();
    panelLayout->addWidget(findBar_);
    wb1 = new TpsvWebBrowser(Panel1);
    wb1->setObjectName(QStringLiteral("wb1"));
    // The page takes the focus by a click, not by Tab.
    wb1->setFocusPolicy(Qt::ClickFocus);
    panelLayout->addWidget(wb1, 1);
    findBar_->SetView(wb1);
    // A subtitle's link downloads it; every other link opens outside.
    wb1->SetOpenExternal([this](const QUrl& url) {
        // Stays false unless DownloadFromLink claims the link, which then opens outside. The
        // handler writes to this local by reference, so it has to run before RunHandler returns.
        bool handled = false;
        RunHandler(this, [&] { handled = DownloadFromLink(url); });
        if (!handled)
            OpenExternalUrl(url);
    });
    Edit2 = Make<QLineEdit>(this, "Edit2", 256, 184, 49, 22);
    UpDown1 = new TUpDown(this, Edit2, 50, 200, 5, 100);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setGeometry(305, 184, 16, 22);
    GroupBox1 = Make<TClickGroupBox>(this, "GroupBox1", 8, 72, 312, 81);
    GroupBox1->setTitle(QStringLiteral("Client Download Info"));
    GroupBox1->setCursor(Qt::PointingHandCursor);
    GroupBox1->setToolTip(QStringLiteral("Click to Refresh"));
    Label9 = MakeLabel(GroupBox1, "Label9", 8, 18, 100, 14, "Checked Client IP:");
    Label8 = MakeLabel(GroupBox1, "Label8", 8, 38, 122, 14, "Download Limit (24h):");
    Label7 = MakeLabel(GroupBox1, "Label7", 8, 58, 130, 14, "Download Count (24h):");
    GroupBox2 = Make<QGroupBox>(this, "GroupBox2", 8, 4, 312, 61);
    GroupBox2->setTitle(QStringLiteral("Connection Info"));
    Label1 = MakeLabel(GroupBox2, "Label1", 8, 18, 72, 14, "Token: None");
    Label5 = MakeLabel(GroupBox2, "Label5", 8, 38, 127, 14, "Status: Not Connected");
    Animate1 = Make<TAnimate>(this, "Animate1", 149, 346, 31, 31);
    Animate1->setFrameShape(QFrame::Box);
    Animate1->setLineWidth(1);
    QPalette light = Animate1->palette();
    light.setColor(QPalette::Window, QColor(243, 243, 243));
    Animate1->setPalette(light);
    Animate1->setAutoFillBackground(true);
    Animate1->setScaledContents(false);
    Animate1->setAlignment(Qt::AlignCenter);
    Animate1->hide();
    busy_.emplace(Animate1);
    Edit3 = Make<QLineEdit>(this, "Edit3", 8, 296, 81, 22);
    // Season and episode start disabled, and FocusNextInColumn passes over them as long as they
    // are.
    Edit3->setEnabled(false);
    Edit4 = Make<QLineEdit>(this, "Edit4", 124, 296, 81, 22);
    Edit4->setEnabled(false);
    Button2 = Make<QPushButton>(this, "Button2", 256, 251, 65, 24);
    Button2->setText(QStringLiteral("Open File"));
    ComboBox2 = Make<QComboBox>(this, "ComboBox2", 8, 184, 108, 22);
    ComboBox2->addItems(
        {QStringLiteral("Movie File "), QStringLiteral("Movie Title "), QStringLiteral("IMDB id")});
    ComboBox2->setCurrentIndex(0);

    // The order in which Tab walks the left column. KeyPressed handles keys only for controls in
    // this list, so one left out gets neither the Tab walk nor the search on Enter.
    tabStops_ = {ComboBox2, ComboBox1, Edit2, Edit1, Button2, Edit3, Edit4, Button1};
    for (QWidget* w : tabStops_)
        w->setFocusPolicy(Qt::StrongFocus);
    for (int i = 0; i + 1 < tabStops_.size(); ++i)
        setTabOrder(tabStops_[i], tabStops_[i + 1]);
    for (QWidget* w : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(GroupBox2),
                       static_cast<QWidget*>(UpDown1), static_cast<QWidget*>(Panel1)})
        w->setFocusPolicy(Qt::NoFocus);

    // The form sees every key of its controls first (Enter, Tab, the
    // language completion), and every drop on any of them.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

// Names every label that BuildControls makes with MakeLabel, those in the group boxes included. A
// new one has to be added here, or it keeps its old size when the font changes.
void TForm1::FitLabels() {
    for (QLabel* label :
         {Label2, Label3, Label4, Label6, Label10, Label13, Label9, Label8, Label7, Label1, Label5})
        FitLabelToText(label);
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Labels follow their text in whatever font the window gets.
    if (event->type() == QEvent::FontChange && controlsBuilt_)
        FitLabels();
}

void TForm1::BuildMenus() {
    PopupMenu0 = new QMenu(this);
    PopupMenu0->setObjectName(QStringLiteral("PopupMenu0"));
    SelectAll1 = MakeItem(PopupMenu0, "SelectAll1", "Select All");
    N4 = MakeItem(PopupMenu0, "N4", "-");
    Find1 = MakeItem(PopupMenu0, "Find1", "Find on Page");
    N2 = MakeItem(PopupMenu0, "N2", "-");
    // It asks where, as the dots say.
    SaveAs1 = MakeItem(PopupMenu0, "SaveAs1", "Save Page As...");
    N1 = MakeItem(PopupMenu0, "N1", "-");
    Print1 = MakeItem(PopupMenu0, "Print1", "Print Page");
    Printpreview1 = MakeItem(PopupMenu0, "Printpreview1", "Print Preview");
    PopupMenu4 = new QMenu(this);
    PopupMenu4->setObjectName(QStringLiteral("PopupMenu4"));
    Copy1 = MakeItem(PopupMenu4, "Copy1", "Copy");
    CopyIMDBidtosearchfield1 =
        MakeItem(PopupMenu4, "CopyIMDBidtosearchfield1", "Copy IMDB id to Search field");
    N3 = MakeItem(PopupMenu4, "N3", "-");
    ClearSelection1 = MakeItem(PopupMenu4, "ClearSelection1", "Clear Selection");
    PopupMenu5 = new QMenu(this);
    PopupMenu5->setObjectName(QStringLiteral("PopupMenu5"));
    CopyLink1 = MakeItem(PopupMenu5, "CopyLink1", "Copy Link");
    N6 = MakeItem(PopupMenu5, "N6", "-");
    Properties1 = MakeItem(PopupMenu5, "Properties1", "Properties");
    Settings1 = new QAction(QStringLiteral("Settings..."), this);
    Settings1->setObjectName(QStringLiteral("Settings1"));
    Settings1->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    Settings1->setShortcutContext(Qt::WindowShortcut);
    addAction(Settings1);
    for (QWidget* panel : {static_cast<QWidget*>(GroupBox2), static_cast<QWidget*>(GroupBox1)}) {
        panel->addAction(Settings1);
        panel->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

void TForm1::ConnectHandlers() {
    auto bind = [this](QAction* action, void (TForm1::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { RunHandler(this, [this, handler] { (this->*handler)(); }); });
    };
    bind(SelectAll1, &TForm1::SelectAll1Click);
    bind(Find1, &TForm1::Find1Click);
    bind(SaveAs1, &TForm1::SaveAs1Click);
    bind(Print1, &TForm1::Print1Click);
    bind(Printpreview1, &TForm1::Printpreview1Click);
    bind(Copy1, &TForm1::Copy1Click);
    bind(CopyIMDBidtosearchfield1, &TForm1::CopyIMDBidtosearchfield1Click);
    bind(ClearSelection1, &TForm1::ClearSelection1Click);
    bind(CopyLink1, &TForm1::CopyLink1Click);
    bind(Properties1, &TForm1::Properties1Click);
    bind(Settings1, &TForm1::Settings1Click);
    connect(KeyOffer1, &KeyOffer::saveRequested, this,
            [this](const QString& key) { RunHandler(this, [this, key] { KeyOfferSaved(key); }); });
    connect(KeyOffer1, &KeyOffer::retryRequested, this,
            [this] { RunHandler(this, [this] { RetryLogIn(); }); });

    auto run = [this](void (TForm1::*handler)()) {
        return [this, handler] { RunHandler(this, [this, handler] { (this->*handler)(); }); };
    };
    connect(Button1, &QPushButton::clicked, this, run(&TForm1::Button1Click));
    connect(Button2, &QPushButton::clicked, this, run(&TForm1::Button2Click));
    connect(GroupBox1, &TClickGroupBox::clicked, this, run(&TForm1::GroupBox1Click));
    connect(Image1, &TImage::clicked, this, run(&TForm1::Image1Click));
    connect(Edit2, &QLineEdit::textChanged, this, run(&TForm1::Edit2Change));
    // Only the user's own changes reach the change handler.
    connect(ComboBox2, &QComboBox::activated, this, run(&TForm1::ComboBox1Change));
    connect(ComboBox1, &QComboBox::activated, this, run(&TForm1::LanguagePicked));
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, run(&TForm1::LanguageEdited));
    connect(wb1, &TpsvWebBrowser::DocumentComplete, this, run(&TForm1::wb1DocumentComplete));
    connect(wb1, &TpsvWebBrowser::ContextMenuRequested, this, &TForm1::OnContextMenuRequested);
    // Said once per crash, over the page where the user looks.
    connect(wb1, &TpsvWebBrowser::RendererRecovered, this, [this](bool shownAgain) {
        ShowNotice(shownAgain
                       ? QStringLiteral("The results view stopped unexpectedly and was restarted")
                       : QStringLiteral("The results view stopped again on this page; it was "
                                        "cleared"));
    });
}

void TForm1::FormCreate() {
    setAcceptDrops(true);
    Animate1->SetClip(MakeBusyFrames());
    // The hand cursors above are the system's own; the other stock cursors
    // already come from the system here.
    FIniFile = std::make_unique<TIniFile>(options_.configDir / "config.ini");
    FAntiFreeze = &AntiFreeze::Instance();
    FAntiFreeze->Active = true;
    FAntiFreeze->IdleTimeOut = 50;
    FAntiFreeze->SetDispatchHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });

    // The keyring answers through events, so a tick may come meanwhile:
    // Timer1's waits for the service (Timer1Timer) and keeps its due time,
    // counted from the start of creation; the keep-alive starts afresh.
    Timer2->stop();
    Keyring keyring;
    UseSettings(ReadServiceSettings(*FIniFile, &keyring));
    Timer2->start();
}

// Takes the window off the screen before FormClose logs out, so the user need not watch that wait.
// closing_ is set first, because processing the events that carry out the hiding can also run
// other handlers. The answer is always yes.
bool TForm1::FormCloseQuery() {
    closing_ = true;
    MarkClosing(this);
    hide();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

void TForm1::FormClose() {
    Timer1->stop();
    // A handler still waiting for the service returns at once with no answer
    // afterwards; the documents and lists stay until the window object goes,
    // after the event loop, since that handler may still touch them.
    session_->Close([] { QCoreApplication::processEvents(QEventLoop::AllEvents); },
                    options_.closeLogOutLimit);
    closed_ = true;
}

// Asks FormCloseQuery, then lets FormClose log out. Once closed_ is set, a further close event is
// accepted at once, so there is no second log-out.
void TForm1::closeEvent(QCloseEvent* event) {
    if (closed_) {
        event->accept();
        return;
    }
    // Starts as true, so a query that ends without giving an answer does not keep the window open.
    bool allowed = true;
    RunHandler(this, [&] { allowed = FormCloseQuery(); });
    if (!allowed) {
        closing_ = false;
        event->ignore();
        return;
    }
    RunHandler(this, [this] { FormClose(); });
    event->accept();
}

bool TForm1::ShowPlainToolTip(QObject* watched, QHelpEvent* event) {
    // The browser escapes its page's tips itself.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget == wb1 || wb1->isAncestorOf(widget))
        return false;
    // Tips hold the service's words (a token, a failure): Qt would take
    // anything that looks like markup for rich text.
    if (widget->toolTip().isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(),
                           Qt::convertFromPlainText(widget->toolTip(), Qt::WhiteSpaceNormal),
                           widget, {}, widget->toolTipDuration());
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        // The browser makes its inner widgets as pages load.
        if (auto* child = static_cast<QChildEvent*>(event)->child();
            child && child->isWidgetType() && watched->isWidgetType() &&
            (watched == wb1 || wb1->isAncestorOf(static_cast<QWidget*>(watched))))
            child->installEventFilter(this);
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (RouteDrop(watched, static_cast<QDropEvent*>(event)))
            return true;
        break;
    case QEvent::KeyPress:
        if (KeyPressed(watched, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::Wheel:
        if (PageZoomWheel(watched, static_cast<QWheelEvent*>(event)))
            return true;
        break;
    case QEvent::ToolTip:
        if (ShowPlainToolTip(watched, static_cast<QHelpEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm1::KeyPressed(QObject* watched, QKeyEvent* key) {
    // Keys typed into the language box arrive at the box itself (its line
    // edit's focus proxy) and only then at the line edit, past its filters.
    QObject* control = watched == ComboBox1->lineEdit() ? ComboBox1 : watched;
    if (!tabStops_.contains(control))
        return false;
    if (control == ComboBox1 && CompleteLanguage(key))
        return true;
    // Enter in an edit field or a combo box presses the default button.
    if (IsEnter(key) && (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control))) {
        // The key never reaches the zoom box: its typing ends here.
        if (control == Edit2)
            UpDown1->Settle();
        Button1->click();
        return true;
    }
    // Tab walks the left column only: the page's inner widget would take
    // the focus otherwise.
    const auto mods = key->modifiers() & ~Qt::ShiftModifier;
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && mods == Qt::NoModifier) {
        FocusNextInColumn(control,
                          key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    return false;
}

// Moves to the nearest usable stop, wrapping round at both ends. Forward from Button2, index 4, it
// skips the disabled Edit3 and Edit4 and lands on Button1, index 7. The caller has checked that
// the control is in the list, so start is never -1.
void TForm1::FocusNextInColumn(QObject* from, bool forward) {
    const int count = static_cast<int>(tabStops_.size());
    const int start = static_cast<int>(tabStops_.indexOf(from));
    for (int step = 1; step <= count; ++step) {
        // In C++ the remainder of a negative number is negative, hence the added count: one step
        // back from index 0 gives -1, then 7. The last step reaches the starting control again, so
        // the loop ends even if no other stop is usable.
        QWidget* next = tabStops_[((start + (forward ? step : -step)) % count + count) % count];
        if (next->isEnabled() && next->isVisible()) {
            // With a Tab reason a line edit selects its whole text, as users expect from Tab.
            next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
}

// Only the panel grows with the window, taking all the width right of the left column; the lower
// bound of 0 covers a window narrower than that. The logo keeps its left edge and its distance
// from the bottom.
void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Panel1->setGeometry(kLeftColumn, 0, std::max(0, width() - kLeftColumn), height());
    Image1->move(Image1->x(), height() - kImageBottomGap - Image1->height());
}

// The window system's frame is known at the earliest when the window is shown, so the minimum is
// worked out here and not in the constructor.
void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ApplyMinimumSize();
}

// The limits are meant for the window with its frame, while setMinimumSize counts the client area,
// so the frame is taken off. With the fallback frame that is 16 from the width and 34 from the
// height.
void TForm1::ApplyMinimumSize() {
    QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0)
        frame = QSize(kFallbackFrameWidth, kFallbackFrameHeight);
    setMinimumSize(kMinOuterWidth - frame.width(), kMinOuterHeight - frame.height());
}

// The type is used as the list index, so its values must match the order of the entries added in
// BuildControls: 0 file, 1 title, 2 IMDB id. setCurrentIndex does not emit activated, the signal
// the handler is connected to.
void TForm1::SetSearchTypeFromCode(SearchType type) {
    // Programmatic: no change handler runs.
    ComboBox2->setCurrentIndex(type);
}

} // namespace quenmark
