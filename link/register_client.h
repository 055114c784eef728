#pragma once
#include "link/device_link.h"
#include "link/lock_flags.h"
#include "link/request_frame.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

// What a command gave: its value, or why not (exactly one of the two).
template <typename T> class RegisterResult
{
  public:
    RegisterResult(T value) : value_(std::move(value)) {}
    RegisterResult(RegisterFailure failure) : failure_(std::move(failure)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *value_; }
    const T &operator*() const { return *value_; }
    const T *operator->() const { return &*value_; }
    const RegisterFailure &failure() const { return *failure_; }

  private:
    std::optional<T> value_;
    std::optional<RegisterFailure> failure_;
};

// The value of a command that answers with its result code alone.
using Done = std::monostate;

// The register's clock as it gives it: the values may make no date on a faulty register.
struct ClockValues {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0; // year: two digits
};

// A date as typed for the register: a day, a month and a two-digit year. The register judges
// values out of range; the client packs each as its command takes it.
struct RegisterDate {
    int day = 0, month = 0, year = 0;
};

// The short status query's bytes; a byte of a short answer that did not arrive counts as 0.
struct StatusBytes {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint16_t lockFlags = 0; // byte 3 in bits 0 to 7, byte 4 in bits 8 to 15
};

// The login's one verdict: each step's answer as judged, the register's status and lock as
// decoded, and what the login does next.
struct SignInVerdict {
    enum class Next {
        Stop,                 // the login window stays as it is, port and password included
        OpenMainWindow,       //
        OpenMainWindowLocked, // blocked for a wrong inspector password: operations off first
    };
    enum class Stop {
        None,
        PortNotOpened,  // for the authorization, or again for the state check (openFailure)
        WrongPassword,  // 0x87 to the authorization
        NoAnswer,       // to the authorization or the state check
        ShortAnswer,    // a code-0 answer cut short: the register's word is not had
        Code,           // a result code that stops the login (LoginStopMessage), in `code`
        PrinterBusy,    // second status byte 8
        NoPaper,        // second status byte 10 or 24
        Busy,           // the short status answered 0xA3
    };
    Next next = Next::Stop;
    Stop stop = Stop::None;
    OpenFailure openFailure = OpenFailure::None;
    QString portName;
    QString openDetail;
    ResultCode code = rc::Ok;
    std::optional<RegisterResult<Done>> authorization; // none: the port did not open
    std::optional<RegisterResult<Done>> stateCheck;    // after an accepted authorization
    std::optional<RegisterResult<StatusBytes>> status; // none: not asked, or the port did not open
    // The lock bits of a short status read (none: not read, refused, or with bytes of another
    // answer around it), and the first of them with a message: the login says that one only.
    std::optional<std::uint16_t> lockFlags;
    std::optional<lock::BitMessage> lockMessage;
};

// The register's commands as the console sends them: each builds its request, exchanges it on
// the connection the caller holds open, makes the pause the register needs after it, and
// decodes the answer. Texts come as their Windows-1251 bytes, encoded by the caller before the
// port opened.
class RegisterClient
{
  public:
    explicit RegisterClient(DeviceLink &link) : link_(link) {}

    // ---- Login
    // The authorization password in its 4-byte field. Its answer, and the state check's, are
    // taken on an unsure line too: the main window's clock and state reads that follow the login
    // check the line.
    RegisterResult<Done> authorize(const QByteArray &password);
    // The state check after an accepted authorization (3D 00); only its result code is used.
    RegisterResult<Done> checkState();

    // The login: the authorization, the state check after an accepted one, and the short status,
    // each in a connection of its own with the pauses the register needs between them. A refusal
    // of the authorization that the login goes on after is kept as the running operation's
    // outcome. `waiting` is told the port's name when the authorization's answer is awaited.
    SignInVerdict signIn(const QByteArray &password, const std::function<void(const QString &)> &waiting = {});

    // ---- Status
    // A code-0 answer shorter than its 7 bytes is taken, the bytes that did not come as 0; one on
    // an unsure line or with bytes of no answer around it is not (Unconfirmed): nothing in it can
    // be checked.
    RegisterResult<StatusBytes> readShortStatus();

    // ---- Passwords
    // What a password submission leads to, which decides how an answer on an unsure line is
    // taken: before a setting, the setting is read back and that decides; alone or before a
    // report, a code-0 answer on an unsure line is not credited.
    // A registration's password goes filled with spaces, any other with zeros.
    enum class Unlocks { Registration, Other };
    // The fiscal inspector's password in its 5-byte field.
    RegisterResult<Done> submitInspectorPassword(const QByteArray &password, Unlocks unlocks);
    // The administrator's password, which unlocks settings only; when accepted, also the pause
    // before the command it unlocks.
    RegisterResult<Done> submitAdminPassword(const QByteArray &password);

    // ---- Clock
    // A clock that makes a date makes an unsure line sure.
    RegisterResult<ClockValues> readClock();
    // The values go as their low eight bits; the register judges them.
    RegisterResult<Done> setClock(const ClockValues &clock);
    // Sets the clock an hour back; the answer has no fixed length.
    RegisterResult<Done> switchToWinterTime();

    // ---- Fiscalization, re-registration, EKLZ activation
    // activationOnly: the EKLZ is activated alone (the INN's first byte goes as 0).
    RegisterResult<Done> registerFiscal(const QByteArray &number, const QByteArray &inn,
                                        const QByteArray &newPassword, bool activationOnly);

    // ---- Fiscal-memory report, printed by the register
    // Dates go as words of day, month and year bits (values out of range set the bits they
    // set); day-closing numbers as their low 16 bits.
    RegisterResult<Done> fiscalReportByDates(bool shortForm, const RegisterDate &start, const RegisterDate &end);
    RegisterResult<Done> fiscalReportByNumbers(bool shortForm, int firstClosing, int lastClosing);

    // ---- EKLZ reports, printed by the register
    // Shift numbers (up to four digits) go as two bytes, high first; dates (each value up to two
    // digits) as three BCD bytes, year first; a KPK (up to eight digits) as four BCD bytes.
    RegisterResult<Done> eklzReportByShifts(bool partial, int firstShift, int lastShift);
    RegisterResult<Done> eklzReportByDates(bool partial, const RegisterDate &first, const RegisterDate &last);
    RegisterResult<Done> eklzShiftTotals(int shift);
    RegisterResult<Done> eklzActivationTotals();
    RegisterResult<Done> eklzDocumentByKpk(int kpk);
    RegisterResult<Done> eklzControlTape(int shift);
    RegisterResult<Done> stopPrinting();
    RegisterResult<Done> closeArchive();

    // ---- Memory: `length` bytes from `address`, without the result code. A record whose
    // checksum holds makes an unsure line sure.
    RegisterResult<QByteArray> readMemory(std::uint16_t address, int length);
    RegisterResult<QByteArray> readWorkingMemory(std::uint16_t address, int length);

  private:
    Answer exchange(const QByteArray &request, const Command &command, const Expect &expect);
    RegisterResult<Done> done(const QByteArray &request, const Command &command, const Expect &expect = {});
    // A setting: an answer on an unsure line is confirmed by reading back what it set.
    RegisterResult<Done> setting(const QByteArray &request, const Command &command);
    RegisterResult<Done> eklzReport(const RequestFrame &frame);
    RegisterResult<Done> fiscalReport(bool shortForm, bool byNumbers, std::uint16_t start, std::uint16_t end);
    RegisterResult<QByteArray> memory(const Command &command, std::uint16_t address, int length);

    DeviceLink &link_;
};
