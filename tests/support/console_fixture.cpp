/*
 * Sets up the main window for tests on a simulated port with recorded dialogs. showWithoutReads()
 * and identify() bring the window to a known state and then clear the port's events and the
 * dialogs, so that a test sees only what it causes itself.
 */
#include "console_fixture.h"
#include "link/request_frame.h"

#include "emulator_peer.h"

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

SimulatedPort::Answer reply(const char *hexText)
{
    return SimulatedPort::bytes(hex(hexText));
}

// The factory number's 12 bytes at 0xBF00.
const QByteArray ConsoleFixture::identityRead = RequestFrame(cmd::ReadMemory.code).byte(12).wordLE(0xBF00).finish();

// `port` is declared before `link`, so the raw pointer is set before `link` takes ownership of it.
// form2 is declared last and so destroyed first, while the context it was given still exists.
ConsoleFixture::ConsoleFixture()
    : port(new SimulatedPort),
      link(std::unique_ptr<SerialPort>(port)), context{link, dialogs, [this] { ++terminateRequests; }}
{
    link.setPortNameSource([this] { return portName; });
    dialogs.portOpenProbe = [this] { return port->isOpen(); };
    form2 = std::make_unique<MainWindow>(context);
}

ConsoleFixture::~ConsoleFixture() = default;

void ConsoleFixture::showWithoutReads()
{
    port->setOpenFailure(OpenFailure::NotFound);
    form2->show();
    port->setOpenFailure(OpenFailure::None);
    port->clearEvents();
    dialogs.clear();
}

void ConsoleFixture::identify()
{
    // The emulator's destructor clears the port's peer, so the earlier one is put back only after
    // the inner block ends.
    const SimulatedPort::Peer before = port->peer();
    {
        RegisterModel model(demoState(QDateTime::currentDateTime()));
        EmulatorPeer peer(*port, model);
        form2->ReadDeviceState();
        port->setStandingAnswer(identityRead, SimulatedPort::bytes(model.execute(identityRead)));
    }
    port->setPeer(before);
    port->clearEvents();
    dialogs.clear();
}
