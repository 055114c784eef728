#pragma once
#include "link/device_link.h"
#include "link/request_frame.h"

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

// Why a command did not give what was asked. A port that did not open is the connection's to
// tell (Connection, DeviceLink), never one of these.
struct RegisterFailure {
    enum Kind {
        NoAnswer,    // nothing came before the time-out
        ShortAnswer, // result 0, but without all the bytes the answer has
        Refused,     // a result code other than 0
        Busy,        // the register is printing (0xA3)
    } kind;
    ResultCode code = rc::Ok;           // the refusal's code (Refused, Busy)
    std::optional<std::uint8_t> detail; // byte 1 of the refusal, where it came

    // The register said no, busy or otherwise.
    bool refused() const { return kind == Refused || kind == Busy; }
};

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

// The short status query's bytes; a byte of a short answer that did not arrive counts as 0.
struct StatusBytes {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    std::uint16_t lockFlags = 0; // byte 3 in bits 0 to 7, byte 4 in bits 8 to 15
};

// The register's commands as the console sends them: each builds its request, exchanges it on
// the connection the caller holds open, makes the pause the register needs after it, and
// decodes the answer. Texts come as their Windows-1251 bytes, encoded by the caller before the
// port opened.
class RegisterClient
{
  public:
    explicit RegisterClient(DeviceLink &link) : link_(link) {}

    // ---- Status
    RegisterResult<StatusBytes> readShortStatus();

    // ---- Passwords
    // The fiscal inspector's password in its 5-byte field, filled with `fill`.
    RegisterResult<Done> submitInspectorPassword(const QByteArray &password, std::uint8_t fill);
    // The administrator's password; when accepted, also the pause before the command it unlocks.
    RegisterResult<Done> submitAdminPassword(const QByteArray &password);

    // ---- Clock
    RegisterResult<ClockValues> readClock();
    // The values go as their low eight bits; the register judges them.
    RegisterResult<Done> setClock(std::uint8_t day, std::uint8_t month, std::uint8_t year, std::uint8_t hour,
                                  std::uint8_t minute);
    // Sets the clock an hour back; the answer has no fixed length.
    RegisterResult<Done> switchToWinterTime();

    // ---- Fiscalization, re-registration, EKLZ activation
    // activationOnly: the EKLZ is activated alone (the INN's first byte goes as 0).
    RegisterResult<Done> registerFiscal(const QByteArray &number, const QByteArray &inn,
                                        const QByteArray &newPassword, bool activationOnly);

    // ---- Fiscal-memory report, printed by the register
    // The range: two packed date words (fm::dayOf...) or two day-closing numbers.
    RegisterResult<Done> fiscalReport(bool shortForm, bool byNumbers, std::uint16_t start, std::uint16_t end);

    // ---- EKLZ reports, printed by the register; the parameters come packed
    // Shift numbers as two bytes high first; dates as three BCD bytes, year first.
    RegisterResult<Done> eklzReportByShifts(bool partial, const QByteArray &first, const QByteArray &last);
    RegisterResult<Done> eklzReportByDates(bool partial, const QByteArray &first, const QByteArray &last);
    RegisterResult<Done> eklzShiftTotals(const QByteArray &shift);
    RegisterResult<Done> eklzActivationTotals();
    RegisterResult<Done> eklzDocumentByKpk(const QByteArray &kpk); // four BCD bytes
    RegisterResult<Done> eklzControlTape(const QByteArray &shift);
    RegisterResult<Done> stopPrinting();
    RegisterResult<Done> closeArchive();

    // ---- Memory: `length` bytes from `address`, without the result code
    RegisterResult<QByteArray> readMemory(std::uint16_t address, int length);
    RegisterResult<QByteArray> readWorkingMemory(std::uint16_t address, int length);

  private:
    // The answer judged: nothing, a refusal, or fewer than `minimum` bytes with result 0.
    static std::optional<RegisterFailure> failureOf(const Answer &answer, int minimum);
    Answer exchange(const QByteArray &request, const Command &command);
    RegisterResult<Done> done(const QByteArray &request, const Command &command);
    RegisterResult<Done> eklzReport(const RequestFrame &frame);
    RegisterResult<QByteArray> memory(const Command &command, std::uint16_t address, int length);

    DeviceLink &link_;
};
