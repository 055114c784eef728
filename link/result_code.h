#pragma once
#include <QString>
#include <cstdint>
#include <optional>

// Byte 0 of every answer; 0 is success.
using ResultCode = std::uint8_t;

namespace rc
{
inline constexpr ResultCode Ok = 0x00;
inline constexpr ResultCode DayClosingNeeded = 0x81;
inline constexpr ResultCode NotNow = 0x82;         // not in the register's present state
inline constexpr ResultCode BadChecksum = 0x83;    // the request reached it garbled
inline constexpr ResultCode UnknownCommand = 0x86; // byte 1: the command byte
inline constexpr ResultCode PrinterError1 = 0x84;
inline constexpr ResultCode PrinterError2 = 0x85;
inline constexpr ResultCode WrongPassword = 0x87; // authorization or administrator password
inline constexpr ResultCode ClockRefused = 0x88;
inline constexpr ResultCode MemoryFull = 0x8A; // no free record in the fiscal-memory area
inline constexpr ResultCode StorageFault1 = 0x8D;
inline constexpr ResultCode TimerError1 = 0x8E;
inline constexpr ResultCode WrongInspectorPassword = 0x91;
inline constexpr ResultCode TimerError2 = 0x96;
inline constexpr ResultCode TimerError3 = 0x97;
inline constexpr ResultCode StorageFault2 = 0x98;
inline constexpr ResultCode Busy = 0xA3;
inline constexpr ResultCode NotFiscal = 0xA4;
inline constexpr ResultCode BadParameters = 0xA6;
inline constexpr ResultCode TimerError4 = 0xAB;
inline constexpr ResultCode TimerError5 = 0xAC;
// Clock refusal details (byte 1 after 0x88): the clock would go back; less than an hour since the
// last fiscal-memory record.
inline constexpr std::uint8_t ClockBack = 0x25;
inline constexpr std::uint8_t WithinOneHour = 0x26;
} // namespace rc

// The one catalogue of what the register's result codes mean, used by the login and every
// operation.
// What a refusal code means, in words, and what the inspector can do about it; nothing for a
// code whose meaning is not known. `detail` is byte 1 of the answer where the register sends
// one (the reason of 0x88, the field of 0xA6).
std::optional<QString> ResultCodeMeaning(ResultCode code, std::optional<std::uint8_t> detail = std::nullopt);
// The codes that stop the login (to its authorization or its state check), with the login's own
// words for them; nothing for a code the login goes on after.
std::optional<QString> LoginStopMessage(ResultCode code);
