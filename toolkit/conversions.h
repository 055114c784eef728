#pragma once
#include <QString>

// Strict decimal conversion of an edit's text: an optional sign and digits, within 32 bits.
// Anything else throws AppError with the conversion error's text.
int StrToInt(const QString &text);
// The enabling rules' reading: the same conversion, -1 for a text that is not a whole number.
int IntOrMinusOne(const QString &text);
// The enabling rules' range check: IntOrMinusOne(text) within low..high.
bool IntInRange(const QString &text, int low, int high);
// Both, without throwing.
bool TryStrToInt(const QString &text, int &value);
// The text of the conversion error.
QString ConversionErrorText(const QString &text);
// A date field of two digits, tens then units (7 -> "07"); a value past 99 is written whole.
QString TwoDigits(int value);
