/*
 * Simulates a serial port on a virtual clock. A write advances the clock by its line time, asks
 * the standing answer or the peer, and queues each answer byte with its arrival time; read(),
 * takeWaiting() and watch() take bytes from the front of that queue and differ in how long they
 * wait. Time moves only inside write, read, watch and sleep, and the calls are logged as events
 * from which the test queries are built.
 */
#include "simulated_port.h"

#include <algorithm>

void SimulatedPort::setScript(QList<Answer> answers)
{
    script_ = std::move(answers);
    // Takes the place of an earlier peer, and each request uses up one answer whatever its bytes
    // are.
    peer_ = [this](const QByteArray &) -> Answer {
        if (script_.isEmpty())
            return {};
        return script_.takeFirst();
    };
}

void SimulatedPort::injectInput(const QByteArray &bytes)
{
    // Stamped with the current time, so a purge right after this drops them while a read gets them
    // at once.
    for (char b : bytes)
        pending_.push_back({nowUs_, b});
}

QList<QByteArray> SimulatedPort::writes() const
{
    QList<QByteArray> out;
    for (const Event &e : events_)
        if (e.kind == Event::Write)
            out.append(e.bytes);
    return out;
}

QList<int> SimulatedPort::sleeps() const
{
    QList<int> out;
    for (const Event &e : events_)
        if (e.kind == Event::Sleep)
            out.append(e.ms);
    return out;
}

int SimulatedPort::openCount() const
{
    return static_cast<int>(
        std::count_if(events_.begin(), events_.end(), [](const Event &e) { return e.kind == Event::Open; }));
}

OpenFailure SimulatedPort::open(const QString &name)
{
    if (open_ || name.isEmpty() || openFailure_ != OpenFailure::None) {
        events_.push_back({Event::OpenFailed, nowUs_, name.toUtf8()});
        // An open port is reported first, then an empty name, and only then the failure set by the
        // test.
        return open_ ? OpenFailure::InUse : (name.isEmpty() ? OpenFailure::NotFound : openFailure_);
    }
    open_ = true;
    hungUp_ = false;
    openedName_ = name;
    events_.push_back({Event::Open, nowUs_, name.toUtf8()});
    return OpenFailure::None;
}

void SimulatedPort::purgeInput()
{
    events_.push_back({Event::Purge, nowUs_, {}});
    // Only what has arrived by now is dropped; bytes still on their way stay.
    std::erase_if(pending_, [this](const Pending &p) { return p.atUs <= nowUs_; });
}

void SimulatedPort::write(const QByteArray &bytes)
{
    events_.push_back({Event::Write, nowUs_, bytes});
    nowUs_ += byteTimeUs_ * bytes.size();
    // Set to 1, the first write passes and lowers it to 0; the second finds 0 and kills the line,
    // leaving -1, which means no hang-up is planned. A write met by the standing answer counts
    // too.
    if (hangUpAfter_ >= 0 && hangUpAfter_-- == 0)
        hungUp_ = true;
    const bool standing = !standingRequest_.isEmpty() && bytes == standingRequest_;
    if (hungUp_ || (!peer_ && !standing))
        return;
    // Delays run from the end of the previous chunk. With 87 us a byte, a 2-byte chunk delayed 100
    // us arrives 187 and 274 us after the request.
    qint64 at = nowUs_;
    for (const Chunk &chunk : standing ? standingAnswer_ : peer_(bytes)) {
        at += chunk.delayUs;
        for (char b : chunk.bytes) {
            at += byteTimeUs_;
            pending_.push_back({at, b});
        }
    }
    // Injected bytes or the tail of an earlier answer may interleave with this one. The readers
    // stop at the first byte that is too late, so the queue must stay in time order; a stable sort
    // keeps bytes with equal times in the order they were queued.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending &a, const Pending &b) { return a.atUs < b.atUs; });
}

QByteArray SimulatedPort::read(int maxBytes, int intervalMs, int totalMs)
{
    QByteArray out;
    if (hungUp_) {
        events_.push_back({Event::Read, nowUs_, out});
        return out;
    }
    const qint64 deadline = nowUs_ + qint64(totalMs) * 1000;
    const qint64 gap = qint64(intervalMs) * 1000;
    qint64 last = -1;
    std::size_t taken = 0;
    while (taken < pending_.size() && out.size() < maxBytes) {
        // A byte that arrived before this call counts as arriving now, so old waiting bytes cannot
        // break the interval check.
        const qint64 at = std::max(pending_[taken].atUs, nowUs_);
        if (at > deadline || (last >= 0 && at - last > gap))
            break;
        out.append(pending_[taken].byte);
        last = at;
        ++taken;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
    // The clock moves to when a real read would return. For 4 bytes wanted, a 50 ms interval and
    // 1000 ms in total, two bytes at 10 and 11 ms end the read at 61 ms; no byte ends it at 1000
    // ms, and a full read ends at its last byte.
    if (out.isEmpty())
        nowUs_ = deadline;
    else if (out.size() == maxBytes)
        nowUs_ = last;
    else
        nowUs_ = std::min(last + gap, deadline);
    events_.push_back({Event::Read, nowUs_, out});
    return out;
}

QByteArray SimulatedPort::takeWaiting()
{
    if (hungUp_)
        return {};
    QByteArray out;
    std::size_t taken = 0;
    // Takes only what has already arrived and leaves the clock alone.
    for (; taken < pending_.size() && pending_[taken].atUs <= nowUs_; ++taken)
        out.append(pending_[taken].byte);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (!out.isEmpty())
        events_.push_back({Event::Stray, nowUs_, out});
    return out;
}

QByteArray SimulatedPort::watch(int ms)
{
    if (hungUp_)
        return {};
    const qint64 gap = qint64(ms) * 1000;
    const qint64 start = nowUs_;
    QByteArray out;
    // Ended by a quiet gap of `ms` after the last byte (or after the start, when none came).
    qint64 last = start;
    std::size_t taken = 0;
    while (taken < pending_.size() && pending_[taken].atUs - last <= gap) {
        last = std::max(pending_[taken].atUs, last);
        out.append(pending_[taken].byte);
        ++taken;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
    // The closing silence costs time as well: with a gap of 20 ms and the last byte at 5 ms, the
    // clock ends at 25 ms.
    nowUs_ = last + gap;
    if (!out.isEmpty())
        events_.push_back({Event::Stray, nowUs_, out});
    return out;
}

void SimulatedPort::close()
{
    events_.push_back({Event::Close, nowUs_, {}});
    open_ = false;
}

void SimulatedPort::sleep(int ms)
{
    events_.push_back({Event::Sleep, nowUs_, {}, ms});
    nowUs_ += qint64(ms) * 1000;
}
