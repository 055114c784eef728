/*
 * Turns a login verdict into the one message the inspector sees. SignInMessage switches on what
 * stopped the login, building the port failure text through PortOpenFailureMessage, and returns
 * nullopt when there is nothing to say, on which the login window shows no box.
 */
#include "login/login_checks.h"
#include "toolkit/failure_texts.h"

#include <optional>

QString PortOpenFailureMessage(OpenFailure failure, const QString &portName, const QString &detail)
{
    const QString cause = PortFailureCause(failure, portName, detail);
    return cause.isEmpty() ? logintexts::NotConnected : logintexts::NotConnected + u'\n' + cause;
}

std::optional<QString> SignInMessage(const SignInVerdict &verdict)
{
    using Stop = SignInVerdict::Stop;
    switch (verdict.stop) {
    case Stop::PortNotOpened:
        return PortOpenFailureMessage(verdict.openFailure, verdict.portName, verdict.openDetail);
    case Stop::WrongPassword:
        return logintexts::WrongPassword;
    case Stop::NoAnswer:
        return logintexts::NotConnected;
    case Stop::ShortAnswer:
        // A code-0 answer cut short: its rest may still come, and the register's word is not had.
        return texts::ShortAnswer;
    case Stop::Code:
        return LoginStopMessage(verdict.code);
    case Stop::PrinterBusy:
        return QStringLiteral("Принтер занят! Подождите!");
    case Stop::NoPaper:
        return QStringLiteral("Нет бумаги!");
    case Stop::Busy:
        return texts::Busy;
    case Stop::None:
        break;
    }
    // Reached through Stop::None, as the other cases listed return above: a lock message never
    // replaces the reason a login stopped.
    if (verdict.lockMessage)
        return QString::fromUtf16(verdict.lockMessage->text);
    return std::nullopt;
}
