/*
 * Builds the emulator's state as JSON from a date the caller gives, so equal arguments give the
 * same register. Both public functions differ only in the number of day totals; registerWith
 * counts back from the last record, so the longer the totals run, the earlier the registrations
 * fall.
 */
#include "bench/states.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace benchstate
{
namespace
{
constexpr int DaysBack = 3; // the last record's age

QString iso(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

QJsonObject registerWith(const QDate &today, int dayTotals)
{
    // With today at 30 June 2024 and 40 totals, the last record falls on 27 June, the first total
    // on 19 May, and the first registration 300 days before that. The last registration then comes
    // 120 days after the first, and its twenty daily activations end 160 days before the first
    // total, so the history stays in date order.
    const QDate lastDay = today.addDays(-DaysBack);
    const QDate firstDay = lastDay.addDays(-(dayTotals - 1));
    const QDate firstRegistration = firstDay.addDays(-2 * 30 * Registrations);

    QJsonArray registrations;
    QDate lastRegistration;
    for (int j = 0; j < Registrations; ++j) {
        lastRegistration = firstRegistration.addDays(j * 30);
        registrations.append(QJsonObject{{"number", QStringLiteral("0000000%1").arg(12345 + j)},
                                         {"inn", QStringLiteral("00770512345%1").arg(j)},
                                         {"date", iso(lastRegistration)},
                                         {"lastClosing", 0}});
    }
    // Group j holds the activations made after j registrations, so the empty groups 0 to 4 must
    // come first for the twenty to land in group 5.
    QJsonArray activations;
    for (int j = 0; j < Registrations; ++j)
        activations.append(QJsonArray{});
    QJsonArray current;
    for (int k = 0; k < Activations; ++k)
        current.append(
            QJsonObject{{"eklzNumber", QStringLiteral("01234567%1").arg(k, 2, 10, QLatin1Char('0'))},
                        {"date", iso(lastRegistration.addDays(k + 1))},
                        {"archiveClosed", false},
                        {"lastClosing", 0}});
    activations.append(current);

    QJsonArray totals;
    for (int n = 0; n < dayTotals; ++n)
        totals.append(
            QJsonObject{{"date", iso(firstDay.addDays(n))}, {"sum", 1500000 + (n * 7919 % 50000) * 10}});

    return {{"registrations", registrations},
            {"activations", activations},
            {"dayTotals", totals},
            {"lastRecordAt", iso(lastDay) + QStringLiteral("T21:30:00")},
            {"shiftOpen", false},
            {"statusByte1", 0},
            {"statusByte2", 0},
            {"lockFlags", 0}};
}
} // namespace

QByteArray fullRegister(const QDate &today)
{
    return QJsonDocument(registerWith(today, 40)).toJson();
}

QByteArray withDayTotals(const QDate &today, int dayTotals)
{
    return QJsonDocument(registerWith(today, dayTotals)).toJson();
}
} // namespace benchstate
