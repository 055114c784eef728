#pragma once
#include "link/operation.h"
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
    // For an answer of no fixed length: whether a code-0 answer is whole as the register gives
    // it. None: whole at `minimum` bytes exactly (a record read), or at any count when no minimum
    // is set. A code-0 answer that is not whole (cut by a pause, or with a byte of another's)
    // leaves the line unsure.
    bool (*whole)(const QByteArray &answer) = nullptr;
};

// Why a command did not give what was asked, in the words an operation ends in:
//   NoAnswer     nothing came before the time-out;
//   ShortAnswer  result 0, but without all the bytes the answer has;
//   Refused      a result code other than 0 (0xA3: the register is printing);
//   Unconfirmed  result 0 on an unsure line, and nothing the caller can check.
struct RegisterFailure {
    Outcome kind;
    ResultCode code = rc::Ok;           // the refusal's code (Refused)
    std::optional<std::uint8_t> detail; // byte 1 of the refusal, where it came
    QByteArray came;                    // what came (Unconfirmed: said with it)

    // The register said no, busy or otherwise.
    bool refused() const { return kind == Outcome::Refused; }
    // The register is printing and takes nothing else.
    bool busy() const { return refused() && code == rc::Busy; }
};

// The one judgement of an answer, made where it is read: nothing for a success. `asked` is the
// count the read asked for (cmd::AnyLength for an answer of no fixed length).
std::optional<RegisterFailure> JudgeAnswer(const QByteArray &bytes, int asked, const Expect &expect,
                                           bool lineWasUnsure);

// After this answer the line is unsure: nothing came, less than an answer of fixed length has,
// or a code-0 answer of no fixed length is not whole, so the rest (or another's answer) may
// still come and be read as the next request's answer.
bool LeavesLineUnsure(const QByteArray &bytes, int asked, const Expect &expect = {});

// What came on the line outside the answer asked: before the request went, or after the
// answer's last byte (within the gap that ends an answer, or in the pause after it).
QString StrayBytesNote(const QByteArray &before, const QByteArray &after);

// What an answer not credited says: «не подтверждено: ответ получен после потери связи» and what came.
QString LateAnswerNote(const QByteArray &came);
