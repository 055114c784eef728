#pragma once
#include "link/register_client.h"
#include "link/result_code.h"
#include "link/serial_port.h"

#include <QString>
#include <optional>

// A message that shows a refusal code, with the code's meaning on a line of its own after it
// where the meaning is known.
QString Explained(const QString &message, ResultCode code, std::optional<std::uint8_t> detail = std::nullopt);

// Why the port did not open, in a sentence naming the port; empty only when nothing failed.
// `detail` is what the system named beside the failure (the lock file that holds the port, the
// system's words for an error of another kind).
QString PortFailureCause(OpenFailure failure, const QString &portName, const QString &detail = QString());

// How an operation words a refusal: its own text, then the code; byte 1 in brackets where the
// operation shows it; the code's meaning on a line of its own unless the operation says what to
// do in a message of its own.
struct RefusalWords {
    QString text;                  // «Ошибка установки даты »
    bool detailInBrackets = false; // «… 136 (37)», where byte 1 came
    bool meaning = true;
};

// The one catalogue of failure messages: no answer and a short answer have their texts, a busy
// register its own, a refusal the operation's words with its code (and meaning).
QString FailureMessage(const RegisterFailure &failure, const RefusalWords &refusal);

// A port that did not open: the operation's text, then the cause on a line of its own.
QString PortNotOpenedMessage(OpenFailure failure, const QString &portName, const QString &detail);
