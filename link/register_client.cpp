#include "link/register_client.h"
#include "link/frame_crc.h"

#include <QDate>
#include <QTime>

namespace
{
constexpr int AuthorizationPasswordWidth = 4;
constexpr int InspectorPasswordWidth = 5;
constexpr int AdminPasswordWidth = 4;
// The administrator password's frame ends in this byte.
constexpr std::uint8_t AdminPasswordTail = 0x01;

constexpr int RegistrationNumberWidth = 12;
constexpr int InnWidth = 12;
constexpr int NewPasswordWidth = 5;
// Offset of the INN's first byte: 0x00 there tells the register to activate the EKLZ alone.
constexpr int InnFirstByte = 1 + RegistrationNumberWidth;
// The new password sent with the registration, and the inspector's password before it, are
// filled with spaces to their width; the inspector's password before anything else with zeros.
constexpr std::uint8_t RegistrationPasswordFill = 0x20;
constexpr std::uint8_t ReportPasswordFill = 0x00;

// A fiscal report's date word: day in bits 0..4, month in 5..8, two-digit year in 9..15. Values
// out of range are packed unchanged (a day above 31 sets month bits, a negative number its two's
// complement bits); the register answers for them.
std::uint16_t DateWord(const RegisterDate &date)
{
    const auto bits = [](int v) { return static_cast<std::uint32_t>(v); };
    return static_cast<std::uint16_t>(bits(date.day) | bits(date.month) << 5 | bits(date.year) << 9);
}

// Two decimal digits in one byte.
std::uint8_t Bcd(int value)
{
    return static_cast<std::uint8_t>((value / 10 % 10) << 4 | value % 10);
}

// An EKLZ date: year, month, day, each in BCD.
QByteArray BcdDate(const RegisterDate &date)
{
    QByteArray bytes;
    for (const int value : {date.year, date.month, date.day})
        bytes.append(char(Bcd(value)));
    return bytes;
}

// An EKLZ shift number: two bytes, high first.
QByteArray ShiftNumber(int shift)
{
    QByteArray bytes;
    bytes.append(char((shift >> 8) & 0xFF));
    bytes.append(char(shift & 0xFF));
    return bytes;
}

// Report type bytes of the EKLZ report by shifts or dates (partial: one more).
constexpr std::uint8_t EklzShiftsFull = 0x06;
constexpr std::uint8_t EklzDatesFull = 0x04;

// A clock answer: result code and five values.
constexpr int ClockAnswerBytes = 6;

// The state check's answer as the register gives it: its result code alone, or the code with the
// two status bytes, the lock flags, the shift flag and the counts of registrations and
// activations. Any other count is one cut by a pause, or with another's bytes in it.
constexpr int StateCheckAnswerBytes = 8;
bool StateCheckWhole(const QByteArray &answer)
{
    return answer.size() == 1 || answer.size() == StateCheckAnswerBytes;
}

// The winter time's answer: its result code, alone or with its byte 1 (0 after a switch).
bool WinterTimeWhole(const QByteArray &answer)
{
    return answer.size() == 1 || (answer.size() == 2 && answer.at(1) == '\0');
}
} // namespace

Answer RegisterClient::exchange(const QByteArray &request, const Command &command, const Expect &expect)
{
    // The link makes the pause the register needs after it, whatever it answered, silence too.
    return link_.Exchange(request, command, expect);
}

RegisterResult<Done> RegisterClient::done(const QByteArray &request, const Command &command,
                                          const Expect &expect)
{
    const Answer answer = exchange(request, command, expect);
    if (answer.failure())
        return *answer.failure();
    return Done{};
}

RegisterResult<Done> RegisterClient::setting(const QByteArray &request, const Command &command)
{
    return done(request, command, {Expect::AllAsked, OnUnsureLine::CheckedByCaller});
}

RegisterResult<Done> RegisterClient::authorize(const QByteArray &password)
{
    return done(RequestFrame(cmd::Authorize.code).text(password, AuthorizationPasswordWidth).finish(),
                cmd::Authorize, {Expect::AllAsked, OnUnsureLine::CheckedByCaller});
}

