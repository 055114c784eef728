/*
 * Carries out the register's commands on its state and builds the answer bytes. Control enters
 * through execute, which checks the frame, takes the one-time password permissions, refuses while
 * a report prints and dispatches on the command byte. Handlers that write records or move the
 * clock edit a copy of the state and pass it to commit, so a refusal on the way leaves the state
 * as it was. Each commit rebuilds the memory image that readMemory serves. Reports are queued on
 * the printer after the state is settled, and tick hands their due lines to the sink.
 */
#include "emulator/register_model.h"
#include "emulator/fiscal_memory.h"
#include "emulator/frames.h"
#include "emulator/reports.h"
#include "link/commands.h"
#include "link/frame_crc.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr std::uint16_t InspectorLock = 0x0008; // LockFlags: wrong fiscal-inspector password
constexpr int MaxReadLength = 254;              // the answer, with its code, fits the console's 255 bytes

// Success has the form of a refusal with the code Ok. readClock overwrites its bytes up to index
// 6, so that form must be at least seven bytes long.
QByteArray ok(std::uint8_t command)
{
    return frames::refusal(command, rc::Ok);
}

QByteArray upToZero(const QByteArray &field)
{
    const qsizetype zero = field.indexOf('\0');
    return zero < 0 ? field : field.left(zero);
}

// EKLZ requests carry their numbers high byte first, fiscal reports and memory addresses low byte
// first: the bytes 01 02 are 258 here and 513 in wordLE.
int wordBE(const QByteArray &d, int at)
{
    return static_cast<std::uint8_t>(d.at(at)) << 8 | static_cast<std::uint8_t>(d.at(at + 1));
}

int wordLE(const QByteArray &d, int at)
{
    return static_cast<std::uint8_t>(d.at(at)) | static_cast<std::uint8_t>(d.at(at + 1)) << 8;
}

// Packed BCD digits, or -1 for a nibble above 9.
qint64 bcd(const QByteArray &d, int at, int bytes)
{
    qint64 v = 0;
    for (int i = 0; i < bytes; ++i) {
        const auto b = static_cast<std::uint8_t>(d.at(at + i));
        if ((b >> 4) > 9 || (b & 0x0F) > 9)
            return -1;
        // Each byte adds two decimal digits: 0x12 0x34 gives 12, then 1234.
        v = v * 100 + (b >> 4) * 10 + (b & 0x0F);
    }
    return v;
}

// The date of the registration or activation written last. The clock behind it (the host's
// clock went back) would date the next one out of order, as no register's memory can be.
QDate lastRecordDate(const RegisterState &s)
{
    const std::vector<Activation> &current = s.currentActivations();
    if (!current.empty())
        return current.back().date;
    // Without any record the date is null, which sorts before every valid date, so the first
    // registration is not held up by it.
    return s.registrations.empty() ? QDate() : s.registrations.back().date;
}

// Three BCD bytes year, month, day; an invalid date when they are not one.
QDate bcdDate(const QByteArray &d, int at)
{
    const qint64 year = bcd(d, at, 1), month = bcd(d, at + 1, 1), day = bcd(d, at + 2, 1);
    if (year < 0 || month < 0 || day < 0)
        return {};
    // An impossible day such as 31 February yields an invalid QDate, so callers have to test
    // isValid.
    return QDate(2000 + int(year), int(month), int(day));
}
} // namespace

RegisterModel::HostClock RegisterModel::systemClock()
{
    return [] { return QDateTime::currentDateTime(); };
}

// The image is built from the member, as the parameter has been moved from by then; state_ must
// therefore be declared before image_.
RegisterModel::RegisterModel(RegisterState state, HostClock clock)
    : state_(std::move(state)), clock_(std::move(clock)), image_(fm::image(state_))
{
}

QDateTime RegisterModel::now() const
{
    // The register's clock is the host's plus a stored offset, so setting it changes the offset
    // and never the host.
    return wallClock(clock_()).addSecs(state_.clockOffsetSeconds);
}

