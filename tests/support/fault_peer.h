#pragma once
#include "simulated_port.h"

#include <QByteArray>
#include <QString>
#include <vector>

// One way a register, its line or its port misbehaves, aimed at one request of an operation
// (requests count from 1 in the order the console writes them).
struct Fault {
    enum Kind {
        None,
        Silent,      // no answer from `request` on; the register does nothing
        Cut,         // the answer to `request` ends after `bytes` bytes
        Garbage,     // the register acts on `request`, its answer is noise (`seed`)
        Busy,        // 0xA3 to `request` and to every request after it; the register does nothing
        Pause,       // the answer to `request` stops for `pauseMs` after `bytes` bytes
        OpenFailure, // the port does not open from the `request`-th connection on
        HangUp,      // the line goes dead on the `request`-th write (an adapter pulled out)
    };
    Kind kind = None;
    int request = 1;
    int bytes = 0;
    int pauseMs = 0;
    quint32 seed = 0;

    // "silent#2", "cut#1@2", "garbage#3~7", "pause21#2@1", "openFail#1", "hangUp#2"
    QString name() const;
};

// Stands between a simulated port and the healthy peer it had (the in-process register), and
// spoils the exchanges as its fault says. The register stays half-duplex: an answer starts only
// when the one before it has left the line, as with a real device, so the tail of a paused or
// overlong answer reaches the console before the next answer.
class FaultPeer
{
  public:
    struct Exchange {
        QByteArray request;
        QByteArray healthy;   // what the healthy peer answered (empty where it was not asked)
        QByteArray delivered; // what went on the line
    };

    FaultPeer(SimulatedPort &port, Fault fault, qint64 byteUs = SimulatedPort::WireByteUs);
    ~FaultPeer();
    FaultPeer(const FaultPeer &) = delete;
    FaultPeer &operator=(const FaultPeer &) = delete;

    const std::vector<Exchange> &exchanges() const { return exchanges_; }

  private:
    SimulatedPort::Answer answer(const QByteArray &request);

    SimulatedPort &port_;
    SimulatedPort::Peer healthy_;
    Fault fault_;
    qint64 byteUs_;
    qint64 lineFreeUs_ = 0;
    std::vector<Exchange> exchanges_;
};
