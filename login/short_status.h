#pragma once
#include "link/register_client.h"
#include "toolkit/app_context.h"

#include <cstdint>
#include <optional>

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

// Asks the register for its short status in a connection of its own: nothing when the port did
// not open (said to no one: the login goes on without it), else what the register answered. Bytes
// of a short code-0 answer that did not arrive count as 0.
std::optional<RegisterResult<StatusBytes>> QueryShortStatus(AppContext &app);
