#pragma once
#include "link/commands.h"
#include "link/judgement.h"
#include "link/operation.h"
#include "link/result_code.h"
#include "link/serial_port.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What came back from one exchange: exactly the bytes that arrived, never more.
class Answer
{
  public:
    Answer() = default;
    explicit Answer(QByteArray bytes) : bytes_(std::move(bytes)) {}

    int count() const { return static_cast<int>(bytes_.size()); }
    bool empty() const { return bytes_.isEmpty(); }
    bool has(int index) const { return index >= 0 && index < bytes_.size(); }
    // Byte `index`, or nothing when it did not arrive.
    std::optional<std::uint8_t> at(int index) const
    {
        if (!has(index))
            return std::nullopt;
        return static_cast<std::uint8_t>(bytes_.at(index));
    }
    // The result code; only for an answer that is not empty.
    ResultCode code() const { return static_cast<ResultCode>(bytes_.at(0)); }
    // Byte `index`, with 0 for a byte that did not arrive (where a short answer is read so).
    std::uint8_t byteOr0(int index) const { return at(index).value_or(0); }
    const QByteArray &bytes() const { return bytes_; }
    // The link's one judgement of it (DeviceLink::Exchange): nothing for a success.
    const std::optional<RegisterFailure> &failure() const { return failure_; }
    // Bytes of no answer asked came with it (before the request or after the answer), or an
    // answer of no fixed length was not whole: what it says may be another's. Only an answer
    // without them, checked by its reader, makes an unsure line sure.
    bool strayed() const { return strayed_; }

  private:
    friend class DeviceLink;
    QByteArray bytes_;
    std::optional<RegisterFailure> failure_;
    bool strayed_ = false;
};

// The serial link: one connection at a time, opened for each operation and closed at its end.
class DeviceLink
{
  public:
    static constexpr int ReadIntervalMs = 20;
    static constexpr int ReadTotalMs = 7000;
    static constexpr int MaxDrainReads = 50;

    explicit DeviceLink(std::unique_ptr<SerialPort> port);

    // The port name is read afresh by every OpenPort (the login window's port field).
    void setPortNameSource(std::function<QString()> source) { portName_ = std::move(source); }
    // The name the next OpenPort will open.
    QString portName() const { return portName_ ? portName_() : QString(); }
    // Told true when a connection opens and false when it closes (the wait cursor).
    void setActivityObserver(std::function<void(bool)> observer) { activity_ = std::move(observer); }

    // 0 when the port is open and configured, -1 when the open failed (portHandle is then 0).
    int OpenPort();
    // One command's exchange: takes what waits on the line (bytes of no answer asked), writes the
    // request, reads the command's answer, makes the pause the register needs after it (or, with
    // none, waits out the gap that ends an answer) watching for bytes that follow, and judges the
    // answer once, by what `expect` says of it: the operation's report takes that judgement. A
    // request of another length than its command sends is not sent (a fault of the console's).
    Answer Exchange(const QByteArray &request, const Command &command, const Expect &expect = {});
    // The same for a bare read of `readCount` bytes with no pause after it.
    Answer Exchange(const QByteArray &request, int readCount, const Expect &expect = {});
    void ClosePort();
    void Sleep(int ms);

    // 0 whenever no port is open.
    int portHandle() const { return handle_; }
    // Why the last OpenPort failed.
    OpenFailure lastOpenFailure() const { return lastFailure_; }
    QString lastOpenDetail() const { return port_->lastOpenDetail(); }
    SerialPort &port() { return *port_; }

