#pragma once
#include "link/serial_port.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <termios.h>

// The real port, through the system's terminal interface (termios and poll). Opening and closing
// cost a handful of system calls: every operation opens the port anew, and the shortest of them
// lasts less than a millisecond on the line.
class TtySerialPort : public SerialPort
{
  public:
    ~TtySerialPort() override;

    // COM1..COMn become /dev/ttyS0..; any other name is taken under /dev unless it is a path
    // (ttyUSB0 and pts/3 are in /dev, /tmp/ttyFR and ./ttyFR are where they say).
    static QString systemName(const QString &name);
    // The UUCP lock file other serial programs look for, in dir: LCK..ttyUSB0.
    static QByteArray lockFilePath(const QString &path, const QByteArray &dir = "/var/lock");

    OpenFailure open(const QString &name) override;
    // After an open that failed as InUse because of the lock file: that file's path (a live
    // holder's, or something else put there: a FIFO, a folder, a link); after one that failed as
    // Other: the system's words for the error; empty otherwise.
    QString lastOpenDetail() const override { return lastOpenDetail_; }
    void configure() override;
    void purgeInput() override;
    void write(const QByteArray &bytes) override;
    QByteArray read(int maxBytes, int intervalMs, int totalMs) override;
    QByteArray takeWaiting() override;
    QByteArray watch(int ms) override;
    void close() override;
    void sleep(int ms) override;

  private:
    // How long a wait goes on before the idle hook runs. A screen reader asks one thing at a time
    // and the windows answer one question a slice: in the 20 ms gap that ends every answer they
    // answer about twenty, not none. A slice costs a few microseconds of hook and poll.
    static constexpr int IdleSliceMs = 1;
    // A watch after an answer ends at this many bytes: enough to show that something followed.
    static constexpr int MaxWatchedBytes = 255;
    // The idle hook, given a slice or the whole milliseconds left before end, the fewer: none in
    // the last millisecond, so a wait ends late by one round of events at worst.
    void idleBefore(const QDeadlineTimer &end);
    int fd_ = -1;
    bool lost_ = false; // the other end hung up; every further read ends at once
    // Set once the port is ours: the line settings found at the open are given back at the
    // close, and the exclusive mode is lifted.
    bool restore_ = false;
    bool exclusive_ = false;
    termios saved_{};
    QByteArray lockFile_; // ours to remove at the close (while it names us); empty when none was made
    QString lastOpenDetail_;
};
