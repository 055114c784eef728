#pragma once
#include "link/device_link.h"

#include <cstdint>

// Why the register is blocked: byte 3 of the short status in bits 0 to 7, byte 4 in bits 8 to 15.
namespace lock
{
inline constexpr std::uint16_t EklzError = 0x0001;
inline constexpr std::uint16_t WrongInspectorPassword = 0x0008;
inline constexpr std::uint16_t DayClosingNeeded = 0x0010;
inline constexpr std::uint16_t WrongDate = 0x0020;
inline constexpr std::uint16_t FlashError = 0x0200;
inline constexpr std::uint16_t RegisterOverflow = 0x0800;
inline constexpr std::uint16_t EklzNotActivated = 0x1000;
inline constexpr std::uint16_t TimerError = 0x4000;
} // namespace lock

// The register's short status; all 0 unless the query was answered with result 0.
struct ShortStatus {
    std::uint8_t firstStatusByte = 0;
    std::uint8_t secondStatusByte = 0;
    std::uint16_t lockFlags = 0;
};

namespace shortstatus
{
// Result codes of the query's own making.
inline constexpr ResultCode CannotOpen = 201;
inline constexpr ResultCode NoAnswer = 250;
} // namespace shortstatus

// Asks the register for its short status in a connection of its own. Returns 0, the register's
// result code, or shortstatus::CannotOpen / NoAnswer. Bytes of a short answer that did not
// arrive count as 0.
ResultCode QueryShortStatus(DeviceLink &link, ShortStatus &status);
