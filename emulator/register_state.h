#pragma once
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

// Everything the register keeps across a restart. Texts are Windows-1251 bytes, as they travel.
// Times of the register's clock are wall-clock times without a zone (QDateTime in UTC terms),
// so the clock never jumps with the host's daylight-saving changes.

// A password as the register keeps it: salted SHA-256 of its characters (trailing blanks and
// zero bytes of the field do not count), never the characters themselves.
struct PasswordHash {
    QByteArray salt;
    QByteArray digest;

    static PasswordHash of(const QByteArray &password);
    bool matches(const QByteArray &field) const;
    // The characters of a password field without the fill (zero bytes or blanks) behind them.
    static QByteArray withoutFill(const QByteArray &field);
};

struct Registration {
    QByteArray number; // registration number of the enterprise, up to 12 characters
    QByteArray inn;    // up to 12 characters
    QDate date;
    int lastClosing = 0; // number of the last day closing when it was written
};

struct Activation {
    QByteArray eklzNumber; // up to 10 characters
    QDate date;
    bool archiveClosed = false;
    int lastClosing = 0;
};

struct DayTotal {
    QDate date;
    qint64 sumKopecks = 0;
};

// Misbehaviour on demand, for tests and training. Keys are command bytes.
struct Faults {
    struct Pause {
        int afterBytes = 1;
        int ms = 0;
        bool operator==(const Pause &) const = default;
    };
    int busyNext = 0;                            // answer 0xA3 to the next N requests
    std::set<std::uint8_t> silent;               // never answer these commands
    std::map<std::uint8_t, int> cutTo;           // send only the first K bytes of the answer
    std::map<std::uint8_t, Pause> pauses;        // pause inside the answer
    std::set<std::uint8_t> garbage;              // answer noise of the same length
    std::map<std::uint8_t, std::uint8_t> refuse; // answer this result code, do nothing

    bool operator==(const Faults &) const = default;
};

struct RegisterState {
    QByteArray factoryNumber;
    QDate madeOn; // date of the fiscal memory's header record
    qint64 clockOffsetSeconds = 0;
    bool shiftOpen = false;
    std::uint8_t statusByte1 = 0;
    std::uint8_t statusByte2 = 0;
    std::uint16_t lockFlags = 0;
    PasswordHash authorizationPassword;
    PasswordHash inspectorPassword;
    PasswordHash administratorPassword;
    std::vector<Registration> registrations; // at most 5
    // activations[j]: the activations after the j-th registration (0 = before the first); at most
    // 20 each. Always registrations.size() + 1 lists.
    std::vector<std::vector<Activation>> activations;
    std::vector<DayTotal> dayTotals;
    // The day totals may go back in date, as the memory of a register whose clock was moved back
    // holds them; without it such a file is refused as a mistake.
    bool clockMovedBack = false;
    QDateTime lastRecordAt;    // register time of the last record written to the fiscal memory
    qint64 nextEklzNumber = 0; // NoEklzNumberLeft once the ten digits are used up
    Faults faults;

    bool fiscal() const { return !registrations.empty(); }
    // The activations after the last registration (the current EKLZ is the last of them).
    const std::vector<Activation> &currentActivations() const { return activations.at(registrations.size()); }
    std::vector<Activation> &currentActivations() { return activations.at(registrations.size()); }
};

// The part of the state a trainer sets by hand and may change while the register runs (reloaded
// on SIGUSR1): the status bytes, the lock flags, the shift flag and the faults.
struct FaultSettings {
    std::uint8_t statusByte1 = 0;
    std::uint8_t statusByte2 = 0;
    std::uint16_t lockFlags = 0;
    bool shiftOpen = false;
    Faults faults;

    static FaultSettings of(const RegisterState &s);
    void applyTo(RegisterState &s) const;
    bool operator==(const FaultSettings &) const = default;
};

// Where the register's records end: the fiscal memory dates them from 2000 to 2063 (six bits of
// the year beside the archive flag), an EKLZ number has ten digits.
inline constexpr int FirstRecordYear = 2000;
inline constexpr int LastRecordYear = 2063;
inline constexpr qint64 NoEklzNumberLeft = 10'000'000'000LL;
inline bool recordYear(const QDate &d)
{
    return d.year() >= FirstRecordYear && d.year() <= LastRecordYear;
}

namespace defaults
{
inline constexpr char AuthorizationPassword[] = "8153";
inline constexpr char InspectorPassword[] = "12345";
inline constexpr char AdministratorPassword[] = "0000";
} // namespace defaults

// Wall-clock time without a zone, as the register's clock keeps it.
QDateTime wallClock(const QDate &date, const QTime &time);
QDateTime wallClock(const QDateTime &hostTime);

// The demo register: fiscal, two registrations, one EKLZ activation after the last, three dozen
// day totals up to yesterday, a closed shift, the clock on the host's time.
RegisterState demoState(const QDateTime &hostNow);
