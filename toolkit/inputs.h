#pragma once
#include <QString>
#include <optional>

class QLineEdit;

// A field that holds digits only, within its length: a typed letter is refused; a paste (keys,
// context menu, middle button, drop) of digits with spaces or other separators is cleaned to
// its digits before the length cuts it, and a paste with a letter in it is refused whole.
void AcceptDigitsOnly(QLineEdit *edit);
// The digits of a pasted text with its separators (spaces, punctuation) dropped; nothing when
// it holds anything else (a letter: "5001OO732259"), which is then not pasted at all.
std::optional<QString> PastedDigits(const QString &text);

// The INN's check digits by the tax service's weights: ten digits, or twelve digits that are
// either a twelve-digit INN or "00" and a ten-digit INN (the register's field is twelve long).
bool InnCheckDigitsValid(const QString &digits);
inline const QString InnCheckDigitsWarning = QStringLiteral("ИНН не проходит проверку контрольных цифр");

// Digits in groups of four from the left, for reading them back: "00000005432" -> "0000 0005 432".
QString GroupedDigits(const QString &digits);

// The clock page's date and time as a calendar would have them: nothing when they exist (or
// when a field is no whole number, left to the conversion error), else the message naming the
// field, as the fiscal report names its dates.
std::optional<QString> ClockInputProblem(const QString &day, const QString &month, const QString &year2,
                                         const QString &hour, const QString &minute);

// A value the register gave, in an edit box that takes no input: drawn in the normal text
// colour, not greyed, whether the box is enabled or not.
void ShowAsValue(QLineEdit *edit);
