/*
 * Turns decimal text into bytes, either packed two digits to a byte or as a two-byte binary
 * number, high byte first.
 */
#include "pack_digits.h"
#include "link/app_error.h"
#include "toolkit/conversions.h"

QByteArray PackDigits(const QString &text, int n, bool binary)
{
    const int width = 2 * n;
    // With n = 2, "7" becomes "0007" and "12345" keeps its last four digits, "2345".
    const QString digits = text.rightJustified(width, QLatin1Char('0')).right(width);
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw AppError(ConversionErrorText(text));

    QByteArray out;
    if (binary) {
        unsigned value = 0; // only its low 16 bits are sent
        for (const QChar c : digits)
            value = (value * 10 + (c.unicode() - '0')) & 0xFFFFu;
        out.append(static_cast<char>(value >> 8));
        out.append(static_cast<char>(value & 0xFF));
    } else {
        for (int k = 0; k < n; ++k) {
            const int high = digits[2 * k].unicode() - '0';
            const int low = digits[2 * k + 1].unicode() - '0';
            // The digits 4 and 5 give 4 * 16 + 5 = 0x45.
            out.append(static_cast<char>(high * 16 + low));
        }
    }
    return out;
}
