#pragma once
#include <cstdint>

// Byte 0 of every answer; 0 is success.
using ResultCode = std::uint8_t;

namespace rc
{
inline constexpr ResultCode Ok = 0x00;
inline constexpr ResultCode DayClosingNeeded = 0x81;
inline constexpr ResultCode PrinterError1 = 0x84;
inline constexpr ResultCode PrinterError2 = 0x85;
inline constexpr ResultCode WrongPassword = 0x87; // authorization or administrator password
inline constexpr ResultCode ClockRefused = 0x88;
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
// Winter-time refusal detail: less than an hour since the last fiscal-memory record.
inline constexpr std::uint8_t WithinOneHour = 0x26;
} // namespace rc
