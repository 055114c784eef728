#pragma once
#include <QString>
#include <vector>

// The emulator's reaction on its pty, without the console's stack: plain file calls on the
// port, the short status query (3 bytes out, 7 back) `count` times. Microseconds from the
// request's last byte written to the answer's first byte read, and to its last.
struct LatencySamples {
    std::vector<double> firstByteUs;
    std::vector<double> lastByteUs;
    QString error; // empty when every request got its whole answer
};

LatencySamples MeasureEmulatorLatency(const QString &port, int count);
