/*
 * Connects a register model to a simulated port: requests written to the port go through the
 * protocol handler, and its answers return as timed chunks. The model's clock is derived from the
 * port's virtual time.
 */
#include "emulator_peer.h"

EmulatorPeer::EmulatorPeer(SimulatedPort &port, RegisterModel &model, const QDateTime &hostStart)
    : port_(port), model_(model), handler_(model), hostStart_(hostStart)
{
    model_.setHostClock([this] { return hostNow(); });
    model_.setPrintSink([this](const QString &line) { printed_ << line; });
    port_.setPeer([this](const QByteArray &request) {
        SimulatedPort::Answer answer;
        for (const LineExchange &e : handler_.feed(request))
            for (const AnswerChunk &c : e.answer)
                answer.push_back({c.delayUs, c.bytes});
        handler_.gap(); // the console writes a whole request, then waits
        return answer;
    });
}

EmulatorPeer::~EmulatorPeer()
{
    port_.setPeer({});
    // The model outlives this object, so callbacks that capture `this` must go; its clock stays at
    // the last time.
    const QDateTime last = hostNow();
    model_.setHostClock([last] { return last; });
    model_.setPrintSink({});
}

QDateTime EmulatorPeer::hostNow() const
{
    return hostStart_.addMSecs(port_.nowUs() / 1000);
}

QStringList EmulatorPeer::printed()
{
    model_.tick();
    return printed_;
}

bool EmulatorPeer::finishPrinting()
{
    // At most 600 steps of 100 ms of the port's time, one minute.
    for (int i = 0; i < 600 && model_.printing(); ++i)
        port_.sleep(100);
    return !model_.printing();
}
