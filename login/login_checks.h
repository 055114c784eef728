#pragma once
#include "link/register_client.h"
#include "toolkit/app_context.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace logintexts
{
// The letters "СОМ" here are Cyrillic, not Latin.
inline const QString NotConnected = QStringLiteral("ФР не подключен к данному \u0421\u041E\u041C-порту!");
inline const QString WrongPassword = QStringLiteral("Неверный пароль авторизации! Повторите ввод.");
} // namespace logintexts

// The fixed text when the port does not open, with a second line naming the cause where the
// system tells it.
QString PortOpenFailureMessage(OpenFailure failure, const QString &portName,
                               const QString &detail = QString());

// How the login goes on after its checks.
enum class LoginOutcome {
    Stop, // a message said why; the login window stays as it is
    OpenMainWindow,
    OpenMainWindowLocked, // the register is blocked for a wrong fiscal inspector password:
                          // the operations are switched off before the main window opens
};

// The login checks on the judgement of the login's last exchange (the authorization, or the state
// check after an accepted one). Runs the short status query where the answer lets the login go
// on, and shows at most one message. `lockFlags` takes the lock bits of a short status read.
LoginOutcome RunLoginChecks(const RegisterResult<Done> &last, AppContext &app, Dialogs &dialogs,
                            std::optional<std::uint16_t> *lockFlags = nullptr);
