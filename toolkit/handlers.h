#pragma once
#include "toolkit/dialogs.h"

#include <QLineEdit>
#include <QObject>
#include <QRadioButton>
#include <functional>

// Runs an event handler as the application would: an error that escapes it is shown with the
// application's error display, and the handler's connection guard has closed the port.
void RunHandler(Dialogs &dialogs, const std::function<void()> &handler);

// RunHandler, and afterwards the keyboard focus back on the widget that had it, where that
// widget can still take it.
void RunWithFocusKept(Dialogs &dialogs, const std::function<void()> &handler);

// OnKeyPress Enter: runs the operation of the edit's group, but only while the group's button is
// enabled (a disabled button means the inputs are incomplete or out of range); the key is not
// consumed.
void OnEnterKey(QLineEdit *edit, const QAbstractButton *button, Dialogs &dialogs,
                std::function<void()> handler);
// OnChange: runs for every change of the text, typed or set from code.
void OnChange(QLineEdit *edit, Dialogs &dialogs, std::function<void()> handler);
// A radio button's OnClick: runs when it becomes checked, by the user or from code.
void OnChecked(QRadioButton *button, Dialogs &dialogs, std::function<void()> handler);
// A button's or check box's OnClick; the focus is kept (RunWithFocusKept). Not while another
// button's handler runs: a click then (from code, or pressed through the accessibility bus) is dropped.
void OnClick(QAbstractButton *button, Dialogs &dialogs, std::function<void()> handler);
// A check box's OnClick: runs on every change of its state, by the user or from code.
void OnToggled(QAbstractButton *box, Dialogs &dialogs, std::function<void()> handler);

// A value read from the register, shown whole: MaxLength limits typing only, as the form toolkit
// has it (Qt's setText would cut the text to it). Typing is limited to the design length again
// once the text fits it.
void ShowWhole(QLineEdit *edit, const QString &text);
