/*
 * Fills WindowParts by looking up the children of a TForm1 by object name and class. The
 * constructor sends each lookup but one through Find, which throws on a missing control, so a
 * renamed control shows up as an error with its name instead of as a null pointer in a test.
 * Nothing is created or owned here.
 */
#include "tests/app/WindowParts.h"

#include "platform/Errors.h"

namespace quenmark {

namespace {

// findChild searches the whole tree below the form and matches both name and class, so a control
// with the right name but another class counts as missing too. The error then reads, for Edit1,
// "The window has no Edit1".
template <typename T> T* Find(const TForm1& form, const char* name) {
    T* part = form.findChild<T*>(QLatin1String(name));
    if (!part)
        throw QuenmarkError(std::string("The window has no ") + name);
    return part;
}

} // namespace

// Notice1 calls findChild directly, as Find would throw for a window that has shown no notice yet.
WindowParts::WindowParts(const TForm1& form)
    : Label1(Find<QLabel>(form, "Label1")), Label2(Find<QLabel>(form, "Label2")),
      Label3(Find<QLabel>(form, "Label3")), Label4(Find<QLabel>(form, "Label4")),
      Label5(Find<QLabel>(form, "Label5")), Label6(Find<QLabel>(form, "Label6")),
      Label7(Find<QLabel>(form, "Label7")), Label8(Find<QLabel>(form, "Label8")),
      Label9(Find<QLabel>(form, "Label9")), Label10(Find<QLabel>(form, "Label10")),
      Label13(Find<QLabel>(form, "Label13")), Image1(Find<TImage>(form, "Image1")),
      Edit1(Find<QLineEdit>(form, "Edit1")), Edit2(Find<QLineEdit>(form, "Edit2")),
      Edit3(Find<QLineEdit>(form, "Edit3")), Edit4(Find<QLineEdit>(form, "Edit4")),
      Button1(Find<QPushButton>(form, "Button1")), Button2(Find<QPushButton>(form, "Button2")),
      ComboBox1(Find<QComboBox>(form, "ComboBox1")), ComboBox2(Find<QComboBox>(form, "ComboBox2")),
      Panel1(Find<QFrame>(form, "Panel1")), wb1(Find<TpsvWebBrowser>(form, "wb1")),
      UpDown1(Find<TUpDown>(form, "UpDown1")), GroupBox1(Find<TClickGroupBox>(form, "GroupBox1")),
      GroupBox2(Find<QGroupBox>(form, "GroupBox2")), Animate1(Find<TAnimate>(form, "Animate1")),
      KeyOffer1(Find<KeyOffer>(form, "KeyOffer1")),
      Notice1(form.findChild<QLabel*>(QStringLiteral("Notice1"))),
      Timer1(Find<QTimer>(form, "Timer1")), Timer2(Find<QTimer>(form, "Timer2")),
      PopupMenu0(Find<QMenu>(form, "PopupMenu0")), PopupMenu4(Find<QMenu>(form, "PopupMenu4")),
      PopupMenu5(Find<QMenu>(form, "PopupMenu5")), SelectAll1(Find<QAction>(form, "SelectAll1")),
      Find1(Find<QAction>(form, "Find1")), SaveAs1(Find<QAction>(form, "SaveAs1")),
      Print1(Find<QAction>(form, "Print1")), Printpreview1(Find<QAction>(form, "Printpreview1")),
      Copy1(Find<QAction>(form, "Copy1")),
      CopyIMDBidtosearchfield1(Find<QAction>(form, "CopyIMDBidtosearchfield1")),
      ClearSelection1(Find<QAction>(form, "ClearSelection1")),
      CopyLink1(Find<QAction>(form, "CopyLink1")), Properties1(Find<QAction>(form, "Properties1")),
      Settings1(Find<QAction>(form, "Settings1")) {}

} // namespace quenmark
