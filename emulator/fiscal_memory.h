#pragma once
#include "emulator/register_state.h"
#include "link/fiscal_memory_map.h"

#include <QByteArray>
#include <QDate>
#include <cstdint>
#include <optional>

// The emulator's fiscal memory: records and the whole image, laid out by link/fiscal_memory_map.h.
namespace fm
{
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
