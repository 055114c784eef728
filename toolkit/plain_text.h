#pragma once
#include <QString>

class QLabel;
class QWidget;

// Text from the register, a file, the settings or the user is shown as text: a label or a
// tooltip never reads it as markup (no heading, no picture loaded from a path).

// A label that shows its text as given.
QLabel *PlainLabel(QWidget *parent = nullptr);
// A tooltip that shows `text` as given, line breaks kept; none for an empty text.
void SetPlainToolTip(QWidget *widget, const QString &text);
// `text` as the rich text that shows it literally (for places that take rich text only).
QString LiteralRichText(const QString &text);
// Every label under `root` shows its text as given: the windows' labels show port names, register
// values and file texts, set from code long after the form was designed.
void ShowLabelsAsPlainText(QWidget *root);
