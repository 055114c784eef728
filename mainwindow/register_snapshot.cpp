/*
 * Turns the snapshot into ordered label and value pairs for display and copying. stateValues
 * covers the factory number through the EKLZ archive, and values puts the day totals and the clock
 * after it. Missing optionals become a "not read" text in most rows, so that an unknown part is
 * not mistaken for a real value.
 */
#include "register_snapshot.h"
#include "closings_review.h"


namespace
{
// «DD MM YYYY» as the register gives it, in the one format of the console: «DD.MM.YYYY».
QString DottedDate(const QString &date)
{
    // Works on a copy because replace changes the string in place: "05 03 2024" becomes
    // "05.03.2024".
    return QString(date).replace(u' ', u'.');
}
} // namespace

QString RegisterSnapshot::Clock::differenceAsRead() const
{
    // A difference needs two valid times; a clock with month 13, for one, gives an empty text.
    if (!value().isValid() || !pcTime.isValid())
        return QString();
    return QStringLiteral("%1 (прочитано %2)")
        .arg(differenceInWords(), pcTime.toString(QStringLiteral("hh:mm:ss")));
}

QList<QPair<QString, QString>> RegisterSnapshot::stateValues() const
{
    QList<QPair<QString, QString>> out;
    const QString notRead = QStringLiteral("не прочитано");
    const auto add = [&out](const QString &label, const QString &value) { out.append({label, value}); };
    add(QStringLiteral("Заводской номер"), factoryNumber.value_or(notRead));
    // Three outcomes: the outer test asks whether the shift was read at all, the inner one whether
    // it is open.
    add(QStringLiteral("Смена"),
        shiftOpen ? (*shiftOpen ? QStringLiteral("ОТКРЫТА") : QStringLiteral("ЗАКРЫТА")) : notRead);
    add(QStringLiteral("Режим"),
        fiscal ? (*fiscal ? QStringLiteral("ФИСКАЛЬНЫЙ") : QStringLiteral("НЕ фискальный")) : notRead);
    if (registrations) {
        add(QStringLiteral("Регистраций"), QString::number(registrations->count));
        // With a count of 0 there is no last registration, so its number, INN and date get no
        // rows.
        if (registrations->count != 0) {
            add(QStringLiteral("Последний регистрационный номер"), registrations->number);
            add(QStringLiteral("ИНН"), registrations->inn);
            add(QStringLiteral("Дата регистрации"), DottedDate(registrations->date));
        }
    } else {
        add(QStringLiteral("Регистраций"), notRead);
    }
    if (activations) {
        add(QStringLiteral("Активизаций ЭКЛЗ"), QString::number(activations->count));
        if (activations->count != 0) {
            add(QStringLiteral("Номер ЭКЛЗ"), activations->eklzNumber);
            add(QStringLiteral("Дата активизации"), DottedDate(activations->date));
            add(QStringLiteral("Архив ЭКЛЗ"), activations->archiveClosed.value_or(false)
                                                  ? QStringLiteral("ЗАКРЫТ")
                                                  : QStringLiteral("ОТКРЫТ"));
        }
    } else {
        add(QStringLiteral("Активизаций ЭКЛЗ"), notRead);
    }
    return out;
}

QList<QPair<QString, QString>> RegisterSnapshot::values() const
{
    // Without a number, clock or totals the list is empty rather than a column of "not read" rows;
    // any one of them brings the whole state part in.
    if (!factoryNumber && !clock && !dayTotals)
        return {};
    QList<QPair<QString, QString>> out = stateValues();
    const QString notRead = QStringLiteral("не прочитано");
    const auto add = [&out](const QString &label, const QString &value) { out.append({label, value}); };
    if (dayTotals) {
        add(QStringLiteral("Сменных итогов в ФП"), DayTotalCountText(dayTotals->count, dayTotals->stopped));
        // A stopped walk knows no last closing and an empty memory has none, so in both cases the
        // count stands alone.
        if (dayTotals->count != 0 && !dayTotals->stopped)
            add(QStringLiteral("Последнее гашение"),
                ClosingDateText(DayClosing{0, dayTotals->day, dayTotals->month, dayTotals->year}));
    }
    if (clock) {
        // The five values go out as the register gave them, even when they make no date; only the
        // difference row below needs a valid one. Year 24 is taken as 2024 for that check.
        add(QStringLiteral("Часы ФР (последнее чтение или установка)"), clock->found().text());
        if (clock->value().isValid())
            add(QStringLiteral("Отличие от часов ПК"), clock->differenceInWords());
    } else {
        add(QStringLiteral("Часы ФР"), notRead);
    }
    return out;
}
