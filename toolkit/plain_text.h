#pragma once
#include <QString>

class QLabel;
class QWidget;

// Text from the register, a file, the settings or the user is shown as text: a label or a
// tooltip never reads it as markup (no heading, no picture loaded from a path).

// A label that shows its text as given.
QLabel *PlainLabel(QWidget *parent = nullptr);
// A one-line label for a status bar: its text as given, drawn on one line and cut at the end with
// «…» where the label is too narrow (text() stays whole; give it the whole text as its tooltip).
// It never asks for more width than it gets.
QLabel *ElidingLabel(QWidget *parent = nullptr);
// A tooltip that shows `text` as given, line breaks kept; none for an empty text.
void SetPlainToolTip(QWidget *widget, const QString &text);
// `text` as the rich text that shows it literally (for places that take rich text only).
QString LiteralRichText(const QString &text);
// Every label under `root` shows its text as given: the windows' labels show port names, register
// values and file texts, set from code long after the form was designed.
void ShowLabelsAsPlainText(QWidget *root);
