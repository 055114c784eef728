/*
 * Turns edit text into 32-bit integers and numbers into two-digit text; the throwing and the -1
 * readings share one strict parser.
 */
#include "toolkit/conversions.h"
#include "link/app_error.h"

bool TryStrToInt(const QString &text, int &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c.unicode() - '0');
        // Stops long digit strings before the 64-bit sum can overflow; 2147483648 itself passes
        // here because "-2147483648" is valid, and without the minus the final range check rejects
        // it.
        if (v > 2147483648LL)
            return false;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL || v < -2147483648LL)
        return false;
    // Written only on success: a failed parse leaves the caller's value untouched.
    value = static_cast<int>(v);
    return true;
}

QString ConversionErrorText(const QString &text)
{
    return QStringLiteral("Значение «%1» не является целым числом.").arg(text);
}

int StrToInt(const QString &text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw AppError(ConversionErrorText(text));
    return value;
}

int IntOrMinusOne(const QString &text)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : -1;
}

bool IntInRange(const QString &text, int low, int high)
{
    // Unreadable text becomes -1, so it is rejected only while low is 0 or more.
    const int value = IntOrMinusOne(text);
    return value >= low && value <= high;
}

QString TwoDigits(int value)
{
    // Whole beyond 99: a value read from a faulty clock or record is shown as it is, not as
    // characters past '9'.
    return QString::number(value).rightJustified(2, u'0');
}
