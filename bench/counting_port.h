#pragma once
#include "link/device_link.h"
#include "link/serial_port.h"

#include <QtGlobal>
#include <memory>

// Wraps the real port and counts what the protocol's own time is made of, from the frames that
// actually go out and come in: the bytes on the wire both ways, the reads that end on the 20 ms
// gap, and the pauses asked for. It also clocks where the rest of the time goes (opening and
// closing, writes, the idle hook), to tell a slow link from a slow window.
class CountingPort : public SerialPort
{
  public:
    static constexpr int Baud = 115200;
    static constexpr int BitsPerByte = 10; // start, 8 data, stop
    static constexpr int GapMs = DeviceLink::ReadIntervalMs;

    struct Counts {
        qint64 bytesOut = 0;
        qint64 bytesIn = 0;
        int reads = 0;
        int gapReads = 0;    // fewer bytes came than asked: the read ended on the gap
        int silentReads = 0; // nothing came: the 7 s time-out (never in a sound run)
        qint64 pauseMs = 0;
        qint64 openCloseNs = 0; // open, configure, close
        qint64 writeNs = 0;
        qint64 readNs = 0;
        qint64 sleepNs = 0;
        qint64 idleNs = 0; // inside the idle hook (the windows repainting)
        int idleCalls = 0;

        // What the protocol itself takes: pauses, gaps, and the bytes at the line's pace.
        double floorMs() const;
        double wireMs() const;
        Counts operator-(const Counts &earlier) const;
    };

    explicit CountingPort(std::unique_ptr<SerialPort> inner);

    OpenFailure open(const QString &name) override;
    void configure() override;
    void purgeInput() override;
    void write(const QByteArray &bytes) override;
    QByteArray read(int maxBytes, int intervalMs, int totalMs) override;
    QByteArray takeWaiting() override;
    QByteArray watch(int ms) override;
    void close() override;
    void sleep(int ms) override;

    const Counts &counts() const { return counts_; }
    // The last two answers, for a run that went wrong to show what came.
    const QByteArray &lastAnswer() const { return last_; }
    const QByteArray &answerBefore() const { return before_; }

  private:
    std::unique_ptr<SerialPort> inner_;
    Counts counts_;
    QByteArray last_;
    QByteArray before_;
};
