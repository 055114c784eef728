/*
 * Turns a register's state into the bytes of its fiscal memory. Each record function fills a
 * zeroed buffer two bytes shorter than the record and leaves those two to withCrc; image() then
 * lays the records over a background of 0xFF at the addresses of the memory map. Numbers are
 * stored low byte first, texts at a fixed width.
 */
#include "emulator/fiscal_memory.h"
#include "link/frame_crc.h"

namespace fm
{
namespace
{
void putWordLE(QByteArray &b, int at, std::uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Writes exactly `width` bytes: a longer text is cut, a shorter one is filled up with zeros.
void putText(QByteArray &b, int at, const QByteArray &text, int width)
{
    for (int i = 0; i < width; ++i)
        b[at + i] = i < text.size() ? text.at(i) : '\0';
}

// Overwrites as many bytes as the record has, so the image keeps its length as long as the record
// lies inside it.
void place(QByteArray &image, std::uint16_t address, const QByteArray &record)
{
    image.replace(offsetOf(address), record.size(), record);
}
} // namespace

std::uint16_t packDate(const QDate &date)
{
    // Seven bits hold 2000 to 2127; years outside wrap. 15 March 2024 gives 15 | 3 << 5 | 24 << 9
    // = 0x306F.
    const int year = (date.year() - 2000) & 0x7F;
    return static_cast<std::uint16_t>(date.day() | date.month() << 5 | year << 9);
}

std::optional<QDate> unpackDate(std::uint16_t word)
{
    // The fields can hold days and months that do not exist: a zero word has month 0 and 0xFFFF
    // has month 15, and both give no date.
    const QDate d(2000 + (word >> 9), (word >> 5) & 0x0F, word & 0x1F);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QByteArray registrationRecord(const Registration &r, int ordinal)
{
    QByteArray b(RegistrationBytes - 2, '\0');
    b[0] = static_cast<char>(ordinal);
    putWordLE(b, 1, static_cast<std::uint16_t>(r.lastClosing));
    putWordLE(b, registration::DateAt, packDate(r.date));
    putText(b, registration::NumberAt, r.number, registration::NumberWidth);
    putText(b, registration::InnAt, r.inn, registration::InnWidth);
    return withCrc(b);
}

QByteArray activationRecord(const Activation &a)
{
    QByteArray b(ActivationBytes - 2, '\0');
    putText(b, activation::NumberAt, a.eklzNumber, activation::NumberWidth);
    putWordLE(b, activation::LastClosingAt, static_cast<std::uint16_t>(a.lastClosing));
    // Bit 15 of the date word is the archive flag: set once the archive is closed.
    putWordLE(b, activation::DateAt,
              static_cast<std::uint16_t>((packDate(a.date) & ~activation::ArchiveClosedBit) |
                                         (a.archiveClosed ? activation::ArchiveClosedBit : 0)));
    return withCrc(b);
}

QByteArray dayTotalRecord(const DayTotal &t, int closingNumber)
{
    QByteArray b(DayTotalBytes - 2, '\0');
    putWordLE(b, 0, static_cast<std::uint16_t>(closingNumber));
    putWordLE(b, 3, packDate(t.date));
    // Six bytes, lowest first: 1500000 kopecks (0x16E360) become 60 E3 16 00 00 00. A sum of 2^48
    // or more would lose its top bits.
    for (int i = 0; i < 6; ++i)
        b[5 + i] = static_cast<char>((t.sumKopecks >> (8 * i)) & 0xFF);
    return withCrc(b);
}

QByteArray headerRecord(const RegisterState &s)
{
    // The header takes slot 0 of the day-total area, with its date at the same offset as a day
    // total's. That is why closing number n sits in slot n, starting from 1.
    QByteArray b(DayTotalBytes - 2, '\0');
    putWordLE(b, 3, packDate(s.madeOn));
    putText(b, 5, s.factoryNumber, FactoryNumberBytes);
    return withCrc(b);
}

QByteArray image(const RegisterState &s)
{
    QByteArray image(ImageBytes, '\xFF');
    place(image, dayTotalAddress(0), headerRecord(s));
    for (std::size_t n = 0; n < s.dayTotals.size() && int(n) < MaxDayTotals; ++n)
        place(image, dayTotalAddress(int(n) + 1), dayTotalRecord(s.dayTotals[n], int(n) + 1));

    QByteArray factory(FactoryNumberBytes, '\0');
    putText(factory, 0, s.factoryNumber, FactoryNumberBytes);
    place(image, FactoryNumberAddress, factory);

    for (std::size_t j = 0; j < s.registrations.size() && int(j) < MaxRegistrations; ++j)
        place(image, registrationAddress(int(j)), registrationRecord(s.registrations[j], int(j) + 1));
    // One group more than there are registrations, because group 0 is for activations before the
    // first. Entries beyond the map's limits are left out, here as in the loops above.
    for (std::size_t j = 0; j < s.activations.size() && int(j) <= MaxRegistrations; ++j)
        for (std::size_t k = 0; k < s.activations[j].size() && int(k) < MaxActivations; ++k)
            place(image, activationAddress(int(j), int(k)), activationRecord(s.activations[j][k]));
    return image;
}
} // namespace fm
