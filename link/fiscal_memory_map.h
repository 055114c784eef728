#pragma once
#include <QDate>
#include <cstdint>
#include <optional>

// The fiscal memory as the read commands see it: 64 K addresses of two bytes each, erased cells
// hold 0xFF, every record ends in its CRC-16 (frameCrc), high byte first. One map for the console
// that reads it and the emulator that keeps it.
namespace fm
{
inline constexpr int ImageBytes = 0x10000 * 2;
inline constexpr int LastAddress = 0xFFFF;
inline constexpr std::uint8_t EmptyRecordMark = 0xFF;

inline constexpr std::uint16_t FactoryNumberAddress = 0xBF00;
inline constexpr int FactoryNumberBytes = 12;
// Working memory (read with 0xE7): two bytes, both zero while the shift is closed.
inline constexpr std::uint16_t ShiftFlagAddress = 0x1030;
inline constexpr int ShiftFlagBytes = 2;

inline constexpr int RegistrationBytes = 36;
inline constexpr int ActivationBytes = 16;
inline constexpr int DayTotalBytes = 32;
inline constexpr int MaxRegistrations = 5;
inline constexpr int MaxActivations = 20;
// Day totals fill the addresses below the factory number; record 0 is the memory's header.
inline constexpr int MaxDayTotals = FactoryNumberAddress / (DayTotalBytes / 2) - 1;

// Registration record: ordinal, last closing, date word at 7, number at 9, INN at 21.
namespace registration
{
inline constexpr int DateAt = 7;
inline constexpr int NumberAt = 9;
inline constexpr int NumberWidth = 12;
inline constexpr int InnAt = 21;
inline constexpr int InnWidth = 12;
} // namespace registration
// Activation record: EKLZ number at 0, last closing at 10, date word at 12 (bit 15: archive closed).
namespace activation
{
inline constexpr int NumberAt = 0;
inline constexpr int NumberWidth = 10;
inline constexpr int LastClosingAt = 10;
inline constexpr int DateAt = 12;
inline constexpr std::uint16_t ArchiveClosedBit = 0x8000;
} // namespace activation
// Day-total record: its date word at 3.
namespace daytotal
{
inline constexpr int DateAt = 3;
} // namespace daytotal

// The byte offset of a register address.
constexpr int offsetOf(std::uint16_t address)
{
    return address * 2;
}
constexpr std::uint16_t registrationAddress(int j)
{
    return static_cast<std::uint16_t>(0xC000 + j * 0x100);
}
// Activation k after the j-th registration (j = 0: before the first).
constexpr std::uint16_t activationAddress(int j, int k)
{
    return static_cast<std::uint16_t>(j == 0 ? 0xBF18 + k * 8 : 0xC018 + (j - 1) * 0x100 + k * 8);
}
constexpr std::uint16_t dayTotalAddress(int n)
{
    return static_cast<std::uint16_t>(n * 16);
}

// A packed date word: day in bits 0-4, month in bits 5-8, year minus 2000 in bits 9-15.
constexpr int dayOf(std::uint16_t packed)
{
    return packed & 0x1F;
}
constexpr int monthOf(std::uint16_t packed)
{
    return (packed >> 5) & 0x0F;
}
constexpr int yearOf(std::uint16_t packed)
{
    return (packed >> 9) & 0x7F;
}
// An activation's date word: bit 15 is the archive flag, so its year has bits 9 to 14.
constexpr int activationYearOf(std::uint16_t packed)
{
    return (packed >> 9) & 0x3F;
}
} // namespace fm
