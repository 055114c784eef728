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
    virtual void close() = 0;
    virtual void sleep(int ms) = 0;

    // Called now and then while a read waits for its first byte and during pauses, so the
    // windows can repaint; it must not change what is read or how long anything takes.
    void setIdleHook(std::function<void()> hook) { idleHook_ = std::move(hook); }

  protected:
    void idle()
    {
        if (idleHook_)
            idleHook_();
    }

  private:
    std::function<void()> idleHook_;
};
