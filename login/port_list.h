#pragma once
#include <QComboBox>
#include <QList>
#include <QString>

// A serial port the system reports: its device path and what it is, where known.
struct SystemPort {
    QString path;
    QString description;
};

// The serial ports the system has now (USB adapters and the like), as the kernel lists its
// terminal devices under `ttyClass` (sysfs): those that stand on hardware, where a serial
// port's driver knows a UART behind it; their devices are in `devDir`. Read from sysfs alone:
// no device is opened, and the terminals that are not ports (consoles, pseudo-terminals) cost
// a look each.
QList<SystemPort> SystemPorts(const QString &ttyClass = QStringLiteral("/sys/class/tty"),
                              const QString &devDir = QStringLiteral("/dev"));

// Lists after "COM1".."COM4" the ports the system reports that those four names do not already
// stand for, each with its description beside it in the drop-down list; the text that is opened
// stays the bare path. The selection is left as it is.
void AddSystemPorts(QComboBox *combo, const QList<SystemPort> &ports);
