#include "link/qt_serial_port.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <unistd.h>

QString QtSerialPort::systemName(const QString &name)
{
#ifdef Q_OS_LINUX
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(name);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
#endif
    return name;
}

OpenFailure QtSerialPort::open(const QString &name)
{
    lost_ = false;
    if (name.isEmpty())
        return OpenFailure::NotFound;
    port_.setPortName(systemName(name));
    if (port_.open(QIODevice::ReadWrite))
        return OpenFailure::None;
    const auto error = port_.error();
    const QString path = port_.portName().startsWith('/') ? port_.portName()
                                                           : QStringLiteral("/dev/") + port_.portName();
    port_.clearError();
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NotFound;
    case QSerialPort::PermissionError:
        // Qt says "permission" both for a port in use and for one we may not open.
        if (!QFileInfo::exists(path))
            return OpenFailure::NotFound;
        return ::access(path.toLocal8Bit().constData(), R_OK | W_OK) == 0 ? OpenFailure::InUse
                                                                          : OpenFailure::AccessDenied;
    default:
        return QFileInfo::exists(path) ? OpenFailure::Other : OpenFailure::NotFound;
    }
}

void QtSerialPort::configure()
{
    // Failures here are not looked at: a pty refuses the modem lines, and the link works all the same.
    port_.setBaudRate(QSerialPort::Baud115200);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.setDataTerminalReady(true);
    port_.setRequestToSend(false);
    port_.clearError();
}

void QtSerialPort::purgeInput()
{
    if (!port_.isOpen())
        return;
    // Bytes that the notifier already pulled into Qt's buffer, and what the driver holds.
    port_.readAll();
    port_.clear(QSerialPort::Input);
    port_.clearError();
}

void QtSerialPort::write(const QByteArray &bytes)
{
    if (!port_.isOpen() || lost_)
        return;
    port_.write(bytes);
    QDeadlineTimer deadline(2000);
    while (port_.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!port_.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            if (port_.error() != QSerialPort::TimeoutError)
                lost_ = true;
            break;
        }
    }
    port_.clearError();
}

QByteArray QtSerialPort::read(int maxBytes, int intervalMs, int totalMs)
{
    QByteArray out;
    if (!port_.isOpen() || lost_)
        return out;
    QDeadlineTimer total(totalMs);
    auto take = [&] { out += port_.read(maxBytes - out.size()); };
    take();
    while (out.size() < maxBytes && !total.hasExpired()) {
        // Before the first byte wait in slices (the windows repaint between them); after it,
        // for the gap only.
        const qint64 left = total.remainingTime();
        const int wait = static_cast<int>(std::min<qint64>(out.isEmpty() ? IdleSliceMs : intervalMs, left));
        QDeadlineTimer waited(wait);
        port_.clearError();
        if (!port_.waitForReadyRead(wait)) {
            const bool timedOut = port_.error() == QSerialPort::TimeoutError;
            port_.clearError();
            if (!timedOut || waited.remainingTime() > 2) {
                // An error, or a wait that gave up early with nothing: the device is gone.
                lost_ = true;
                take();
                break;
            }
            if (!out.isEmpty())
                break; // the gap after the last byte
            idle();
            take(); // bytes the idle pass may have moved into Qt's buffer
            continue;
        }
        take();
    }
    return out;
}

void QtSerialPort::close()
{
    if (port_.isOpen())
        port_.close();
    port_.clearError();
    lost_ = false;
}

void QtSerialPort::sleep(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(IdleSliceMs, deadline.remainingTime())));
        if (!deadline.hasExpired())
            idle();
    }
}