void RegisterModel::tick()
{
    // Due lines leave the queue even when no sink is set.
    for (const QString &line : printer_.takeDue(hostMs()))
        if (sink_)
            sink_(line);
}

bool RegisterModel::printing() const
{
    return printer_.busy(hostMs());
}

std::optional<qint64> RegisterModel::msToNextPrintLine() const
{
    const auto due = printer_.nextDueMs();
    if (!due)
        return std::nullopt;
    return std::max<qint64>(0, *due - hostMs());
}

// Each true uses up one count: with busyNext at 2, two calls return true and the third false.
bool RegisterModel::takeBusyFault()
{
    if (state_.faults.busyNext <= 0)
        return false;
    --state_.faults.busyNext;
    changed_ = true;
    return true;
}

void RegisterModel::print(const QStringList &lines)
{
    printer_.start(lines, hostMs());
}

// Call this after state_ has been modified: the image is computed from it at once, and readMemory
// would otherwise serve old contents.
void RegisterModel::changed()
{
    image_ = fm::image(state_);
    changed_ = true;
}

// The keeper sees the new state before it takes effect, and its false leaves state_ and the image
// alone. Without a keeper the change is accepted. The argument is consumed, so callers read state_
// afterwards.
bool RegisterModel::commit(RegisterState next)
{
    if (keeper_ && !keeper_(next))
        return false;
    state_ = std::move(next);
    changed(); // written once more by the lazy writer, with whatever else changed meanwhile
    return true;
}

void RegisterModel::applyFaultSettings(const FaultSettings &settings)
{
    settings.applyTo(state_);
    changed();
}

// The activation record of the next EKLZ, numbered after the last one and dated by the clock.
std::optional<Activation> RegisterModel::newActivation(const RegisterState &s) const
{
    if (s.nextEklzNumber >= NoEklzNumberLeft)
        return std::nullopt;
    // Number 42 becomes "0000000042". The last value is the count of day totals so far, which
    // marks where this activation begins. The caller has to advance nextEklzNumber itself.
    return Activation{QByteArray::number(s.nextEklzNumber).rightJustified(10, '0'), now().date(), false,
                      int(s.dayTotals.size())};
}

QByteArray RegisterModel::execute(const QByteArray &frame)
{
    // Lines already due go to the sink first, before a stop command can touch the queue.
    tick();
    const auto command = static_cast<std::uint8_t>(frame.isEmpty() ? 0 : frame.at(0));
    // The exact length is checked along with the checksum, which is why the handlers read their
    // fields at fixed offsets without testing the size.
    if (frame.size() != frames::requestLength(frame) || !crcValid(frame))
        return frames::refusal(command, erc::BadChecksum);
    // Drops the command byte and the two checksum bytes: a 7-byte frame leaves 4 bytes of data.
    const QByteArray data = frame.mid(1, frame.size() - 3);
    // An accepted password serves just the next well-formed frame, whatever its command. Both
    // permissions are cleared before the printing check, so a frame refused as busy uses them up
    // too, while one with a bad checksum returned earlier and does not.
    const bool inspectorAccepted = std::exchange(inspectorAccepted_, false);
    const bool adminAccepted = std::exchange(adminAccepted_, false);
    // While a report prints, only the stop command gets through.
    if (printing() && command != cmd::StopPrinting.code)
        return frames::refusal(command, rc::Busy);

    switch (command) {
    case cmd::StopPrinting.code:
        return stopPrinting();
    case cmd::StateCheck.code:
        return stateCheck();
    case cmd::ShortStatus.code:
        return shortStatus();
    case cmd::CloseArchive.code:
        return closeArchive(adminAccepted);
    case cmd::EklzReport.code:
        return eklzReport(data);
    case cmd::Authorize.code:
        return authorize(data);
    case cmd::ReadClock.code:
        return readClock();
    case cmd::WinterTime.code:
        return winterTime(adminAccepted);
    case cmd::SetClock.code:
        return setClock(data);
    case cmd::InspectorPassword.code:
        return inspectorPassword(data);
    case cmd::Register.code:
        return registerOrActivate(data, inspectorAccepted);
    case cmd::FullFiscalReport.code:
    case cmd::ShortFiscalReport.code:
        return fiscalReport(command, data, inspectorAccepted);
    case cmd::ReadMemory.code:
    case cmd::ReadShiftFlag.code:
        return readMemory(command, data);
    case cmd::AdminPassword.code:
        return adminPassword(data);
    default:
        return frames::refusal(command, erc::UnknownCommand, command);
    }
}

