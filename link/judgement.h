#pragma once
#include "link/result_code.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// How a code-0 answer that came while the line was unsure is taken: the tail of an earlier
// answer may have been read as it.
enum class OnUnsureLine {
    NotCredited,     // said and journalled as not confirmed, never as done
    CheckedByCaller, // the caller checks what came: a record's checksum, a clock's date, a setting
                     // read back, the login's answers by the main window's reads that follow
};

// What the console expects of one answer.
struct Expect {
    static constexpr int AllAsked = -1;
    int minimum = AllAsked; // bytes without which a code-0 answer is short
    OnUnsureLine onUnsureLine = OnUnsureLine::NotCredited;
};

// Why a command did not give what was asked.
struct RegisterFailure {
    enum Kind {
        NoAnswer,    // nothing came before the time-out
        ShortAnswer, // result 0, but without all the bytes the answer has
        Refused,     // a result code other than 0
        Busy,        // the register is printing (0xA3)
        Unconfirmed, // result 0 on an unsure line, and nothing the caller can check
    } kind;
    ResultCode code = rc::Ok;           // the refusal's code (Refused, Busy)
    std::optional<std::uint8_t> detail; // byte 1 of the refusal, where it came
    QByteArray came;                    // what came (Unconfirmed: said with it)

    // The register said no, busy or otherwise.
    bool refused() const { return kind == Refused || kind == Busy; }
};

// The one judgement of an answer, made where it is read: nothing for a success. `asked` is the
// count the read asked for (cmd::AnyLength for an answer of no fixed length).
std::optional<RegisterFailure> JudgeAnswer(const QByteArray &bytes, int asked, const Expect &expect,
                                           bool lineWasUnsure);

// After this answer the line is unsure: nothing came, or less than an answer of fixed length has,
// so the rest may still come and be read as the next request's answer.
bool LeavesLineUnsure(const QByteArray &bytes, int asked);

// What an answer not credited says: «не подтверждено: ответ получен после потери связи» and what came.
QString LateAnswerNote(const QByteArray &came);
