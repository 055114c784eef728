#include "toolkit/failure_texts.h"
#include "toolkit/app_context.h"

namespace
{
QString ClockRefusalMeaning(std::optional<std::uint8_t> reason)
{
    if (reason == 0x25)
        return QStringLiteral("Часы ФР нельзя перевести назад: введите время не раньше текущего времени ФР.");
    if (reason == rc::WithinOneHour)
        return QStringLiteral(
            "С последней записи в фискальной памяти прошло меньше часа (или она сделана позже "
            "этого времени): повторите через час.");
    return QStringLiteral("ФР отказался менять часы.");
}

QString BadParameterMeaning(std::optional<std::uint8_t> field)
{
    static const char16_t *const fields[] = {u"день", u"месяц", u"год", u"час", u"минуту"};
    if (field && *field >= 1 && *field <= 5)
        return QStringLiteral("ФР не принял параметры: проверьте %1.")
            .arg(QString::fromUtf16(fields[*field - 1]));
    return QStringLiteral("ФР не принял параметры команды: проверьте введённые значения.");
}
} // namespace

std::optional<QString> ResultCodeMeaning(ResultCode code, std::optional<std::uint8_t> detail)
{
    switch (code) {
    case rc::DayClosingNeeded:
        return QStringLiteral("Смена открыта: закройте смену (сделайте гашение) и повторите.");
    case 0x82:
        return QStringLiteral("Команда невозможна в текущем состоянии ФР.");
    case 0x83:
        return QStringLiteral("ФР получил искажённый запрос: проверьте кабель и повторите.");
    case rc::PrinterError1:
    case rc::PrinterError2:
        return QStringLiteral("Ошибка принтера: проверьте крышку и бумагу.");
    case 0x86:
        return QStringLiteral("ФР не знает этой команды.");
    case rc::WrongPassword:
        return QStringLiteral("Неверный пароль: проверьте пароль и повторите ввод.");
    case rc::ClockRefused:
        return ClockRefusalMeaning(detail);
    case 0x8A:
        return QStringLiteral("Область фискальной памяти заполнена.");
    case rc::StorageFault1:
    case rc::StorageFault2:
        return QStringLiteral("Неисправен накопитель ФР: обратитесь в сервисный центр.");
    case rc::TimerError1:
    case rc::TimerError2:
    case rc::TimerError3:
    case rc::TimerError4:
    case rc::TimerError5:
        return QStringLiteral("Ошибка таймера ФР: обратитесь в сервисный центр.");
    case rc::WrongInspectorPassword:
        return QStringLiteral(
            "Неверный пароль фининспектора: ФР заблокирован до ввода верного пароля. Введите "
            "верный пароль и нажмите «Подача пароля фининспектора».");
    case rc::Busy:
        // The register answers so while it prints: busy, not blocked.
        return QStringLiteral("ФР занят: идёт печать или выполняется команда. Дождитесь конца печати и "
                              "повторите.");
    case rc::NotFiscal:
        return QStringLiteral("ФР не фискализирован.");
    case rc::BadParameters:
        return BadParameterMeaning(detail);
    default:
        return std::nullopt;
    }
}

QString Explained(const QString &message, ResultCode code, std::optional<std::uint8_t> detail)
{
    const std::optional<QString> meaning = ResultCodeMeaning(code, detail);
    return meaning ? message + u'\n' + *meaning : message;
}

QString PortFailureCause(OpenFailure failure, const QString &portName, const QString &detail)
{
    if (portName.isEmpty())
        return QStringLiteral("Не указано имя порта.");
    switch (failure) {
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
    case OpenFailure::Other:
        break;
    }
    return detail.isEmpty()
               ? QStringLiteral("Порт «%1» не открылся: система не назвала причину.").arg(portName)
               : QStringLiteral("Порт «%1» не открылся: %2.").arg(portName, detail);
}

QString FailureMessage(const RegisterFailure &failure, const RefusalWords &refusal)
{
    switch (failure.kind) {
    case RegisterFailure::NoAnswer:
        return texts::NoAnswer;
    case RegisterFailure::ShortAnswer:
        return texts::ShortAnswer;
    case RegisterFailure::Unconfirmed:
        return texts::Unconfirmed + u'\n' + LateAnswerNote(failure.came) + u'\n' + texts::CheckTheLine;
    case RegisterFailure::Busy:
    case RegisterFailure::Refused:
        break;
    }
    QString text = WithCode(refusal.text, failure.code);
    // A refusal cut short after its first byte has no detail to show.
    const std::optional<std::uint8_t> detail = refusal.detailInBrackets ? failure.detail : std::nullopt;
    if (detail)
        text += QStringLiteral(" (%1)").arg(*detail);
    return refusal.meaning ? Explained(text, failure.code, detail) : text;
}

QString PortNotOpenedMessage(OpenFailure failure, const QString &portName, const QString &detail)
{
    const QString cause = PortFailureCause(failure, portName, detail);
    return cause.isEmpty() ? texts::PortNotOpened : texts::PortNotOpened + u'\n' + cause;
}
