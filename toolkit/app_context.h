#pragma once
#include "link/device_link.h"
#include "toolkit/dialogs.h"

#include <functional>

// What every window shares: the one link to the register, the message boxes, and the
// application's terminate request.
struct AppContext {
    DeviceLink &link;
    Dialogs &dialogs;
    std::function<void()> terminate;
};

// Texts more than one operation shows.
namespace texts
{
inline const QString NoAnswer = QStringLiteral("ФР не отвечает! Проверьте подключение.");
inline const QString InspectorPasswordError = QStringLiteral("Ошибка ввода пароля фининспектора ");
// A record read whose answer stopped before the record was whole: the line dropped bytes.
inline const QString ShortAnswer = QStringLiteral("ФР прислал неполный ответ! Проверьте подключение.");
inline const QString Busy = QStringLiteral("ФР занят выполнением команды! Попробуйте еще раз..");
// A code-0 answer on a line where an earlier answer may still have been on its way: the register
// may not have done it.
inline const QString Unconfirmed = QStringLiteral("Операция не подтверждена: ФР мог её не выполнить.");
inline const QString CheckTheLine =
    QStringLiteral("Нажмите «Обновить» (F5), чтобы проверить связь с ФР, и повторите операцию.");
// An operation of the main window whose port did not open; the cause follows on a line of its own.
inline const QString PortNotOpened = QStringLiteral("Нет связи с ФР: порт не открыт, операция не выполнена.");
} // namespace texts

// "Text " followed by the code in unsigned decimal.
inline QString WithCode(const QString &text, unsigned code)
{
    return text + QString::number(code);
}
