#pragma once
#include <QComboBox>
#include <QList>
#include <QString>

// A serial port the system reports: its device path and what it is, where known.
struct SystemPort {
    QString path;
    QString description;
};

// The serial ports the system reports now (USB adapters and the like).
QList<SystemPort> SystemPorts();

// Lists after "COM1".."COM4" the ports the system reports that those four names do not already
// stand for, each with its description beside it in the drop-down list; the text that is opened
// stays the bare path. The selection is left as it is.
void AddSystemPorts(QComboBox *combo, const QList<SystemPort> &ports);
