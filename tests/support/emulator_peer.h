#pragma once
#include "emulator/protocol.h"
#include "emulator/register_model.h"
#include "emulator/register_state.h"
#include "simulated_port.h"

#include <QDateTime>
#include <QStringList>

// The in-process register as the peer of a simulated port, so window tests run against a
// realistic register without a pty. Each write is one burst on the line followed by its gap;
// the register's host clock follows the port's virtual clock from `hostStart` on. Set the
// port's byte time (SimulatedPort::WireByteUs) for the line's real pace.
class EmulatorPeer
{
  public:
    EmulatorPeer(SimulatedPort &port, RegisterModel &model,
                 const QDateTime &hostStart = QDateTime::currentDateTime());
    ~EmulatorPeer();
    EmulatorPeer(const EmulatorPeer &) = delete;
    EmulatorPeer &operator=(const EmulatorPeer &) = delete;

    ProtocolHandler &handler() { return handler_; }
    // The lines the register has printed by the port's present time.
    QStringList printed();
    // Lets the port's clock run until the register has printed all (a minute at the most);
    // whether it has.
    bool finishPrinting();

  private:
    QDateTime hostNow() const;

    SimulatedPort &port_;
    RegisterModel &model_;
    ProtocolHandler handler_;
    QDateTime hostStart_;
    QStringList printed_;
};

// The demo register on a console fixture's line, its bytes at the line's real pace.
struct DemoRegisterOnLine {
    explicit DemoRegisterOnLine(SimulatedPort &port, const QDateTime &start = QDateTime::currentDateTime())
        : model(demoState(start)), peer(port, model, start)
    {
        port.setByteTimeUs(SimulatedPort::WireByteUs);
    }
    RegisterModel model;
    EmulatorPeer peer;
};