RegisterResult<Done> RegisterClient::checkState()
{
    return done(RequestFrame(cmd::StateCheck.code).byte(0x00).finish(), cmd::StateCheck,
                {Expect::AllAsked, OnUnsureLine::CheckedByCaller, StateCheckWhole});
}

RegisterResult<StatusBytes> RegisterClient::readShortStatus()
{
    // Nothing in the status can be checked: on an unsure line it may be an earlier answer's tail.
    const bool unsureBefore = link_.lineUnsure();
    const Answer answer = exchange(RequestFrame(cmd::ShortStatus.code).finish(), cmd::ShortStatus,
                                   {1, OnUnsureLine::CheckedByCaller});
    if (answer.failure())
        return *answer.failure();
    // Status and lock bytes with another's bytes around them may be that other answer's.
    if (unsureBefore || answer.strayed())
        return RegisterFailure{Outcome::Unconfirmed, rc::Ok, std::nullopt, answer.bytes()};
    return StatusBytes{answer.byteOr0(1), answer.byteOr0(2),
                       static_cast<std::uint16_t>(answer.byteOr0(3) | answer.byteOr0(4) << 8)};
}

RegisterResult<Done> RegisterClient::submitInspectorPassword(const QByteArray &password, Unlocks unlocks)
{
    const bool registration = unlocks == Unlocks::Registration;
    const QByteArray request =
        RequestFrame(cmd::InspectorPassword.code)
            .text(password, InspectorPasswordWidth, registration ? RegistrationPasswordFill : ReportPasswordFill)
            .finish();
    return registration ? setting(request, cmd::InspectorPassword) : done(request, cmd::InspectorPassword);
}

RegisterResult<Done> RegisterClient::submitAdminPassword(const QByteArray &password)
{
    RegisterResult<Done> result = setting(RequestFrame(cmd::AdminPassword.code)
                                              .text(password, AdminPasswordWidth)
                                              .byte(AdminPasswordTail)
                                              .finish(),
                                          cmd::AdminPassword);
    if (result)
        link_.Sleep(cmd::AfterAdminPasswordMs);
    return result;
}

RegisterResult<ClockValues> RegisterClient::readClock()
{
    const Answer answer = exchange(RequestFrame(cmd::ReadClock.code).finish(), cmd::ReadClock,
                                   {ClockAnswerBytes, OnUnsureLine::CheckedByCaller});
    if (answer.failure())
        return *answer.failure();
    const ClockValues clock{answer.byteOr0(1), answer.byteOr0(2), answer.byteOr0(3), answer.byteOr0(4),
                            answer.byteOr0(5)};
    if (!answer.strayed() && QDate(2000 + clock.year, clock.month, clock.day).isValid() &&
        QTime(clock.hour, clock.minute).isValid())
        link_.markLineSure();
    return clock;
}

RegisterResult<Done> RegisterClient::setClock(const ClockValues &clock)
{
    const auto low = [](int value) { return static_cast<std::uint8_t>(value & 0xFF); };
    return setting(RequestFrame(cmd::SetClock.code)
                       .byte(low(clock.day))
                       .byte(low(clock.month))
                       .byte(low(clock.year))
                       .byte(low(clock.hour))
                       .byte(low(clock.minute))
                       .finish(),
                   cmd::SetClock);
}

RegisterResult<Done> RegisterClient::switchToWinterTime()
{
    return done(RequestFrame(cmd::WinterTime.code).finish(), cmd::WinterTime,
                {Expect::AllAsked, OnUnsureLine::CheckedByCaller, WinterTimeWhole});
}

RegisterResult<Done> RegisterClient::registerFiscal(const QByteArray &number, const QByteArray &inn,
                                                    const QByteArray &newPassword, bool activationOnly)
{
    RequestFrame frame(cmd::Register.code);
    frame.text(number, RegistrationNumberWidth)
        .text(inn, InnWidth)
        .text(newPassword, NewPasswordWidth, RegistrationPasswordFill);
    if (activationOnly)
        frame.setAt(InnFirstByte, 0x00);
    return setting(frame.finish(), cmd::Register);
}

