#include "register_lock.h"

#include <QStringList>

namespace
{
const QString Prefix = QStringLiteral("ФР заблокирован! ");

// «Ошибка ЭКЛЗ!» → «ошибка ЭКЛЗ»: the login's message without its alarm, for a list.
QString Reason(const char16_t *message)
{
    QString text = QString::fromUtf16(message).mid(Prefix.size());
    if (text.endsWith(u'!'))
        text.chop(1);
    text[0] = text[0].toLower();
    return text;
}
} // namespace

bool RegisterLock::any() const
{
    if (inspectorLock)
        return true;
    for (const lock::BitMessage &bit : lock::BitMessages)
        if (loginFlags && (*loginFlags & bit.mask))
            return true;
    return false;
}

QString RegisterLock::inWords() const
{
    QStringList reasons;
    if (inspectorLock) {
        reasons << (refusalCode ? QStringLiteral("неверный пароль фининспектора (код %1)").arg(*refusalCode)
                                : QStringLiteral("неверный пароль фининспектора"));
    }
    QStringList bits;
    for (const lock::BitMessage &bit : lock::BitMessages) {
        // The inspector's lock is said above while it lasts; bits without a message lock nothing.
        if (loginFlags && (*loginFlags & bit.mask) &&
            !(bit.mask == lock::WrongInspectorPassword && inspectorLock))
            bits << Reason(bit.text);
    }
    if (!bits.isEmpty())
        reasons << QStringLiteral("при входе в %1: %2")
                       .arg(loginTime.toString(QStringLiteral("hh:mm")), bits.join(QStringLiteral("; ")));
    if (!reasons.isEmpty())
        return QStringLiteral("ФР заблокирован: ") + reasons.join(QStringLiteral("; "));
    if (!loginFlags && !refusalCode)
        return QStringLiteral("Блокировка ФР не известна: краткий статус при входе не прочитан");
    return QStringLiteral("ФР не заблокирован");
}
