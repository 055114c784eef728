#pragma once
#include "simulated_port.h"
#include "recording_dialogs.h"
#include "main_window.h"

#include <QByteArray>
#include <memory>

// Hex text to bytes: "52 A4 6B 3D".
QByteArray hex(const char *text);
// An answer of the simulated register, arriving at once.
SimulatedPort::Answer reply(const char *hexText);

// The main window on a simulated port, with recorded message boxes.
struct ConsoleFixture {
    ConsoleFixture();
    ~ConsoleFixture();

    // Shows the main window with its reads at show finding no port (nothing is sent), then
    // forgets the port's events and the message boxes.
    void showWithoutReads();
    // Reads the state of the demo register in-process, so the window knows the register by its
    // factory number (registrations and activations are offered only then), then forgets the
    // port's events and the message boxes. From then on the port answers the identity read
    // (identityRead) with that number, whatever the script: it goes first in every operation that
    // sends a password or cannot be undone.
    void identify();
    static const QByteArray identityRead;

    SimulatedPort *port; // owned by link
    DeviceLink link;
    RecordingDialogs dialogs;
    int terminateRequests = 0;
    QString portName = QStringLiteral("COM1");
    AppContext context;
    std::unique_ptr<MainWindow> form2;
};
