#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// Why an open failed, as far as the system tells.
enum class OpenFailure {
    None,
    NotFound,
    AccessDenied,
    InUse,
    Other,
    NotADevice,     // a regular file, a FIFO, a socket: no device at all
    NotASerialLine, // a device, but no terminal (/dev/null)
    IsADirectory,
    NameTooLong,
    InputOutputError, // the device answers the system with an error
    DeviceGone,       // the device is not there any more (unplugged, its other end closed)
};

// The platform layer of the link: one serial port, synchronous calls only.
class SerialPort
{
  public:
    virtual ~SerialPort() = default;

    // Exclusive open by name; the name is used as given (the backend may map COMn).
    virtual OpenFailure open(const QString &name) = 0;
    // What the system named beside the last failed open (the lock file that holds the port, the
    // system's words for an error of another kind); empty where it named nothing.
    virtual QString lastOpenDetail() const { return QString(); }
    // 115200 baud, 8N1, no flow control, DTR raised and RTS lowered. Results are not looked at.
    virtual void configure() = 0;
    // Drops whatever the receive side holds.
    virtual void purgeInput() = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Returns what arrived: ends at maxBytes, intervalMs after the last byte, or totalMs in all.
    // A port that failed (the other end hung up) returns at once with what it has.
    virtual QByteArray read(int maxBytes, int intervalMs, int totalMs) = 0;
    // What has arrived and waits to be read, taken at once without waiting: bytes that came
    // before a request, or during the pause after an answer, belong to no answer asked.
    virtual QByteArray takeWaiting() = 0;
    // What arrives within `ms`, ended by a quiet gap of `ms`: bytes that follow an answer's last
    // byte within the gap that ends an answer.
    virtual QByteArray watch(int ms) = 0;
    virtual void close() = 0;
    virtual void sleep(int ms) = 0;

    // The busy indicator's: the windows repaint and answer accessibility requests with input
    // filtered. The termios port calls it every few milliseconds while an exchange waits: in a
    // read before the first byte and in the gap after each byte, and in a pause. It is given the
    // most milliseconds it may take (at least 1), and must not change what is read.
    void setIdleHook(std::function<void(int maxMs)> hook) { idleHook_ = std::move(hook); }

  protected:
    void idle(int maxMs)
    {
        if (idleHook_ && maxMs > 0)
            idleHook_(maxMs);
    }

  private:
    std::function<void(int maxMs)> idleHook_;
};