QByteArray RegisterModel::stopPrinting()
{
    printer_.stop(hostMs());
    return ok(cmd::StopPrinting.code);
}

QByteArray RegisterModel::stateCheck() const
{
    QByteArray a;
    a.append(char(rc::Ok)).append(char(state_.statusByte1)).append(char(state_.statusByte2));
    // The lock flags go out low byte first, as in shortStatus.
    a.append(char(state_.lockFlags & 0xFF)).append(char(state_.lockFlags >> 8));
    a.append(char(state_.shiftOpen ? 1 : 0)).append(char(state_.registrations.size()));
    a.append(char(state_.currentActivations().size()));
    return a;
}

QByteArray RegisterModel::shortStatus() const
{
    QByteArray a = ok(cmd::ShortStatus.code);
    a[1] = char(state_.statusByte1);
    a[2] = char(state_.statusByte2);
    a[3] = char(state_.lockFlags & 0xFF);
    a[4] = char(state_.lockFlags >> 8);
    return a;
}

QByteArray RegisterModel::closeArchive(bool adminAccepted)
{
    const std::uint8_t c = cmd::CloseArchive.code;
    if (!adminAccepted)
        return frames::refusal(c, rc::WrongPassword);
    RegisterState next = state_;
    // This refers into next, so it must not be used once next has been moved into commit.
    auto &activations = next.currentActivations();
    if (activations.empty() || activations.back().archiveClosed)
        return frames::refusal(c, erc::NotNow);
    activations.back().archiveClosed = true;
    if (!commit(std::move(next)))
        return frames::refusal(c, rc::StorageFault1);
    // Printing waits for the commit: a refused closing prints nothing, and the report reads a
    // state in which the archive is already closed.
    print(reports::archiveClosing(state_, now()));
    return ok(c);
}

QByteArray RegisterModel::eklzReport(const QByteArray &data)
{
    const std::uint8_t c = cmd::EklzReport.code;
    if (state_.currentActivations().empty())
        return frames::refusal(c, erc::NotNow); // no EKLZ to report from
    const int shifts = int(state_.dayTotals.size());
    const QDateTime t = now();
    QStringList lines;
    switch (static_cast<std::uint8_t>(data.at(0))) {
    case cmd::EklzByShifts: {
        const auto type = static_cast<std::uint8_t>(data.at(1));
        // Types 0x06 and 0x07 carry two shift numbers, at offsets 2 and 4. Any other type that
        // gets here is read as two dates of three bytes each, at offsets 2 and 5.
        if (type == 0x06 || type == 0x07) {
            const int first = wordBE(data, 2), last = wordBE(data, 4);
            if (first < 1 || first > last)
                return frames::refusal(c, rc::BadParameters);
            lines = reports::eklzByShifts(state_, t, type == 0x06, first, last);
        } else {
            const QDate from = bcdDate(data, 2), to = bcdDate(data, 5);
            if (!from.isValid() || !to.isValid() || from > to)
                return frames::refusal(c, rc::BadParameters);
            lines = reports::eklzByDates(state_, t, type == 0x04, from, to);
        }
        break;
    }
    case cmd::EklzShiftTotals:
    case cmd::EklzControlTape: {
        const int shift = wordBE(data, 1);
        // With 3 day totals the shifts 1 to 3 are accepted; with none, every number is refused.
        if (shift < 1 || shift > shifts)
            return frames::refusal(c, rc::BadParameters);
        lines = static_cast<std::uint8_t>(data.at(0)) == cmd::EklzShiftTotals
                    ? reports::eklzShiftTotals(state_, t, shift)
                    : reports::eklzControlTape(state_, t, shift);
        break;
    }
    case cmd::EklzActivationTotals:
        lines = reports::eklzActivationTotals(state_, t);
        break;
    case cmd::EklzDocumentByKpk: {
        const qint64 kpk = bcd(data, 1, 4);
        // Malformed digits come back from bcd as -1 and so fail the lower bound, with no check of
        // their own.
        if (kpk < 1 || kpk > reports::lastKpk(state_))
            return frames::refusal(c, rc::BadParameters);
        lines = reports::eklzDocument(state_, t, int(kpk));
        break;
    }
    default:
        return frames::refusal(c, rc::BadParameters);
    }
    // Every refusal has returned by now. The register is busy from here until the report ends or
    // is stopped.
    print(lines);
    return ok(c);
}

