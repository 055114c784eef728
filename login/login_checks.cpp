#include "login/login_checks.h"
#include "login/short_status.h"
#include "toolkit/failure_texts.h"

#include <array>
#include <optional>

namespace
{

constexpr int PasswordWidth = 4;

// Result codes of the authorization or the state check that stop the login.
std::optional<QString> ResultCodeMessage(ResultCode code)
{
    switch (code) {
    case rc::DayClosingNeeded:
        return QStringLiteral("Необходимо провести гашение ККМ!");
    case rc::PrinterError1:
    case rc::PrinterError2:
        return QStringLiteral("Ошибка принтера! Возможно открыта крышка или отсутствует бумага.");
    case rc::StorageFault1:
    case rc::StorageFault2:
        return QStringLiteral("Неисправен основной накопитель!");
    case rc::TimerError1:
    case rc::TimerError2:
    case rc::TimerError3:
    case rc::TimerError4:
    case rc::TimerError5:
        return QStringLiteral("Ошибка таймера!");
    default:
        return std::nullopt;
    }
}

// The second status byte: the printer is busy or out of paper.
std::optional<QString> StatusByteMessage(std::uint8_t secondStatusByte)
{
    switch (secondStatusByte) {
    case 8:
        return QStringLiteral("Принтер занят! Подождите!");
    case 10:
    case 24:
        return QStringLiteral("Нет бумаги!");
    default:
        return std::nullopt;
    }
}

} // namespace

QString PortOpenFailureMessage(OpenFailure failure, const QString &portName, const QString &detail)
{
    const QString cause = PortFailureCause(failure, portName, detail);
    return cause.isEmpty() ? logintexts::NotConnected : logintexts::NotConnected + u'\n' + cause;
}

LoginOutcome RunLoginChecks(const RegisterResult<Done> &last, AppContext &app, Dialogs &dialogs,
                            std::optional<std::uint16_t> *lockFlags)
{
    if (!last) {
        const RegisterFailure &failure = last.failure();
        if (failure.kind == RegisterFailure::NoAnswer) {
            dialogs.ShowMessage(logintexts::NotConnected);
            return LoginOutcome::Stop;
        }
        // A code-0 answer cut short: its rest may still come, and the register's word is not had.
        if (failure.kind == RegisterFailure::ShortAnswer) {
            dialogs.ShowMessage(texts::ShortAnswer);
            return LoginOutcome::Stop;
        }
        if (const auto message = ResultCodeMessage(failure.code)) {
            dialogs.ShowMessage(*message);
            return LoginOutcome::Stop;
        }
    }

    // A status not had (the port did not open, no answer, a refusal) counts as all 0.
    const std::optional<RegisterResult<StatusBytes>> status = QueryShortStatus(app);
    const StatusBytes bytes = status && *status ? **status : StatusBytes{};
    if (lockFlags && status && *status)
        *lockFlags = bytes.lockFlags;
    if (const auto message = StatusByteMessage(bytes.second)) {
        dialogs.ShowMessage(*message);
        return LoginOutcome::Stop;
    }
    if (status && !*status && status->failure().kind == RegisterFailure::Busy) {
        dialogs.ShowMessage(texts::Busy);
        return LoginOutcome::Stop;
    }
    // A lock is told, but the inspector may still look at the register.
    for (const lock::BitMessage &lockMessage : lock::BitMessages) {
        if (bytes.lockFlags & lockMessage.mask) {
            dialogs.ShowMessage(QString::fromUtf16(lockMessage.text));
            return lockMessage.mask == lock::WrongInspectorPassword ? LoginOutcome::OpenMainWindowLocked
                                                                    : LoginOutcome::OpenMainWindow;
        }
    }
    return LoginOutcome::OpenMainWindow;
}
