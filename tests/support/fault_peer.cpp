/*
 * Spoils one exchange, or all from a chosen one on, between a simulated port and the peer it
 * already had. The constructor takes over as the port's peer, so requests the port passes on land
 * in answer(), which may ask the healthy peer, alters the result and returns it as timed chunks.
 * Open failures and hang-ups are set on the port itself. The destructor gives the port its old
 * peer back, so the port must outlive this object.
 */
#include "fault_peer.h"

#include "emulator/frames.h"

#include <QRandomGenerator>
#include <algorithm>

QString Fault::name() const
{
    const QString at = QStringLiteral("#%1").arg(request);
    switch (kind) {
    case None:
        return QStringLiteral("healthy");
    case Silent:
        return QStringLiteral("silent") + at;
    case Cut:
        return QStringLiteral("cut%1@%2").arg(at).arg(bytes);
    case Garbage:
        return QStringLiteral("garbage%1~%2").arg(at).arg(seed);
    case Busy:
        return QStringLiteral("busy") + at;
    case Pause:
        return QStringLiteral("pause%1%2@%3").arg(pauseMs).arg(at).arg(bytes);
    case OpenFailure:
        return QStringLiteral("openFail") + at;
    case HangUp:
        return QStringLiteral("hangUp") + at;
    }
    return {};
}

FaultPeer::FaultPeer(SimulatedPort &port, Fault fault, qint64 byteUs)
    : port_(port), healthy_(port.peer()), fault_(fault), byteUs_(byteUs)
{
    // The first connection opens before any request reaches answer(), so its failure is armed
    // here; a later one is armed in answer() during the connection before it.
    if (fault_.kind == Fault::OpenFailure && fault_.request <= 1)
        port_.setOpenFailure(::OpenFailure::NotFound);
    if (fault_.kind == Fault::HangUp)
        port_.hangUpAfterWrites(fault_.request - 1);
    port_.setPeer([this](const QByteArray &request) { return answer(request); });
}

FaultPeer::~FaultPeer()
{
    port_.setPeer(healthy_);
}

SimulatedPort::Answer FaultPeer::answer(const QByteArray &request)
{
    // Only requests that reach this peer are numbered; one met by the port's standing answer is
    // not.
    const int n = static_cast<int>(exchanges_.size()) + 1;
    Exchange exchange{request, {}, {}};
    const auto command = static_cast<std::uint8_t>(request.isEmpty() ? 0 : request.at(0));

    // Opens fail once the connection before the failing one has started.
    if (fault_.kind == Fault::OpenFailure && port_.openCount() >= fault_.request - 1)
        port_.setOpenFailure(::OpenFailure::NotFound);

    const bool hit = n == fault_.request;
    const bool fromHere = n >= fault_.request;
    qint64 firstDelayUs = 0;
    if (fault_.kind == Fault::Silent && fromHere) {
        // A register that is off does nothing.
    } else if (fault_.kind == Fault::Busy && fromHere) {
        exchange.delivered = frames::refusal(command, rc::Busy);
    } else {
        const SimulatedPort::Answer healthy = healthy_ ? healthy_(request) : SimulatedPort::Answer{};
        // The chunks are joined into one answer: only the delays up to the first byte are kept,
        // and gaps between later chunks vanish.
        for (const SimulatedPort::Chunk &chunk : healthy) {
            if (exchange.healthy.isEmpty())
                firstDelayUs += chunk.delayUs;
            exchange.healthy += chunk.bytes;
        }
        exchange.delivered = exchange.healthy;
        if (hit && fault_.kind == Fault::Cut) {
            exchange.delivered.truncate(fault_.bytes);
        } else if (hit && fault_.kind == Fault::Garbage) {
            // Noise of any length up to twice the answer's: a longer one outlasts the read.
            QRandomGenerator noise(fault_.seed * 7919u + static_cast<quint32>(n) * 131u + command);
            // The upper bound is exclusive: a 4-byte healthy answer gives 1 to 10 bytes of noise,
            // and an empty one still gives 1 or 2.
            const int length = noise.bounded(1, static_cast<int>(2 * exchange.healthy.size()) + 3);
            exchange.delivered.resize(length);
            for (char &b : exchange.delivered)
                b = static_cast<char>(noise.bounded(256));
        }
    }

    SimulatedPort::Answer out;
    if (!exchange.delivered.isEmpty()) {
        // Half-duplex: the answer waits until the line is free of the previous one.
        const qint64 now = port_.nowUs();
        // With the previous answer ending at 1500 us and the clock at 1000 us, this one starts 500
        // us later, on top of its own delay.
        firstDelayUs += std::max<qint64>(0, lineFreeUs_ - now);
        if (hit && fault_.kind == Fault::Pause && fault_.bytes < exchange.delivered.size()) {
            out.push_back({firstDelayUs, exchange.delivered.left(fault_.bytes)});
            out.push_back({qint64(fault_.pauseMs) * 1000, exchange.delivered.mid(fault_.bytes)});
        } else {
            out.push_back({firstDelayUs, exchange.delivered});
        }
        // Adds up the same delays and byte times as the port does, so the two agree as long as
        // byteUs_ equals the port's byte time.
        qint64 end = now;
        for (const SimulatedPort::Chunk &chunk : out)
            end += chunk.delayUs + byteUs_ * chunk.bytes.size();
        lineFreeUs_ = end;
    }
    exchanges_.push_back(std::move(exchange));
    return out;
}
