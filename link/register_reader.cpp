/*
 * Reads the register's state and its day closings out of device memory and turns the raw bytes
 * into numbers, dates and text. The StateReader queries fetch through read(), which unwraps the
 * answer or notes the failure in end_ and failure_ and gives nullopt. The registration and
 * activation loops go on until a record fails its check or the slots run out. DayTotalWalk keeps
 * its position between calls, so a caller repeats next() while it returns Record.
 */
#include "link/register_reader.h"
#include "link/cp1251.h"
#include "link/fiscal_memory_map.h"
#include "link/frame_crc.h"

namespace
{
using namespace fm;

std::uint8_t ByteAt(const QByteArray &record, int offset)
{
    return static_cast<std::uint8_t>(record.at(offset));
}

std::uint16_t WordLE(const QByteArray &record, int offset)
{
    // The low byte comes first: bytes 34 12 (hex) give 0x1234. ByteAt has to return them unsigned,
    // or a low byte of 0x80 and up could sign-extend over the high one.
    return static_cast<std::uint16_t>(ByteAt(record, offset) | ByteAt(record, offset + 1) << 8);
}

// Complete, and its last two bytes (high byte first) are the checksum of the bytes before them.
bool RecordValid(const QByteArray &record, int length)
{
    return record.size() == length && crcValid(record);
}

// A character field, up to its first zero byte.
QString TextField(const QByteArray &bytes, int offset, int width)
{
    QByteArray field = bytes.mid(offset, width);
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return cp1251::decode(field);
}

QString TwoDigitText(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// A packed date as "DD MM YYYY" (years past 2099 too: the word has room up to 2127).
QString DateText(int day, int month, int year)
{
    return TwoDigitText(day) + ' ' + TwoDigitText(month) + ' ' + QString::number(2000 + year);
}
} // namespace

std::optional<QByteArray> StateReader::read(const RegisterResult<QByteArray> &block)
{
    if (block)
        return *block;
    // Only a failure writes these two: a later successful read does not set end_ back to Done.
    failure_ = block.failure();
    end_ = failure_->busy() ? Busy : Stopped;
    return std::nullopt;
}

std::optional<QString> StateReader::factoryNumber()
{
    const std::optional<QByteArray> block =
        read(client_.readMemory(FactoryNumberAddress, FactoryNumberBytes));
    if (!block)
        return std::nullopt;
    return TextField(*block, 0, FactoryNumberBytes);
}

std::optional<bool> StateReader::shiftOpen()
{
    const std::optional<QByteArray> block = read(client_.readWorkingMemory(ShiftFlagAddress, ShiftFlagBytes));
    if (!block)
        return std::nullopt;
    return !(ByteAt(*block, 0) == 0 && ByteAt(*block, 1) == 0);
}

std::optional<bool> StateReader::fiscal()
{
    const std::optional<QByteArray> record =
        read(client_.readMemory(registrationAddress(0), RegistrationBytes));
    if (!record)
        return std::nullopt;
    // A failed check is an answer (false, not fiscal); only a failed read is nullopt.
    return RecordValid(*record, RegistrationBytes);
}

std::optional<RegistrationsRead> StateReader::registrations()
{
    RegistrationsRead registrations;
    int j = 0;
    for (;;) {
        const std::optional<QByteArray> record =
            read(client_.readMemory(registrationAddress(j), RegistrationBytes));
        if (!record)
            return std::nullopt;
        if (ByteAt(*record, 0) != EmptyRecordMark) {
            registrations.number = TextField(*record, registration::NumberAt, registration::NumberWidth);
            registrations.inn = TextField(*record, registration::InnAt, registration::InnWidth);
            const std::uint16_t date = WordLE(*record, registration::DateAt);
            registrations.date = DateText(dayOf(date), monthOf(date), yearOf(date));
        }
        // The check runs before ++j, so the invalid record is not counted: three valid records and
        // a bad fourth leave j at 3. When every slot is valid, j stops at MaxRegistrations with no
        // read beyond it.
        if (!RecordValid(*record, RegistrationBytes) || ++j == MaxRegistrations)
            break;
    }
    registrations.count = j;
    return registrations;
}

std::optional<ActivationsRead> StateReader::activations(int j)
{
    ActivationsRead activations;
    int k = 0;
    for (;;) {
        const std::optional<QByteArray> record =
            read(client_.readMemory(activationAddress(j, k), ActivationBytes));
        if (!record)
            return std::nullopt;
        if (ByteAt(*record, 0) != EmptyRecordMark) {
            activations.eklzNumber = TextField(*record, activation::NumberAt, activation::NumberWidth);
            const std::uint16_t date = WordLE(*record, activation::DateAt);
            activations.date = DateText(dayOf(date), monthOf(date), activationYearOf(date));
            // The flag shares the word with the date. It stays nullopt, not false, when only empty
            // records were read.
            activations.archiveClosed = (date & activation::ArchiveClosedBit) != 0;
        }
        if (!RecordValid(*record, ActivationBytes) || ++k == MaxActivations)
            break;
    }
    activations.count = k;
    return activations;
}

DayTotalWalk::Step DayTotalWalk::next()
{
    // The walk stops before its address would pass the memory's last.
    const int address = record_ * (DayTotalBytes / 2);
    // The step is half the record's byte count, so an address counts two-byte units. The product
    // stays an int until this test has passed, and only then is narrowed to 16 bits.
    if (address > LastAddress)
        return Step::Finished;
    const RegisterResult<QByteArray> block =
        client_.readMemory(static_cast<std::uint16_t>(address), DayTotalBytes);
    // record_ has not moved yet, so a call after a failure asks for the same record again.
    if (!block) {
        failure_ = block.failure();
        return Step::Failed;
    }
    const std::uint16_t date = WordLE(*block, daytotal::DateAt);
    DayClosing closing{record_, dayOf(date), monthOf(date), yearOf(date), RecordValid(*block, DayTotalBytes)};
    ++record_;
    if (!closing.checksumHeld) {
        ending_ = closing;
        return Step::Finished;
    }
    // Record 0 is the header.
    if (closing.number > 0)
        closings_.append(closing);
    // The header comes back as Record too, though closings_ has not grown.
    return Step::Record;
}
