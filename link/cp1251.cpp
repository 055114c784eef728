#include "link/cp1251.h"
#include "link/app_error.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace cp1251
{

bool available()
{
    return QStringEncoder("windows-1251").isValid();
}

QByteArray encode(const QString &text)
{
    QStringEncoder encoder("windows-1251");
    // Encode one character at a time so the one that cannot be sent can be named.
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QString ch = text.mid(i, len);
        const QByteArray bytes = encoder.encode(ch);
        if (encoder.hasError() || bytes.size() != 1 || (bytes.at(0) == 0x1A && ch != QChar(0x1A)))
            throw AppError(QStringLiteral("Символ «%1» нельзя передать в ФР.").arg(ch));
        out += bytes;
        i += len;
    }
    return out;
}

QString decode(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1251");
    return decoder.decode(bytes);
}

} // namespace cp1251