// Only compares the password: unlike the other two password commands, it leaves no permission
// behind for the next frame.
QByteArray RegisterModel::authorize(const QByteArray &data) const
{
    const std::uint8_t c = cmd::Authorize.code;
    return state_.authorizationPassword.matches(data) ? ok(c) : frames::refusal(c, rc::WrongPassword);
}

QByteArray RegisterModel::readClock() const
{
    // The clock is read once, so that the fields cannot straddle a change of minute or day. They
    // are sent as plain binary numbers, the year as its last two digits.
    const QDateTime t = now();
    QByteArray a = ok(cmd::ReadClock.code);
    a[1] = char(t.date().day());
    a[2] = char(t.date().month());
    a[3] = char(t.date().year() % 100);
    a[4] = char(t.time().hour());
    a[5] = char(t.time().minute());
    a[6] = char(t.time().second());
    return a;
}

QByteArray RegisterModel::winterTime(bool adminAccepted)
{
    const std::uint8_t c = cmd::WinterTime.code;
    if (!adminAccepted)
        return frames::refusal(c, rc::WrongPassword);
    // An hour back must not reach behind the last record of the fiscal memory.
    if (state_.lastRecordAt.isValid() && now() < state_.lastRecordAt.addSecs(3600))
        return frames::refusal(c, rc::ClockRefused, rc::WithinOneHour);
    RegisterState next = state_;
    next.clockOffsetSeconds -= 3600;
    if (!commit(std::move(next)))
        return frames::refusal(c, rc::StorageFault1);
    return ok(c);
}

