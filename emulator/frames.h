#pragma once
#include "link/result_code.h"

#include <QByteArray>
#include <cstdint>

// Frame and answer lengths of the command index, as the register sees them, and the result
// codes of the register's own making that the console does not tell apart.
namespace frames
{
inline constexpr int LengthUnknown = -1; // the bytes so far fit no command of the index
inline constexpr int NeedMoreBytes = 0;  // the length depends on a byte still to come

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
inline constexpr ResultCode NotNow = 0x82;         // not in the register's present state
inline constexpr ResultCode BadChecksum = 0x83;    // the request's checksum is wrong
inline constexpr ResultCode UnknownCommand = 0x86; // reason byte: the command byte
inline constexpr ResultCode MemoryFull = 0x8A;     // no free record in the fiscal-memory area
// Reasons that follow 0x88 (rc::ClockRefused).
inline constexpr std::uint8_t ClockBack = 0x25;
inline constexpr std::uint8_t BeforeLastRecord = rc::WithinOneHour; // 0x26: the fiscal-memory record rule
} // namespace erc
