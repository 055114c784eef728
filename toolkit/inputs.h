#pragma once
#include <QString>
#include <optional>

class QDateTime;
class QLabel;
class QLayout;
class QLineEdit;
class QWidget;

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

// A range whose start lies after its end, in words naming both values: the register refuses it
// with a code that does not say which value is wrong. Nothing when the range is in order, or
// when an end is no value (left to the enabling rules and the conversion error).
// Dates as three fields (day, month, two-digit year): «Начальная дата 05.03.25 позже конечной 01.03.25».
std::optional<QString> ReversedDates(const QString &startDay, const QString &startMonth,
                                     const QString &startYear, const QString &endDay, const QString &endMonth,
                                     const QString &endYear);
// Dates typed as ДДММГГ.
std::optional<QString> ReversedDdmmyy(const QString &start, const QString &end);
// Numbers (day closings, shifts): «Начальный номер 300 больше конечного 200».
std::optional<QString> ReversedNumbers(const QString &first, const QString &last);
// A clock setting earlier than the register's clock as last read (the register's clock does not
// go back): «Новое время 01.03.25 15:00 раньше часов ФР (01.03.25 16:58 при последнем чтении)».
std::optional<QString> ClockBeforeRegister(const QString &day, const QString &month, const QString &year2,
                                           const QString &hour, const QString &minute,
                                           const QDateTime &registerClock);
// The question before a request with such a value: the warning, then what the inspector decides.
QString ReversedValueQuestion(const QString &warning);
// A red line under a group of fields for such a warning, at the end of `layout` (a grid's
// whole width); hidden until there is something to say, its room kept so nothing moves.
QLabel *AddFieldWarning(QLayout *layout, const QString &objectName);
// A widget that keeps its room in the layout while hidden: showing it moves nothing.
void KeepRoomWhenHidden(QWidget *widget);
// Shows `warning` in the label, or hides it for none.
void ShowFieldWarning(QLabel *label, const std::optional<QString> &warning);

// A value the register gave, in an edit box that takes no input: drawn in the normal text
// colour, not greyed, whether the box is enabled or not.
void ShowAsValue(QLineEdit *edit);