QByteArray RegisterModel::setClock(const QByteArray &data)
{
    const std::uint8_t c = cmd::SetClock.code;
    const int day = std::uint8_t(data.at(0)), month = std::uint8_t(data.at(1)),
              year = std::uint8_t(data.at(2));
    const int hour = std::uint8_t(data.at(3)), minute = std::uint8_t(data.at(4));
    // The reason byte names the field: 1 day, 2 month, 3 year, 4 hour, 5 minute. The fiscal
    // memory dates its records up to 2063 (an activation's year has six bits): no later clock.
    if (year > 63)
        return frames::refusal(c, rc::BadParameters, 3);
    if (month < 1 || month > 12)
        return frames::refusal(c, rc::BadParameters, 2);
    // The first of the month is always a valid date once year and month have passed, and it
    // supplies the month's length: 29 for February 2024. The day can therefore not be checked
    // before them.
    const QDate date(2000 + year, month, 1);
    if (day < 1 || day > date.daysInMonth())
        return frames::refusal(c, rc::BadParameters, 1);
    if (hour > 23)
        return frames::refusal(c, rc::BadParameters, 4);
    if (minute > 59)
        return frames::refusal(c, rc::BadParameters, 5);

    const QDateTime target = wallClock(QDate(2000 + year, month, day), QTime(hour, minute));
    QDateTime current = now();
    // The request has no seconds, so the current ones are dropped for the comparison. At 12:30:45
    // a request for 12:30 is still accepted, although it takes the clock back 45 seconds.
    current.setTime(QTime(current.time().hour(), current.time().minute()));
    if (target < current)
        return frames::refusal(c, rc::ClockRefused, erc::ClockBack);
    // The record's time keeps its seconds: after a record at 12:30:20, setting 12:30 passes the
    // check above but is refused here.
    if (state_.lastRecordAt.isValid() && target < state_.lastRecordAt)
        return frames::refusal(c, rc::ClockRefused, erc::BeforeLastRecord);
    // Rounded up to the next whole second, so that the clock read back at once shows the time set
    // (a second's fraction ahead at most), never the second before it.
    const qint64 offsetMs = wallClock(clock_()).msecsTo(target);
    RegisterState next = state_;
    // The offset is measured from the host's clock and replaces the old one. A difference of 1500
    // ms gives 2 seconds; -1500 ms gives -1, since the division truncates towards zero and that
    // already rounds up.
    next.clockOffsetSeconds = offsetMs / 1000 + (offsetMs % 1000 > 0 ? 1 : 0);
    if (!commit(std::move(next)))
        return frames::refusal(c, rc::StorageFault1);
    return ok(c);
}

QByteArray RegisterModel::inspectorPassword(const QByteArray &data)
{
    const std::uint8_t c = cmd::InspectorPassword.code;
    const std::uint16_t before = state_.lockFlags;
    // A wrong password blocks the register's fiscal operations until the right one is given.
    const bool right = state_.inspectorPassword.matches(data);
    // Just the inspector bit changes, and the other lock flags are kept. The change goes into
    // state_ directly, without asking the keeper, and the image is rebuilt only if the bit really
    // flipped.
    state_.lockFlags = right ? before & ~InspectorLock : before | InspectorLock;
    if (state_.lockFlags != before)
        changed();
    inspectorAccepted_ = right;
    return right ? ok(c) : frames::refusal(c, rc::WrongInspectorPassword);
}

QByteArray RegisterModel::registerOrActivate(const QByteArray &data, bool inspectorAccepted)
{
    const std::uint8_t c = cmd::Register.code;
    if (!inspectorAccepted)
        return frames::refusal(c, rc::WrongInspectorPassword);
    if (state_.shiftOpen)
        return frames::refusal(c, rc::DayClosingNeeded);
    // The 29 data bytes are a 12-byte number, a 12-byte INN and a 5-byte password. The number and
    // the INN end at their first zero byte, or fill the field if there is none.
    const QByteArray number = upToZero(data.mid(0, 12));
    const QByteArray inn = data.mid(12, 12);
    const QByteArray password = PasswordHash::withoutFill(data.mid(24, 5));
    // A zero first INN byte asks for a new EKLZ without re-registration.
    const bool activationOnly = inn.at(0) == '\0';
    // A plain activation may leave both fields blank; a registration needs them.
    if (!activationOnly && (number.isEmpty() || password.isEmpty()))
        return frames::refusal(c, rc::BadParameters);
    // The records are dated by the clock: a date the fiscal memory cannot hold is a clock fault.
    const QDateTime t = now();
    if (!recordYear(t.date()) || t.date() < lastRecordDate(state_))
        return frames::refusal(c, rc::TimerError1);
    RegisterState next = state_;
    if (activationOnly) {
        if (int(next.currentActivations().size()) >= fm::MaxActivations)
            return frames::refusal(c, erc::MemoryFull);
    } else {
        if (int(next.registrations.size()) >= fm::MaxRegistrations)
            return frames::refusal(c, erc::MemoryFull);
        // The count of day totals records how many shifts came before this registration.
        next.registrations.push_back({number, upToZero(inn), t.date(), int(next.dayTotals.size())});
        // Every registration brings its own activation list, which has to exist before the new
        // record is pushed through currentActivations below.
        next.activations.emplace_back();
    }
    const std::optional<Activation> activation = newActivation(next);
    if (!activation)
        return frames::refusal(c, erc::NotNow); // the EKLZ numbers are used up
    next.currentActivations().push_back(*activation);
    // The number is advanced in the copy, so a failed commit does not use it up.
    ++next.nextEklzNumber;
    // A blank password field of an activation keeps the password as it is.
    if (!password.isEmpty())
        next.inspectorPassword = PasswordHash::of(password);
    // This becomes the lower limit that setClock and winterTime hold the clock to.
    next.lastRecordAt = t;
    if (!commit(std::move(next)))
        return frames::refusal(c, rc::StorageFault1);
    print(reports::registration(state_, now(), activationOnly));
    return ok(c);
}

