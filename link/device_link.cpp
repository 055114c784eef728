#include "link/device_link.h"

#include <QStringList>

DeviceLink::DeviceLink(std::unique_ptr<SerialPort> port) : port_(std::move(port))
{
}

int DeviceLink::OpenPort()
{
    if (handle_ != 0)
        ClosePort();
    const QString name = portName();
    lastFailure_ = port_->open(name);
    if (!operations_.empty()) {
        RunningOperation &op = operations_.back();
        op.reachedPort = true;
        op.report.portName = name;
        op.openFailedLast = lastFailure_ != OpenFailure::None;
        if (op.openFailedLast) {
            op.report.openFailure = lastFailure_;
            op.report.openDetail = port_->lastOpenDetail();
            op.exchanged = false;
            op.lastFailure.reset();
        }
    }
    if (lastFailure_ != OpenFailure::None) {
        handle_ = 0;
        return -1;
    }
    handle_ = nextHandle_++;
    if (nextHandle_ <= 0)
        nextHandle_ = 1;
    port_->configure();
    portHeld_.start();
    if (activity_)
        activity_(true);
    return 0;
}

Answer DeviceLink::Exchange(const QByteArray &request, int readCount, const Expect &expect)
{
    // A bare read: no command of the index to check the request's length by.
    return Exchange(request, Command{request.isEmpty() ? std::uint8_t(0) : std::uint8_t(request.at(0)),
                                     UncheckedLength, readCount, 0},
                    expect);
}

Answer DeviceLink::Exchange(const QByteArray &request, const Command &command, const Expect &expect)
{
    if (handle_ == 0)
        return Answer();
    if (command.sent != UncheckedLength) {
        // An EKLZ report's length depends on its sub-command.
        const int sends = command.sent > 0 ? command.sent : cmd::RequestLength(request);
        if (request.size() != sends || static_cast<std::uint8_t>(request.at(0)) != command.code) {
            // A frame the register would misread: the console's own fault, never put on the line.
            qWarning("request %s is not a whole %02X frame", request.toHex(' ').constData(), command.code);
            markNotSent();
            return Answer();
        }
    }
    const bool wasUnsure = lineUnsure_;
    // Bytes waiting now belong to no answer of this request: a late answer still on its way
    // (drained while the line is unsure; bounded, for a line that never stops talking), or a
    // byte put on the line by something else.
    QByteArray before;
    if (lineUnsure_) {
        for (int i = 0; i < MaxDrainReads; ++i) {
            const QByteArray late = port_->read(cmd::AnyLength, ReadIntervalMs, ReadIntervalMs);
            if (late.isEmpty())
                break;
            before += late;
        }
    }
    before += port_->takeWaiting();
    port_->purgeInput();
    port_->write(request);
    Answer answer(port_->read(command.read, ReadIntervalMs, ReadTotalMs));
    // What follows the answer's last byte is no part of it: watched through the pause the
    // register needs after it, or through the gap that ends an answer where there is no pause
    // (an answer of no fixed length, and one cut short, already ended on that gap).
    QByteArray after;
    if (command.pauseMs > 0) {
        port_->sleep(command.pauseMs);
        after = port_->takeWaiting();
    } else if (command.read != cmd::AnyLength && answer.count() == command.read) {
        after = port_->watch(ReadIntervalMs);
    }
    // An answer cut short leaves the line unsure as before; one of no fixed length that is not
    // whole may hold another's bytes.
    const bool leavesUnsure = LeavesLineUnsure(answer.bytes(), command.read, expect);
    const bool notWhole = command.read == cmd::AnyLength && !answer.empty() && leavesUnsure;
    answer.strayed_ = !before.isEmpty() || !after.isEmpty() || notWhole;
    answer.failure_ = JudgeAnswer(answer.bytes(), command.read, expect, wasUnsure || answer.strayed_);
    if (leavesUnsure || answer.strayed_)
        lineUnsure_ = true;
    if (!before.isEmpty() || !after.isEmpty())
        addNote(StrayBytesNote(before, after));
    if (!operations_.empty()) {
        RunningOperation &op = operations_.back();
        op.exchanged = true;
        op.lastFailure = answer.failure_;
        op.openFailedLast = false;
    }
    return answer;
}

