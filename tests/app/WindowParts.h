/*
 * Gives tests a set of plain pointers to the controls inside a TForm1. Parts() runs all the
 * lookups anew and returns the set by value. The window keeps ownership, so a set must not be used
 * after its window has been deleted.
 */
#pragma once

// The window's controls, found by their object names: what tests and
// benchmarks reach inside TForm1 without its members being public.

#include "app/Controls.h"
#include "app/SettingsDialog.h"
#include "app/Unit1.h"
#include "browser/FindBar.h"
#include "browser/psvBrowser.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

namespace quenmark {

struct WindowParts {
    // Throws QuenmarkError when a control other than Notice1 is not found.
    explicit WindowParts(const TForm1& form);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label13;
    TImage* Image1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QPushButton* Button1;
    QPushButton* Button2;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QFrame* Panel1;
    TpsvWebBrowser* wb1;
    TUpDown* UpDown1;
    TClickGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    TAnimate* Animate1;
    KeyOffer* KeyOffer1;
    QLabel* Notice1; // null until the first notice
    QTimer* Timer1;
    QTimer* Timer2;
    QMenu* PopupMenu0;
    QMenu* PopupMenu4;
    QMenu* PopupMenu5;
    QAction* SelectAll1;
    QAction* Find1;
    QAction* SaveAs1;
    QAction* Print1;
    QAction* Printpreview1;
    QAction* Copy1;
    QAction* CopyIMDBidtosearchfield1;
    QAction* ClearSelection1;
    QAction* CopyLink1;
    QAction* Properties1;
    QAction* Settings1;
};

// Looked up afresh at each call, so Notice1 is as current as the call; a WindowParts kept from
// before the first notice goes on holding null there.
inline WindowParts Parts(const TForm1& form) {
    return WindowParts(form);
}

} // namespace quenmark