RegisterResult<Done> RegisterClient::fiscalReport(bool shortForm, bool byNumbers, std::uint16_t start,
                                                  std::uint16_t end)
{
    const Command &report = shortForm ? cmd::ShortFiscalReport : cmd::FullFiscalReport;
    return done(RequestFrame(report.code).byte(byNumbers ? 1 : 0).wordLE(start).wordLE(end).finish(), report);
}

RegisterResult<Done> RegisterClient::fiscalReportByDates(bool shortForm, const RegisterDate &start,
                                                         const RegisterDate &end)
{
    return fiscalReport(shortForm, false, DateWord(start), DateWord(end));
}

RegisterResult<Done> RegisterClient::fiscalReportByNumbers(bool shortForm, int firstClosing, int lastClosing)
{
    return fiscalReport(shortForm, true, static_cast<std::uint16_t>(firstClosing),
                        static_cast<std::uint16_t>(lastClosing));
}

RegisterResult<Done> RegisterClient::eklzReport(const RequestFrame &frame)
{
    return done(frame.finish(), cmd::EklzReport);
}

RegisterResult<Done> RegisterClient::eklzReportByShifts(bool partial, int firstShift, int lastShift)
{
    return eklzReport(RequestFrame(cmd::EklzReport.code)
                          .byte(cmd::EklzByShifts)
                          .byte(EklzShiftsFull + (partial ? 1 : 0))
                          .bytes(ShiftNumber(firstShift))
                          .bytes(ShiftNumber(lastShift)));
}

RegisterResult<Done> RegisterClient::eklzReportByDates(bool partial, const RegisterDate &first,
                                                       const RegisterDate &last)
{
    return eklzReport(RequestFrame(cmd::EklzReport.code)
                          .byte(cmd::EklzByShifts)
                          .byte(EklzDatesFull + (partial ? 1 : 0))
                          .bytes(BcdDate(first))
                          .bytes(BcdDate(last)));
}

RegisterResult<Done> RegisterClient::eklzShiftTotals(int shift)
{
    return eklzReport(RequestFrame(cmd::EklzReport.code).byte(cmd::EklzShiftTotals).bytes(ShiftNumber(shift)));
}

RegisterResult<Done> RegisterClient::eklzActivationTotals()
{
    return eklzReport(RequestFrame(cmd::EklzReport.code).byte(cmd::EklzActivationTotals));
}

RegisterResult<Done> RegisterClient::eklzDocumentByKpk(int kpk)
{
    QByteArray bcd;
    for (int pair = 1000000; pair >= 1; pair /= 100)
        bcd.append(char(Bcd(kpk / pair)));
    return eklzReport(RequestFrame(cmd::EklzReport.code).byte(cmd::EklzDocumentByKpk).bytes(bcd));
}

RegisterResult<Done> RegisterClient::eklzControlTape(int shift)
{
    return eklzReport(RequestFrame(cmd::EklzReport.code).byte(cmd::EklzControlTape).bytes(ShiftNumber(shift)));
}

RegisterResult<Done> RegisterClient::stopPrinting()
{
    return done(RequestFrame(cmd::StopPrinting.code).finish(), cmd::StopPrinting);
}

RegisterResult<Done> RegisterClient::closeArchive()
{
    return setting(RequestFrame(cmd::CloseArchive.code).finish(), cmd::CloseArchive);
}

RegisterResult<QByteArray> RegisterClient::memory(const Command &command, std::uint16_t address, int length)
{
    const QByteArray request =
        RequestFrame(command.code).byte(static_cast<std::uint8_t>(length)).wordLE(address).finish();
    // A record cut short by the line is no record of the register's.
    const Answer answer = exchange(request, command, {1 + length, OnUnsureLine::CheckedByCaller});
    if (answer.failure())
        return *answer.failure();
    const QByteArray record = answer.bytes().mid(1, length);
    if (!answer.strayed() && crcValid(record))
        link_.markLineSure();
    return record;
}

RegisterResult<QByteArray> RegisterClient::readMemory(std::uint16_t address, int length)
{
    return memory(cmd::ReadMemory, address, length);
}

RegisterResult<QByteArray> RegisterClient::readWorkingMemory(std::uint16_t address, int length)
{
    return memory(cmd::ReadShiftFlag, address, length);
}
