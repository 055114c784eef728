#pragma once
#include "link/serial_port.h"

#include <QSerialPort>

// The real port, through Qt SerialPort.
class QtSerialPort : public SerialPort {
public:
    // COM1..COMn become /dev/ttyS0..; any other name is opened as Qt opens it.
    static QString systemName(const QString &name);

    OpenFailure open(const QString &name) override;
    void configure() override;
    void purgeInput() override;
    void write(const QByteArray &bytes) override;
    QByteArray read(int maxBytes, int intervalMs, int totalMs) override;
    void close() override;
    void sleep(int ms) override;

private:
    static constexpr int IdleSliceMs = 40;
    QSerialPort port_;
    bool lost_ = false; // the other end hung up; every further read ends at once
};
