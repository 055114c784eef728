/*
 * Turns failure codes of the port and the register into the messages a user reads. A port failure
 * becomes a cause sentence, which PortNotOpenedMessage puts under its general text. A register
 * failure either has a fixed text for its kind or is built from the operation's own words, the
 * code, an optional detail byte and the code's meaning, which Explained adds on a second line.
 */
#include "toolkit/failure_texts.h"
#include "toolkit/app_context.h"

QString Explained(const QString &message, ResultCode code, std::optional<std::uint8_t> detail)
{
    // A code without a known meaning leaves the message unchanged, with no empty second line.
    const std::optional<QString> meaning = ResultCodeMeaning(code, detail);
    return meaning ? message + u'\n' + *meaning : message;
}

QString PortFailureCause(OpenFailure failure, const QString &portName, const QString &detail)
{
    // Tested before the failure kind, because the sentences below quote the name and would show
    // empty quotes.
    if (portName.isEmpty())
        return QStringLiteral("Не указано имя порта.");
    switch (failure) {
    // The empty string tells PortNotOpenedMessage that there is no cause line to add.
    case OpenFailure::None:
        return QString();
    case OpenFailure::NotFound:
        return QStringLiteral("Порт «%1» не найден.").arg(portName);
    case OpenFailure::AccessDenied:
        return QStringLiteral("Нет доступа к порту «%1»: добавьте пользователя в группу dialout "
                              "и войдите в систему заново.")
            .arg(portName);
    case OpenFailure::InUse:
        // A lock file names who holds the port, or is a trap put there: its path says where to look.
        return detail.isEmpty() ? QStringLiteral("Порт «%1» занят другой программой.").arg(portName)
                                : QStringLiteral("Порт «%1» занят другой программой (файл блокировки %2).")
                                      .arg(portName, detail);
    case OpenFailure::NotADevice:
        return QStringLiteral("«%1» — не устройство, а файл: укажите последовательный порт, к которому "
                              "подключён ФР.")
            .arg(portName);
    case OpenFailure::NotASerialLine:
        return QStringLiteral("«%1» — устройство, но не последовательный порт: укажите порт, к которому "
                              "подключён ФР.")
            .arg(portName);
    case OpenFailure::IsADirectory:
        return QStringLiteral("«%1» — папка, а не порт: укажите последовательный порт, к которому "
                              "подключён ФР.")
            .arg(portName);
    case OpenFailure::NameTooLong:
        // The name itself would fill the message: its length says enough.
        return QStringLiteral("Имя порта слишком длинное (%1 симв.): проверьте, что введено в поле порта.")
            .arg(portName.size());
    case OpenFailure::InputOutputError:
        return QStringLiteral("Ошибка ввода-вывода порта «%1»: устройство неисправно или не готово; "
                              "проверьте адаптер и кабель.")
            .arg(portName);
    case OpenFailure::DeviceGone:
        return QStringLiteral("Устройство порта «%1» отключено или пропало: проверьте, что адаптер "
                              "подключён.")
            .arg(portName);
    // Leaves the switch for the general sentence below, which quotes the system's own words when
    // there are any.
    case OpenFailure::Other:
        break;
    }
    // The name and the detail are filled in by one arg call, so a percent sign followed by a digit
    // in the port name is not taken for a place to put the detail.
    return detail.isEmpty()
               ? QStringLiteral("Порт «%1» не открылся: система не назвала причину.").arg(portName)
               : QStringLiteral("Порт «%1» не открылся: %2.").arg(portName, detail);
}

QString FailureMessage(const RegisterFailure &failure, const RefusalWords &refusal)
{
    // These three kinds return without using the refusal words or the code; everything else falls
    // through to the wording with a code.
    switch (failure.kind) {
    case Outcome::NoAnswer:
        return texts::NoAnswer;
    case Outcome::ShortAnswer:
        return texts::ShortAnswer;
    case Outcome::Unconfirmed:
        return texts::Unconfirmed + u'\n' + LateAnswerNote(failure.came) + u'\n' + texts::CheckTheLine;
    default: // refused, busy or otherwise
        break;
    }
    QString text = WithCode(refusal.text, failure.code);
    // A refusal cut short after its first byte has no detail to show.
    const std::optional<std::uint8_t> detail = refusal.detailInBrackets ? failure.detail : std::nullopt;
    // The byte is written as a decimal number: a detail of 37 appends " (37)". Without a detail no
    // brackets appear.
    if (detail)
        text += QStringLiteral(" (%1)").arg(*detail);
    // The detail passed on is the filtered one: when the operation does not show the byte, the
    // meaning is looked up from the code alone, so the explanation does not depend on a number the
    // user cannot see.
    return refusal.meaning ? Explained(text, failure.code, detail) : text;
}

QString PortNotOpenedMessage(OpenFailure failure, const QString &portName, const QString &detail)
{
    const QString cause = PortFailureCause(failure, portName, detail);
    // With no cause the general text stands alone, without a trailing line break.
    return cause.isEmpty() ? texts::PortNotOpened : texts::PortNotOpened + u'\n' + cause;
}
