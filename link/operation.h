#pragma once
#include "link/serial_port.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QString>

class DeviceLink;

// How an operation on the register ended.
// NotSent: ended by the console itself before its request went out (an input that does not
// convert, a character the register cannot take).
// Unconfirmed: a setting answered 0 on a line where an earlier answer may still have been on its
// way, and a read of what it set did not show it done.
enum class Outcome { Success, Refused, NoAnswer, ShortAnswer, PortFailure, Cancelled, NotSent, Unconfirmed };

// What an operation is, for the code that records it: its words may change, its kind does not.
enum class OperationKind {
    Other,
    Login,
    StateRead,          // the clock and the register's state (the reads at show and «Обновить»)
    ClockRead,
    DayTotals,          // the walk over the day closings
    FiscalReport,
    EklzReport,
    StopPrinting,
    PasswordSubmission, // the inspector's password alone
    Registration,       // fiscalization or re-registration
    Activation,         // a new EKLZ
    ArchiveClosing,
    WinterTime,
    ClockSet,
    RegisterSwitched,   // another register answered on the port (nothing sent)
    SessionEnded,       // «Сменить ФР» (nothing sent)
};

// One operation as the inspector knows it, in words. Never a password among the parameters.
struct OperationInfo {
    OperationKind kind = OperationKind::Other;
    QString name;                              // «фискальный отчёт»
    QList<QPair<QString, QString>> parameters; // («вид», «полный по датам»)
    QString successText;                       // what the console says when it succeeded
    // Its request cannot be undone: the port is used only while the journal can take its record.
    bool irreversible = false;
};

// What an operation did on the line, reported once when it ends.
struct OperationReport {
    OperationInfo info;
    Outcome outcome = Outcome::Success;
    int code = -1;   // the refusal code
    int detail = -1; // byte 1 of the refusing answer, where it came
    OpenFailure openFailure = OpenFailure::None;
    QString openDetail; // what the system named beside it (the lock file)
    QString note;       // what a successful operation could not do (a read the register refused)
    QString sentId;     // the record of its irreversible request, made before it went out
    QString portName;
    QDateTime started;
    qint64 durationMs = 0; // the port held for it: the register's work, not a question left open
};

// Holds one operation: the connections opened while it lives are its own, and when it ends the
// link reports it (when it reached for the port, or the inspector cancelled it). Operations
// that hold one connection get theirs from the Connection; those of several connections (the
// login, the state read and its restarts) hold one of these around them.
class OperationScope
{
  public:
    OperationScope(DeviceLink &link, OperationInfo info);
    ~OperationScope();
    OperationScope(const OperationScope &) = delete;
    OperationScope &operator=(const OperationScope &) = delete;

  private:
    DeviceLink &link_;
    int exceptions_;
};
