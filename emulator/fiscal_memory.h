#pragma once
#include "emulator/register_state.h"

#include <QByteArray>
#include <QDate>
#include <cstdint>
#include <optional>

// The fiscal memory as the read command 0x97 sees it: 64 K addresses of two bytes each,
// erased cells hold 0xFF. Every record ends in its CRC-16 (frameCrc), high byte first.
namespace fm
{
inline constexpr int ImageBytes = 0x10000 * 2;

inline constexpr std::uint16_t FactoryNumberAddress = 0xBF00;
inline constexpr int FactoryNumberBytes = 12;

inline constexpr int RegistrationBytes = 36;
inline constexpr int ActivationBytes = 16;
inline constexpr int DayTotalBytes = 32;
inline constexpr int MaxRegistrations = 5;
inline constexpr int MaxActivations = 20;
// Day totals fill the addresses below the factory number; record 0 is the memory's header.
inline constexpr int MaxDayTotals = FactoryNumberAddress / (DayTotalBytes / 2) - 1;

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

// Day in bits 0-4, month in bits 5-8, year minus 2000 in bits 9-15.
std::uint16_t packDate(const QDate &date);
// Years beyond 2063 do not fit an activation record, whose bit 15 is the archive flag.
std::optional<QDate> unpackDate(std::uint16_t word);

QByteArray registrationRecord(const Registration &r, int ordinal);
QByteArray activationRecord(const Activation &a);
QByteArray dayTotalRecord(const DayTotal &t, int closingNumber);
QByteArray headerRecord(const RegisterState &s);

// The whole image of a register in the given state.
QByteArray image(const RegisterState &s);
} // namespace fm
