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

// What the login says of its verdict: at most one message (the port's failure with its cause, the
// register's refusal, its status, the first lock bit with a message); nothing when all is well.
std::optional<QString> SignInMessage(const SignInVerdict &verdict);
