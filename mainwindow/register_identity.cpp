#include "register_identity.h"
#include "link/register_reader.h"

RegisterOnLine ReadRegisterOnLine(OperationRun &run, const RegisterSession &session)
{
    const std::optional<QString> known = session.snapshot().factoryNumber;
    if (!known)
        return {RegisterOnLine::Same, {}};
    const auto readNumber = [&run]() -> std::optional<QString> {
        StateReader reader(run.link());
        const std::optional<QString> number = reader.factoryNumber();
        if (!number)
            run.fail(*reader.failure(), {QStringLiteral("Ошибка диагностики! Код: ")});
        return number;
    };
    const std::optional<QString> found = readNumber();
    if (!found)
        return {RegisterOnLine::Unread, {}};
    if (*found == *known)
        return {RegisterOnLine::Same, *found};
    // On an unsure line the number read may be the tail of an earlier answer: another register
    // is taken only when a second read says the same.
    if (run.link().lineUnsure()) {
        const std::optional<QString> again = readNumber();
        if (!again)
            return {RegisterOnLine::Unread, {}};
        if (*again == *known)
            return {RegisterOnLine::Same, *again};
        if (*again != *found) {
            run.tell(QStringLiteral("Заводской номер ФР не удалось прочитать надёжно.\n"
                                    "Проверьте подключение и повторите операцию."));
            return {RegisterOnLine::Unsure, {}};
        }
    }
    return {RegisterOnLine::Other, *found};
}

bool SessionRegisterOnLine(OperationRun &run, RegisterSession &session)
{
    const QString known = session.snapshot().factoryNumber.value_or(QString());
    const RegisterOnLine online = ReadRegisterOnLine(run, session);
    if (online.verdict == RegisterOnLine::Same)
        return true;
    // A failed read ends the operation as that failure; otherwise the console held it back.
    if (online.verdict != RegisterOnLine::Unread)
        run.link().markNotSent();
    if (online.verdict == RegisterOnLine::Other) {
        // Said and journalled by the session's switch, as by a state read that finds it.
        session.adoptFactoryNumber(online.found);
        run.tell(QStringLiteral("Подключён другой ФР: заводской номер %1 (был %2)").arg(online.found, known) +
                 QStringLiteral("\nЗапрос не отправлен: он был для ФР № %1.").arg(known));
    }
    return false;
}