void DeviceLink::ClosePort()
{
    if (handle_ == 0)
        return;
    port_->close();
    handle_ = 0;
    const qint64 held = portHeld_.elapsed();
    for (RunningOperation &op : operations_)
        op.portMs += held;
    if (activity_)
        activity_(false);
}

void DeviceLink::Sleep(int ms)
{
    port_->sleep(ms);
}

void DeviceLink::beginOperation(OperationInfo info)
{
    RunningOperation op;
    op.report.info = std::move(info);
    op.report.started = QDateTime::currentDateTime();
    operations_.push_back(std::move(op));
}

bool DeviceLink::announceSending()
{
    sendingRefusal_.clear();
    if (operations_.empty() || !sendingObserver_)
        return true;
    OperationReport &r = operations_.back().report;
    if (r.portName.isEmpty())
        r.portName = portName();
    SendingRecord record = sendingObserver_(r);
    if (!record.refusal.isEmpty()) {
        sendingRefusal_ = record.refusal;
        markNotSent();
        addNote(record.refusal);
        return false;
    }
    r.sentId = record.id;
    return true;
}

bool DeviceLink::readyToSend()
{
    sendingRefusal_.clear();
    if (operations_.empty() || !sendingProbe_)
        return true;
    RunningOperation &op = operations_.back();
    const QString refusal = sendingProbe_(op.report);
    if (refusal.isEmpty())
        return true;
    sendingRefusal_ = refusal;
    op.reachedPort = true; // held back at the port: an operation the journal still keeps
    markNotSent();
    addNote(refusal);
    return false;
}

void DeviceLink::endOperation()
{
    if (operations_.empty())
        return;
    RunningOperation op = std::move(operations_.back());
    operations_.pop_back();
    // An operation that never reached for the port (nothing to send, a check refused it) is
    // no operation on the register.
    if (op.reported || (!op.reachedPort && !op.cancelled))
        return;
    report(op);
}

void DeviceLink::settleFailedOperations()
{
    for (RunningOperation &op : operations_) {
        const bool failed = op.openFailedLast || op.shortAnswer || op.unconfirmed || op.lastFailure ||
                            op.keptRefusal || op.refusedByState;
        if (op.reachedPort && failed && !op.reported)
            report(op);
    }
}

void DeviceLink::report(RunningOperation &op)
{
    op.reported = true;
    if (!operationObserver_)
        return;
    OperationReport &r = op.report;
    if (r.portName.isEmpty())
        r.portName = portName();
    // The register's work: the time the port was held, not a question the inspector left open.
    r.durationMs = op.portMs + (handle_ != 0 ? portHeld_.elapsed() : 0);
    // The last thing that happened on the line decides: an operation goes on only while the
    // register says yes.
    if (op.cancelled) {
        r.outcome = Outcome::Cancelled;
    } else if (op.notSent) {
        r.outcome = Outcome::NotSent;
    } else if (op.unconfirmed) {
        r.outcome = Outcome::Unconfirmed;
    } else if (op.keptRefusal) {
        r.outcome = Outcome::Refused;
        r.code = op.keptRefusal->code;
        r.detail = op.keptRefusal->detail ? int(*op.keptRefusal->detail) : -1;
    } else if (op.refusedByState) {
        r.outcome = Outcome::Refused;
    } else if (op.openFailedLast) {
        r.outcome = Outcome::PortFailure;
    } else if (const std::optional<RegisterFailure> &f = op.lastFailure;
               op.shortAnswer && (!f || f->kind != Outcome::NoAnswer)) {
        r.outcome = Outcome::ShortAnswer;
    } else if (f) {
        // The last exchange's judgement, in the same words.
        r.outcome = f->kind;
        if (f->refused()) {
            r.code = f->code;
            r.detail = f->detail ? int(*f->detail) : -1;
        } else if (f->kind == Outcome::Unconfirmed) {
            addNoteTo(r, LateAnswerNote(f->came));
        }
    }
    operationObserver_(r);
}

