/*
 * Parses fixed-width digit text into a number or three-part date, throwing AppError on a kept
 * non-digit.
 */
#include "digits_value.h"
#include "link/app_error.h"
#include "toolkit/conversions.h"

int DigitsValue(const QString &text, int width)
{
    // Empty text becomes all zeros; longer text keeps only its last characters.
    const QString digits = text.rightJustified(width, QLatin1Char('0')).right(width);
    int value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw AppError(ConversionErrorText(text));
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

RegisterDate TypedDate(const QString &text)
{
    const int digits = DigitsValue(text, 6);
    // 10203 splits into 1, 2, 3.
    return {digits / 10000, digits / 100 % 100, digits % 100};
}
