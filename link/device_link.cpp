#include "link/device_link.h"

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
    if (activity_)
        activity_(true);
    return 0;
}

Answer DeviceLink::Exchange(const QByteArray &request, int readCount, const Expect &expect)
{
    if (handle_ == 0)
        return Answer();
    if (lineUnsure_) {
        // A late answer still on its way must not be read as this request's; bounded, for a
        // line that never stops talking.
        for (int i = 0;
             i < MaxDrainReads && !port_->read(cmd::AnyLength, ReadIntervalMs, ReadIntervalMs).isEmpty();
             ++i) {
        }
    }
    port_->purgeInput();
    port_->write(request);
    Answer answer(port_->read(readCount, ReadIntervalMs, ReadTotalMs));
    answer.failure_ = JudgeAnswer(answer.bytes(), readCount, expect, lineUnsure_);
    if (LeavesLineUnsure(answer.bytes(), readCount))
        lineUnsure_ = true;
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
    op.timer.start();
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
        const bool failed = op.openFailedLast || op.shortAnswer || op.unconfirmed || op.lastFailure;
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
    r.durationMs = op.timer.elapsed();
    // The last thing that happened on the line decides: an operation goes on only while the
    // register says yes.
    if (op.cancelled) {
        r.outcome = Outcome::Cancelled;
    } else if (op.notSent) {
        r.outcome = Outcome::NotSent;
    } else if (op.unconfirmed) {
        r.outcome = Outcome::Unconfirmed;
    } else if (op.openFailedLast) {
        r.outcome = Outcome::PortFailure;
    } else if (const std::optional<RegisterFailure> &f = op.lastFailure;
               f && f->kind == RegisterFailure::NoAnswer) {
        r.outcome = Outcome::NoAnswer;
    } else if (op.shortAnswer || (f && f->kind == RegisterFailure::ShortAnswer)) {
        r.outcome = Outcome::ShortAnswer;
    } else if (f && f->refused()) {
        r.outcome = Outcome::Refused;
        r.code = f->code;
        r.detail = f->detail ? int(*f->detail) : -1;
    } else if (f && f->kind == RegisterFailure::Unconfirmed) {
        r.outcome = Outcome::Unconfirmed;
        addNoteTo(r, LateAnswerNote(f->came));
    }
    operationObserver_(r);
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
        return RegisterFailure{RegisterFailure::NoAnswer, rc::Ok, std::nullopt, {}};
    const auto code = static_cast<ResultCode>(bytes.at(0));
    const std::optional<std::uint8_t> detail =
        bytes.size() > 1 ? std::optional(static_cast<std::uint8_t>(bytes.at(1))) : std::nullopt;
    if (code != rc::Ok)
        return RegisterFailure{code == rc::Busy ? RegisterFailure::Busy : RegisterFailure::Refused, code,
                               detail, bytes};
    const int minimum = expect.minimum != Expect::AllAsked ? expect.minimum
                        : asked == cmd::AnyLength          ? 1
                                                           : asked;
    if (bytes.size() < minimum)
        return RegisterFailure{RegisterFailure::ShortAnswer, rc::Ok, std::nullopt, bytes};
    if (lineWasUnsure && expect.onUnsureLine == OnUnsureLine::NotCredited)
        return RegisterFailure{RegisterFailure::Unconfirmed, rc::Ok, std::nullopt, bytes};
    return std::nullopt;
}

bool LeavesLineUnsure(const QByteArray &bytes, int asked)
{
    return bytes.isEmpty() || (asked != cmd::AnyLength && bytes.size() < asked);
}

QString LateAnswerNote(const QByteArray &came)
{
    return QStringLiteral("не подтверждено: ответ получен после потери связи (пришло: %1)")
        .arg(QString::fromLatin1(came.toHex(' ').toUpper()));
}
