#pragma once
#include "link/commands.h"
#include "link/result_code.h"

#include <QByteArray>
#include <cstdint>

// Frame and answer lengths of the command index, as the register sees them, and the result
// codes of the register's own making that the console does not tell apart.
namespace frames
{
inline constexpr int LengthUnknown = cmd::LengthUnknown; // the bytes so far fit no command of the index
inline constexpr int NeedMoreBytes = cmd::NeedMoreBytes; // the length depends on a byte still to come

// The length of the frame that starts with `prefix` (at least one byte).
int requestLength(const QByteArray &prefix);
// Bytes of the answer to a command: its fixed count, or 0 for an answer of no fixed length
// (ended by the line's gap).
int answerLength(std::uint8_t command);
// A refusal: the code and a reason byte, padded with zeros to the command's fixed answer length
// so that the console's read ends on the count and not on its gap.
QByteArray refusal(std::uint8_t command, ResultCode code, std::uint8_t reason = 0);
} // namespace frames

namespace erc
{
inline constexpr ResultCode NotNow = rc::NotNow;
inline constexpr ResultCode BadChecksum = rc::BadChecksum;
inline constexpr ResultCode UnknownCommand = rc::UnknownCommand;
inline constexpr ResultCode MemoryFull = rc::MemoryFull;
// Reasons that follow 0x88 (rc::ClockRefused).
inline constexpr std::uint8_t ClockBack = rc::ClockBack;
inline constexpr std::uint8_t BeforeLastRecord = rc::WithinOneHour; // 0x26: the fiscal-memory record rule
} // namespace erc
