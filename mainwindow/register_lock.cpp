/*
 * Answers whether the register is locked, and says why in one sentence, from the login's lock bits
 * and the inspector's lock. It only reads these fields; RegisterSession sets and clears them.
 */
#include "register_lock.h"
#include "mainwindow/protocol.h"

#include <QStringList>

bool RegisterLock::any() const
{
    if (inspectorLock)
        return true;
    // A set bit without an entry in the table does not count as a lock, and unread flags add
    // nothing.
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
    // The inspector's lock is said above while it lasts; bits without a message lock nothing.
    const QStringList bits =
        loginFlags ? LockReasons(*loginFlags & ~(inspectorLock ? lock::WrongInspectorPassword : 0)) : QStringList();
    if (!bits.isEmpty())
        reasons << QStringLiteral("при входе в %1: %2")
                       .arg(loginTime.toString(QStringLiteral("hh:mm")), bits.join(QStringLiteral("; ")));
    if (!reasons.isEmpty())
        return QStringLiteral("ФР заблокирован: ") + reasons.join(QStringLiteral("; "));
    // No reason was found, but with neither flags nor a refusal code that proves nothing, so the
    // lock is called unknown rather than absent.
    if (!loginFlags && !refusalCode)
        return QStringLiteral("Блокировка ФР не известна: краткий статус при входе не прочитан");
    return QStringLiteral("ФР не заблокирован");
}
