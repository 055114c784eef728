/*
 * Wraps another SerialPort and passes calls on through timed(), which adds the elapsed nanoseconds
 * to a sum in counts_, while bytes, reads and pauses are counted beside them. From those counts
 * floorMs() works out how long the exchange takes on the line itself. The idle hook runs inside
 * the inner port's waits, so idleNs overlaps the other sums and must not be added to them. To
 * measure one phase, copy counts() before it and subtract the copy afterwards.
 */
#include "bench/counting_port.h"

#include <QElapsedTimer>
#include <type_traits>
#include <utility>

namespace
{
// Runs fn and adds the nanoseconds it took to `sum`.
template <typename Fn> auto timed(qint64 &sum, Fn &&fn)
{
    QElapsedTimer t;
    t.start();
    if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        sum += t.nsecsElapsed();
    } else {
        // The result is held so that the clock is read before returning; if fn throws, the sum
        // stays as it was.
        auto result = fn();
        sum += t.nsecsElapsed();
        return result;
    }
}
} // namespace

double CountingPort::Counts::wireMs() const
{
    // Ten bytes in both directions together give 10 * 10 * 1000 / 115200, about 0.87 ms.
    return double(bytesOut + bytesIn) * BitsPerByte * 1000.0 / Baud;
}

double CountingPort::Counts::floorMs() const
{
    return double(pauseMs) + double(gapReads) * GapMs + wireMs();
}

CountingPort::Counts CountingPort::Counts::operator-(const Counts &e) const
{
    Counts d;
    d.bytesOut = bytesOut - e.bytesOut;
    d.bytesIn = bytesIn - e.bytesIn;
    d.reads = reads - e.reads;
    d.gapReads = gapReads - e.gapReads;
    d.silentReads = silentReads - e.silentReads;
    d.pauseMs = pauseMs - e.pauseMs;
    d.openCloseNs = openCloseNs - e.openCloseNs;
    d.writeNs = writeNs - e.writeNs;
    d.readNs = readNs - e.readNs;
    d.sleepNs = sleepNs - e.sleepNs;
    d.idleNs = idleNs - e.idleNs;
    d.idleCalls = idleCalls - e.idleCalls;
    return d;
}

// The hook captures this, so the object must stay at its address while the inner port can call it.
CountingPort::CountingPort(std::unique_ptr<SerialPort> inner) : inner_(std::move(inner))
{
    // The inner port calls its hook while it waits; pass that on to ours, and clock it.
    inner_->setIdleHook([this](int maxMs) {
        ++counts_.idleCalls;
        timed(counts_.idleNs, [&] { idle(maxMs); });
    });
}

OpenFailure CountingPort::open(const QString &name)
{
    return timed(counts_.openCloseNs, [&] { return inner_->open(name); });
}

void CountingPort::configure()
{
    timed(counts_.openCloseNs, [&] { inner_->configure(); });
}

void CountingPort::purgeInput()
{
    timed(counts_.writeNs, [&] { inner_->purgeInput(); });
}

void CountingPort::write(const QByteArray &bytes)
{
    counts_.bytesOut += bytes.size();
    timed(counts_.writeNs, [&] { inner_->write(bytes); });
}

QByteArray CountingPort::read(int maxBytes, int intervalMs, int totalMs)
{
    const QByteArray got = timed(counts_.readNs, [&] { return inner_->read(maxBytes, intervalMs, totalMs); });
    before_ = std::exchange(last_, got);
    ++counts_.reads;
    counts_.bytesIn += got.size();
    // Of 7 bytes asked, 7 received add to neither counter, 3 add a gap, and 0 add a silent read,
    // which floorMs() leaves out.
    if (got.isEmpty())
        ++counts_.silentReads;
    else if (got.size() < maxBytes)
        ++counts_.gapReads;
    return got;
}

QByteArray CountingPort::takeWaiting()
{
    return timed(counts_.readNs, [&] { return inner_->takeWaiting(); });
}

// The watch for bytes after an answer is one more gap the protocol's floor holds.
QByteArray CountingPort::watch(int ms)
{
    const QByteArray got = timed(counts_.readNs, [&] { return inner_->watch(ms); });
    ++counts_.gapReads;
    counts_.bytesIn += got.size();
    return got;
}

void CountingPort::close()
{
    timed(counts_.openCloseNs, [&] { inner_->close(); });
}

void CountingPort::sleep(int ms)
{
    counts_.pauseMs += ms;
    timed(counts_.sleepNs, [&] { inner_->sleep(ms); });
}
