#pragma once
#include "toolkit/dialogs.h"

#include <QLineEdit>
#include <QObject>
#include <QRadioButton>
#include <functional>

// Runs an event handler as the application would: an error that escapes it is shown with the
// application's error display, and the handler's connection guard has closed the port.
void RunHandler(Dialogs &dialogs, const std::function<void()> &handler);

// OnKeyPress Enter: runs the operation at once, whatever the state of its button; the key is
// not consumed.
void OnEnterKey(QLineEdit *edit, Dialogs &dialogs, std::function<void()> handler);
// OnChange: runs for every change of the text, typed or set from code.
void OnChange(QLineEdit *edit, Dialogs &dialogs, std::function<void()> handler);
// A radio button's OnClick: runs when it becomes checked, by the user or from code.
void OnChecked(QRadioButton *button, Dialogs &dialogs, std::function<void()> handler);
// A button's or check box's OnClick.
void OnClick(QAbstractButton *button, Dialogs &dialogs, std::function<void()> handler);
// A check box's OnClick: runs on every change of its state, by the user or from code.
void OnToggled(QAbstractButton *box, Dialogs &dialogs, std::function<void()> handler);
