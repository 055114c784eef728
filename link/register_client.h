#pragma once
#include "link/device_link.h"
#include "link/request_frame.h"

#include <QByteArray>
#include <cstdint>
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

    // ---- Login
    // The authorization password in its 4-byte field. Its answer, and the state check's, are
    // taken on an unsure line too: the main window's clock and state reads that follow the login
    // check the line.
    RegisterResult<Done> authorize(const QByteArray &password);
    // The state check after an accepted authorization (3D 00); only its result code is used.
    RegisterResult<Done> checkState();

    // ---- Status
    // A code-0 answer shorter than its 7 bytes is taken, the bytes that did not come as 0.
    RegisterResult<StatusBytes> readShortStatus();

    // ---- Passwords
    // What a password submission leads to, which decides how an answer on an unsure line is
    // taken: before a setting, the setting is read back and that decides; alone or before a
    // report, a code-0 answer on an unsure line is not credited.
    enum class Unlocks { Setting, Other };
    // The fiscal inspector's password in its 5-byte field, filled with `fill`.
    RegisterResult<Done> submitInspectorPassword(const QByteArray &password, std::uint8_t fill,
                                                 Unlocks unlocks);
    // The administrator's password, which unlocks settings only; when accepted, also the pause
    // before the command it unlocks.
    RegisterResult<Done> submitAdminPassword(const QByteArray &password);

    // ---- Clock
    // A clock that makes a date makes an unsure line sure.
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
    RegisterResult<QByteArray> memory(const Command &command, std::uint16_t address, int length);

    DeviceLink &link_;
};
