#include "register_snapshot.h"
#include "closings_review.h"

#include <cstdlib>

QString MinutesInWords(qint64 minutes)
{
    if (minutes >= 24 * 60)
        return QStringLiteral("%1 дн. %2 ч %3 мин")
            .arg(minutes / (24 * 60))
            .arg(minutes / 60 % 24)
            .arg(minutes % 60);
    if (minutes >= 60)
        return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1 мин").arg(minutes);
}

QString RegisterSnapshot::Clock::differenceInWords() const
{
    // The register's clock counts whole minutes: the PC's is taken to its minute as well, or a
    // register exactly 8 minutes ahead would read as 7 for all but a second of each minute, and
    // two reads a minute apart would disagree.
    const QDateTime pcMinute(pcTime.date(), QTime(pcTime.time().hour(), pcTime.time().minute()),
                             pcTime.timeSpec());
    const qint64 minutes = pcMinute.secsTo(value()) / 60;
    if (minutes == 0)
        return QStringLiteral("Часы ФР идут с часами ПК (отличие менее минуты)");
    return (minutes > 0 ? QStringLiteral("ФР впереди ПК на ") : QStringLiteral("ФР отстаёт от ПК на ")) +
           MinutesInWords(std::abs(minutes));
}

QString RegisterSnapshot::Clock::differenceAsRead() const
{
    if (!value().isValid() || !pcTime.isValid())
        return QString();
    return QStringLiteral("%1 (прочитано %2)")
        .arg(differenceInWords(), pcTime.toString(QStringLiteral("hh:mm:ss")));
}

QList<QPair<QString, QString>> RegisterSnapshot::values() const
{
    QList<QPair<QString, QString>> out;
    if (!factoryNumber && !clock && !dayTotals)
        return out;
    const QString notRead = QStringLiteral("не прочитано");
    const auto add = [&out](const QString &label, const QString &value) { out.append({label, value}); };
    add(QStringLiteral("Заводской номер"), factoryNumber.value_or(notRead));
    add(QStringLiteral("Смена"),
        shiftOpen ? (*shiftOpen ? QStringLiteral("ОТКРЫТА") : QStringLiteral("ЗАКРЫТА")) : notRead);
    add(QStringLiteral("Режим"),
        fiscal ? (*fiscal ? QStringLiteral("ФИСКАЛЬНЫЙ") : QStringLiteral("НЕ фискальный")) : notRead);
    if (registrations) {
        add(QStringLiteral("Регистраций"), QString::number(registrations->count));
        if (registrations->count != 0) {
            add(QStringLiteral("Последний регистрационный номер"), registrations->number);
            add(QStringLiteral("ИНН"), registrations->inn);
            add(QStringLiteral("Дата регистрации"), registrations->date);
        }
    } else {
        add(QStringLiteral("Регистраций"), notRead);
    }
    if (activations) {
        add(QStringLiteral("Активизаций ЭКЛЗ"), QString::number(activations->count));
        if (activations->count != 0) {
            add(QStringLiteral("Номер ЭКЛЗ"), activations->eklzNumber);
            add(QStringLiteral("Дата активизации"), activations->date);
            add(QStringLiteral("Архив ЭКЛЗ"), activations->archiveClosed.value_or(false)
                                                  ? QStringLiteral("ЗАКРЫТ")
                                                  : QStringLiteral("ОТКРЫТ"));
        }
    } else {
        add(QStringLiteral("Активизаций ЭКЛЗ"), notRead);
    }
    if (dayTotals) {
        add(QStringLiteral("Сменных итогов в ФП"), DayTotalCountText(dayTotals->count, dayTotals->stopped));
        if (dayTotals->count != 0 && !dayTotals->stopped)
            add(QStringLiteral("Последнее гашение"),
                QStringLiteral("%1.%2.%3").arg(dayTotals->day).arg(dayTotals->month).arg(dayTotals->year));
    }
    if (clock && !clock->value().isValid()) {
        add(QStringLiteral("Часы ФР (последнее чтение или установка)"),
            QStringLiteral("%1.%2.%3 %4:%5 (такой даты нет)")
                .arg(clock->day)
                .arg(clock->month)
                .arg(clock->year)
                .arg(clock->hour)
                .arg(clock->minute));
    } else if (clock) {
        add(QStringLiteral("Часы ФР (последнее чтение или установка)"),
            clock->value().toString(QStringLiteral("dd.MM.yy hh:mm")));
        add(QStringLiteral("Отличие от часов ПК"), clock->differenceInWords());
    } else {
        add(QStringLiteral("Часы ФР"), notRead);
    }
    return out;
}
