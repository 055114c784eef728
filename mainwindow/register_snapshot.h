#pragma once
#include "closings_review.h"
#include "link/register_reader.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>


// Everything the console has read from the register it is connected to, since the login. A part
// is either read from this register or unknown (nullopt): a part whose read failed or was refused
// is unknown, never left from an earlier read or another register. Every page, the status bar,
// the clipboard, the journal and the protocol are drawn from here, never from widget texts.
struct RegisterSnapshot {
    using Registrations = RegistrationsRead;
    using Activations = ActivationsRead;
    struct DayTotals {
        int count = 0;
        int day = 0, month = 0, year = 0; // of the last closing, when count > 0 (year: two digits)
        // Every valid closing read, in the order of the memory, and the record that ended the walk,
        // reviewed once when the walk ends: the journal and the page show the same review.
        ClosingsReview review;
        // «Прервать» stopped the walk: `count` closings at least, and no last closing known.
        bool stopped = false;
    };
    // The register's clock as read or confirmed: its five values as it gave them (a faulty
    // register may give values that make no date), and the PC's clock at that moment.
    struct Clock {
        int day = 0, month = 0, year = 0, hour = 0, minute = 0; // year: two digits
        QDateTime pcTime;
        // Invalid when the values make no date.
        QDateTime value() const { return QDateTime(QDate(2000 + year, month, day), QTime(hour, minute)); }
        // The register's clock now: as read and gone on since.
        QDateTime now() const { return value().addSecs(pcTime.secsTo(QDateTime::currentDateTime())); }
        // As the journal keeps it.
        ClockFound found() const { return {day, month, year, hour, minute, pcTime}; }
        // How far the register's clock is from the PC's, in words: «ФР отстаёт от ПК на 52 мин».
        QString differenceInWords() const { return found().differenceInWords(); }
        // The difference with the PC's time of the read: «ФР отстаёт от ПК на 52 мин (прочитано
        // 14:05:31)»; empty when the values make no date.
        QString differenceAsRead() const;
        static Clock of(const QDateTime &value, const QDateTime &pcTime)
        {
            return {value.date().day(),  value.date().month(),  value.date().year() - 2000,
                    value.time().hour(), value.time().minute(), pcTime};
        }
    };

    std::optional<QString> factoryNumber;
    std::optional<bool> shiftOpen;
    std::optional<bool> fiscal;
    std::optional<Registrations> registrations;
    std::optional<Activations> activations;
    std::optional<DayTotals> dayTotals;
    std::optional<Clock> clock;
    QDateTime stateReadAt; // when factory number to activations were last read whole
    QDateTime dayTotalsReadAt;
    QDateTime clockReadAt;

    // The state was read since the login: the register is known by its factory number.
    bool identified() const { return factoryNumber.has_value(); }
    bool stateRead() const { return activations.has_value(); }
    QString factoryNumberOrUnknown() const { return factoryNumber.value_or(QStringLiteral("не определён")); }
    // Forgets the parts read from the state (not the clock or the day totals).
    void clearState()
    {
        factoryNumber.reset();
        shiftOpen.reset();
        fiscal.reset();
        registrations.reset();
        activations.reset();
        stateReadAt = {};
    }

    // «label: value» in the order of the state page, for the clipboard; parts not read say so.
    QList<QPair<QString, QString>> values() const;
    // The part of values() a state read reads (factory number to the EKLZ archive), as the
    // journal keeps it; empty when the state was not read.
    QList<QPair<QString, QString>> stateValues() const;
};