void DeviceLink::keepRefusal(const RegisterFailure &refusal)
{
    if (!operations_.empty() && !operations_.back().keptRefusal)
        operations_.back().keptRefusal = refusal;
}

void DeviceLink::markRefused(const QString &why)
{
    if (operations_.empty())
        return;
    operations_.back().refusedByState = true;
    addNote(why);
}

void DeviceLink::markShortAnswer()
{
    if (!operations_.empty())
        operations_.back().shortAnswer = true;
}

void DeviceLink::markNotSent()
{
    if (!operations_.empty())
        operations_.back().notSent = true;
}

void DeviceLink::addNote(const QString &note)
{
    if (!operations_.empty())
        addNoteTo(operations_.back().report, note);
}

void DeviceLink::addNoteTo(OperationReport &report, const QString &note)
{
    QString &notes = report.note;
    notes += (notes.isEmpty() ? QString() : QStringLiteral("; ")) + note;
}

void DeviceLink::markUnconfirmed(const QString &what)
{
    if (operations_.empty())
        return;
    operations_.back().unconfirmed = true;
    addNote(what);
}

void DeviceLink::markCancelled()
{
    if (!operations_.empty())
        operations_.back().cancelled = true;
}

OperationScope::OperationScope(DeviceLink &link, OperationInfo info)
    : link_(link), exceptions_(std::uncaught_exceptions())
{
    link_.beginOperation(std::move(info));
}

OperationScope::~OperationScope()
{
    if (std::uncaught_exceptions() > exceptions_)
        link_.markNotSent();
    link_.endOperation();
}

std::optional<RegisterFailure> JudgeAnswer(const QByteArray &bytes, int asked, const Expect &expect,
                                           bool lineWasUnsure)
{
    if (bytes.isEmpty())
        return RegisterFailure{Outcome::NoAnswer, rc::Ok, std::nullopt, {}};
    const auto code = static_cast<ResultCode>(bytes.at(0));
    const std::optional<std::uint8_t> detail =
        bytes.size() > 1 ? std::optional(static_cast<std::uint8_t>(bytes.at(1))) : std::nullopt;
    if (code != rc::Ok)
        return RegisterFailure{Outcome::Refused, code,
                               detail, bytes};
    const int minimum = expect.minimum != Expect::AllAsked ? expect.minimum
                        : asked == cmd::AnyLength          ? 1
                                                           : asked;
    if (bytes.size() < minimum)
        return RegisterFailure{Outcome::ShortAnswer, rc::Ok, std::nullopt, bytes};
    if (lineWasUnsure && expect.onUnsureLine == OnUnsureLine::NotCredited)
        return RegisterFailure{Outcome::Unconfirmed, rc::Ok, std::nullopt, bytes};
    return std::nullopt;
}

bool LeavesLineUnsure(const QByteArray &bytes, int asked, const Expect &expect)
{
    if (bytes.isEmpty())
        return true;
    if (asked != cmd::AnyLength)
        return bytes.size() < asked;
    // A refusal is no success whatever follows its code; a code-0 answer must be whole.
    if (static_cast<ResultCode>(bytes.at(0)) != rc::Ok)
        return false;
    if (expect.whole)
        return !expect.whole(bytes);
    return expect.minimum != Expect::AllAsked && bytes.size() != expect.minimum;
}

QString StrayBytesNote(const QByteArray &before, const QByteArray &after)
{
    QStringList parts;
    if (!before.isEmpty())
        parts << QStringLiteral("на линии до запроса: %1").arg(QString::fromLatin1(before.toHex(' ').toUpper()));
    if (!after.isEmpty())
        parts << QStringLiteral("после ответа: %1").arg(QString::fromLatin1(after.toHex(' ').toUpper()));
    return QStringLiteral("посторонние байты (") + parts.join(QStringLiteral("; ")) + u')';
}

QString LateAnswerNote(const QByteArray &came)
{
    return QStringLiteral("не подтверждено: ответ получен после потери связи (пришло: %1)")
        .arg(QString::fromLatin1(came.toHex(' ').toUpper()));
}
