#pragma once
#include "link/result_code.h"
#include "link/serial_port.h"

#include <QString>
#include <optional>

// What a refusal code means, in words, and what the inspector can do about it; nothing for a
// code whose meaning is not known. `detail` is byte 1 of the answer where the register sends
// one (the reason of 0x88, the field of 0xA6).
std::optional<QString> ResultCodeMeaning(ResultCode code, std::optional<std::uint8_t> detail = std::nullopt);

// A message that shows a refusal code, with the code's meaning on a line of its own after it
// where the meaning is known.
QString Explained(const QString &message, ResultCode code, std::optional<std::uint8_t> detail = std::nullopt);

// Why the port did not open, in a sentence naming the port; empty only when nothing failed.
// `detail` is what the system named beside the failure (the lock file that holds the port, the
// system's words for an error of another kind).
QString PortFailureCause(OpenFailure failure, const QString &portName, const QString &detail = QString());