    // Operations (OperationScope, Connection): told to the observer once each has ended.
    void setOperationObserver(std::function<void(const OperationReport &)> observer)
    {
        operationObserver_ = std::move(observer);
    }
    // Told just before an operation's irreversible request goes out; returns the id of the
    // record it made of it (kept on the operation's report), or why no record could be made.
    struct SendingRecord {
        QString id;
        QString refusal; // not empty: the request must not go out, and this says why
    };
    void setSendingObserver(std::function<SendingRecord(const OperationReport &)> observer)
    {
        sendingObserver_ = std::move(observer);
    }
    // The running operation's irreversible request goes out next (a registration, an activation,
    // an archive closing, the winter time, a clock set): a crash from here on leaves its record.
    // False when its record could not be made: the caller sends nothing and tells
    // sendingRefusal(); the operation ends as not sent.
    [[nodiscard]] bool announceSending();
    const QString &sendingRefusal() const { return sendingRefusal_; }
    // Asked before the port opens for the running operation: why its irreversible request could
    // not be recorded (the journal cannot be written), or empty when it may go ahead (or sends no
    // such request).
    void setSendingProbe(std::function<QString(const OperationReport &)> probe)
    {
        sendingProbe_ = std::move(probe);
    }
    // Whether the running operation may reach for the port. False when its record could not be
    // made: the port is left alone, sendingRefusal() says why, and the operation ends as not sent.
    [[nodiscard]] bool readyToSend();
    void beginOperation(OperationInfo info);
    // An operation is running (the window may answer between its exchanges).
    bool operationRunning() const { return !operations_.empty(); }
    void endOperation();
    // Reports now the running operations that have already failed (the last thing on the line
    // was a refusal, silence, a short answer or a port that did not open): a failure is kept
    // before the message that tells it is shown. Their end reports nothing more.
    void settleFailedOperations();
    // The running operation ends as this refusal, whatever the exchanges after it answer (the
    // login goes on after some refusals of its authorization, and its record keeps the code).
    void keepRefusal(const RegisterFailure &refusal);
    // The register's state, not a result code, stopped the running operation (a status the login
    // stops at): it ends refused, `why` said with it.
    void markRefused(const QString &why);
    // What the running operation's own judging found, beyond the line's answers.
    void markShortAnswer();
    void markCancelled();
    // The operation ends by an error of the console's own (an exception leaves it).
    void markNotSent();
    // Adds to the running operation's report what it could not do while it went on.
    void addNote(const QString &note);
    // The setting answered 0, but a read of what it set does not show it (on an unsure line);
    // `what` says what the read found.
    void markUnconfirmed(const QString &what);

    // After a request that got no answer, or less of one than it has, the line is unsure: the
    // rest may still come, and be taken for the answer to the next request. While it is unsure,
    // every exchange first waits for the line to be quiet for the end-of-answer gap and drops
    // what came, and a code-0 answer is credited only where the caller checks it. Only an answer
    // the caller has checked (a record whose checksum holds, a clock that makes a date) makes
    // the line sure again.
    bool lineUnsure() const { return lineUnsure_; }
    void markLineSure() { lineUnsure_ = false; }

  private:
    static constexpr int UncheckedLength = -1;
    struct RunningOperation {
        OperationReport report;
        qint64 portMs = 0; // the port held for it, in closed connections
        bool reachedPort = false;
        bool openFailedLast = false;
        bool shortAnswer = false;
        bool cancelled = false;
        bool notSent = false;
        bool unconfirmed = false;
        bool reported = false;
        bool exchanged = false;
        std::optional<RegisterFailure> lastFailure; // the last exchange's judgement
        std::optional<RegisterFailure> keptRefusal; // decides over the exchanges after it
        bool refusedByState = false;
    };
    // Fills in the outcome and tells the observer.
    void report(RunningOperation &op);
    static void addNoteTo(OperationReport &report, const QString &note);
    std::unique_ptr<SerialPort> port_;
    std::function<QString()> portName_;
    std::function<void(bool)> activity_;
    int handle_ = 0;
    int nextHandle_ = 1;
    QElapsedTimer portHeld_; // since the port's last open
    bool lineUnsure_ = false;
    OpenFailure lastFailure_ = OpenFailure::None;
    std::function<void(const OperationReport &)> operationObserver_;
    std::function<SendingRecord(const OperationReport &)> sendingObserver_;
    std::function<QString(const OperationReport &)> sendingProbe_;
    QString sendingRefusal_;
    std::vector<RunningOperation> operations_; // innermost last
};

// Holds one connection: opens the port and closes it on every way out, exceptions included.
// Given an operation, it holds that operation too (see OperationScope).
class Connection
{
  public:
    explicit Connection(DeviceLink &link) : link_(link), opened_(link.OpenPort() == 0) {}
    Connection(DeviceLink &link, OperationInfo operation)
        : link_(link), ownsOperation_((link.beginOperation(std::move(operation)), true)),
          opened_(link.OpenPort() == 0)
    {
    }
    ~Connection()
    {
        if (opened_ && link_.portHandle() != 0)
            link_.ClosePort();
        if (ownsOperation_) {
            if (std::uncaught_exceptions() > exceptions_)
                link_.markNotSent();
            link_.endOperation();
        }
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool opened() const { return opened_; }
    // Closes now (where an operation must close before it shows a message or goes on).
    void close()
    {
        if (opened_ && link_.portHandle() != 0)
            link_.ClosePort();
        opened_ = false;
    }

    // The answer came, but without all the operation needs (the line dropped bytes).
    void markShortAnswer() { link_.markShortAnswer(); }

  private:
    DeviceLink &link_;
    bool ownsOperation_ = false;
    bool opened_;
    int exceptions_ = std::uncaught_exceptions();
};
