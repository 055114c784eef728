/*
 * Hashes and checks the register's passwords, turns host times into times without a zone, copies
 * the trainer's settings out of and into the state, and builds the demo state. Making and checking
 * a password both strip the fill and go through digestOf, so both sides hash the same bytes. The
 * demo's dates are counted from the single host time it is given.
 */
#include "emulator/register_state.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace
{
QByteArray digestOf(const QByteArray &salt, const QByteArray &password)
{
    // Salt first, then password: digests already kept in a state file depend on this order.
    return QCryptographicHash::hash(salt + password, QCryptographicHash::Sha256);
}
} // namespace

QByteArray PasswordHash::withoutFill(const QByteArray &field)
{
    // Just the end is trimmed: "12 " becomes "12", " 12" keeps its blank, and a field of nothing
    // but fill becomes empty.
    qsizetype end = field.size();
    while (end > 0 && (field.at(end - 1) == '\0' || field.at(end - 1) == ' '))
        --end;
    return field.left(end);
}

PasswordHash PasswordHash::of(const QByteArray &password)
{
    PasswordHash h;
    h.salt.resize(16);
    // Four 32-bit words fill exactly the 16 bytes reserved above; the two numbers must change
    // together.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(h.salt.data()), 4);
    h.digest = digestOf(h.salt, withoutFill(password));
    return h;
}

bool PasswordHash::matches(const QByteArray &field) const
{
    // A hash that was never set has an empty digest and matches nothing, not even an empty field.
    return !digest.isEmpty() && digestOf(salt, withoutFill(field)) == digest;
}

QDateTime wallClock(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::UTC);
}

QDateTime wallClock(const QDateTime &hostTime)
{
    // The host's own reading of its clock (local time for the system clock), taken as it is.
    return wallClock(hostTime.date(), hostTime.time());
}

FaultSettings FaultSettings::of(const RegisterState &s)
{
    // Filled by position, so the order here must follow the members of FaultSettings.
    return {s.statusByte1, s.statusByte2, s.lockFlags, s.shiftOpen, s.faults};
}

void FaultSettings::applyTo(RegisterState &s) const
{
    s.statusByte1 = statusByte1;
    s.statusByte2 = statusByte2;
    s.lockFlags = lockFlags;
    s.shiftOpen = shiftOpen;
    s.faults = faults;
}

RegisterState demoState(const QDateTime &hostNow)
{
    const QDate today = wallClock(hostNow).date();
    RegisterState s;
    s.factoryNumber = "0012004567";
    s.madeOn = today.addDays(-400);
    s.authorizationPassword = PasswordHash::of(defaults::AuthorizationPassword);
    s.inspectorPassword = PasswordHash::of(defaults::InspectorPassword);
    s.administratorPassword = PasswordHash::of(defaults::AdministratorPassword);

    // A day closing every second day, the last one yesterday evening.
    constexpr int days = 36;
    // i = 0 falls 71 days ago and i = 35 yesterday. The sums vary but repeat on each run: i = 1
    // gives 1500000 + 7919 * 10 = 1579190 kopecks.
    for (int i = 0; i < days; ++i)
        s.dayTotals.push_back({today.addDays(-2 * (days - i) + 1), 1500000 + (i * 7919 % 50000) * 10});
    s.lastRecordAt = wallClock(today.addDays(-1), QTime(21, 30));

    const QDate firstRegistration = today.addDays(-300);
    const QDate secondRegistration = today.addDays(-40);
    // Closings run 71, 69, ... 41 days ago before the second registration at 40 days, so this
    // comes to 16.
    int closingsBeforeSecond = 0;
    for (const DayTotal &t : s.dayTotals)
        if (t.date < secondRegistration)
            ++closingsBeforeSecond;
    s.registrations = {{"000000012345", "007705123456", firstRegistration, 0},
                       {"000000054321", "500100732259", secondRegistration, closingsBeforeSecond}};
    s.activations = {{},
                     {{"0123456788", firstRegistration, true, 0}},
                     {{"0123456789", secondRegistration, false, closingsBeforeSecond}}};
    s.nextEklzNumber = 123456790;
    return s;
}
