/*
 * Turns the register's result codes into messages for the user, by two lookups of different
 * coverage. ResultCodeMeaning explains a refusal and hands the answer's detail byte to a helper
 * for the two codes that use it. LoginStopMessage covers a smaller set, and its result is also a
 * decision: signIn stops at a failure code that has a text there and goes on to the status read at
 * one that has none.
 */
#include "link/result_code.h"

namespace
{
QString ClockRefusalMeaning(std::optional<std::uint8_t> reason)
{
    // An absent reason equals neither constant, so it needs no test of its own and gets the
    // general sentence, as an unknown reason does.
    if (reason == rc::ClockBack)
        return QStringLiteral("Часы ФР нельзя перевести назад: введите время не раньше текущего времени ФР.");
    if (reason == rc::WithinOneHour)
        return QStringLiteral(
            "С последней записи в фискальной памяти прошло меньше часа (или она сделана позже "
            "этого времени): повторите через час.");
    return QStringLiteral("ФР отказался менять часы.");
}

QString BadParameterMeaning(std::optional<std::uint8_t> field)
{
    // The words stand in the accusative, as the sentence they are put into needs.
    static const char16_t *const fields[] = {u"день", u"месяц", u"год", u"час", u"минуту"};
    // Fields count from 1, the array from 0: field 3 picks fields[2], the year. An absent field, 0
    // or 6 gets the general text. The bound has to match the array's length.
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
    case rc::NotNow:
        return QStringLiteral("Команда невозможна в текущем состоянии ФР.");
    case rc::BadChecksum:
        return QStringLiteral("ФР получил искажённый запрос: проверьте кабель и повторите.");
    case rc::PrinterError1:
    case rc::PrinterError2:
        return QStringLiteral("Ошибка принтера: проверьте крышку и бумагу.");
    case rc::UnknownCommand:
        return QStringLiteral("ФР не знает этой команды.");
    case rc::WrongPassword:
        return QStringLiteral("Неверный пароль: проверьте пароль и повторите ввод.");
    case rc::ClockRefused:
        return ClockRefusalMeaning(detail);
    case rc::MemoryFull:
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
    // Codes with no text here, Ok among them, give nullopt, so the caller can tell them from an
    // explained refusal.
    default:
        return std::nullopt;
    }
}


std::optional<QString> LoginStopMessage(ResultCode code)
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
    // WrongPassword and Busy end up here: signIn compares the password code itself after the
    // authorization, and looks for busy in the status answer that follows.
    default:
        return std::nullopt;
    }
}