QByteArray RegisterModel::fiscalReport(std::uint8_t command, const QByteArray &data, bool inspectorAccepted)
{
    if (!inspectorAccepted)
        return frames::refusal(command, rc::WrongInspectorPassword);
    if (!state_.fiscal())
        return frames::refusal(command, rc::NotFiscal);
    const bool full = command == cmd::FullFiscalReport.code;
    // The same two words are packed dates or shift numbers, depending on the first data byte.
    const int start = wordLE(data, 1), end = wordLE(data, 3);
    QStringList lines;
    switch (data.at(0)) {
    case 0: {
        // A word that is no date and a reversed range get the same refusal; equal dates are a
        // range of one day.
        const auto from = fm::unpackDate(std::uint16_t(start)), to = fm::unpackDate(std::uint16_t(end));
        if (!from || !to || *from > *to)
            return frames::refusal(command, rc::BadParameters);
        lines = reports::fiscalByDates(state_, now(), full, *from, *to);
        break;
    }
    case 1:
        if (start < 1 || start > end)
            return frames::refusal(command, rc::BadParameters);
        lines = reports::fiscalByNumbers(state_, now(), full, start, end);
        break;
    default:
        return frames::refusal(command, rc::BadParameters);
    }
    print(lines);
    return ok(command);
}

QByteArray RegisterModel::readMemory(std::uint8_t command, const QByteArray &data) const
{
    const int length = std::uint8_t(data.at(0));
    const int offset = fm::offsetOf(std::uint16_t(wordLE(data, 1)));
    // A read may end exactly at the end of the image, but not beyond it.
    if (length < 1 || length > MaxReadLength || offset + length > fm::ImageBytes)
        return frames::refusal(command, rc::BadParameters);
    QByteArray a(1, char(rc::Ok));
    if (command == cmd::ReadMemory.code) {
        a += image_.mid(offset, length);
    } else {
        // The working memory: only the shift flag is of interest, the rest reads as zeros.
        QByteArray ram(length, '\0');
        // The flag's place within the requested window: a read that starts 3 bytes before it needs
        // a length of at least 4 to include it. A negative value means the window starts after the
        // flag.
        const int flag = fm::offsetOf(fm::ShiftFlagAddress) - offset;
        if (state_.shiftOpen && flag >= 0 && flag < length)
            ram[flag] = 1;
        a += ram;
    }
    return a;
}

QByteArray RegisterModel::adminPassword(const QByteArray &data)
{
    const std::uint8_t c = cmd::AdminPassword.code;
    // The fifth byte must be 0x01 whatever the password. This return grants nothing, as execute
    // has already cleared the permission.
    if (data.at(4) != 0x01)
        return frames::refusal(c, rc::BadParameters);
    // The permission is for closeArchive or winterTime, if one of them is the very next frame.
    adminAccepted_ = state_.administratorPassword.matches(data.left(4));
    return adminAccepted_ ? ok(c) : frames::refusal(c, rc::WrongPassword);
}
