#include "login/port_list.h"
#include "link/tty_serial_port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStyledItemDelegate>

namespace
{
constexpr int DescriptionRole = Qt::UserRole + 1;

// Shows "path — description" in the drop-down list; the edit shows the path alone.
class PortDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString description = index.data(DescriptionRole).toString();
        if (!description.isEmpty())
            option->text += QStringLiteral(" — ") + description;
    }
};

// A sysfs attribute's first line; empty when there is none.
QString Attribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

// What a USB device says it is ("product, manufacturer"): the nearest of the port's parent
// devices that names a product. Empty for a port on the board.
QString UsbDescription(const QString &devicePath)
{
    for (QDir dir(devicePath); !dir.isRoot() && dir.path().contains(QLatin1String("/devices/")); dir.cdUp()) {
        const QString product = Attribute(dir.filePath(QStringLiteral("product")));
        if (product.isEmpty())
            continue;
        const QString manufacturer = Attribute(dir.filePath(QStringLiteral("manufacturer")));
        if (manufacturer.isEmpty() || product.contains(manufacturer))
            return product;
        return product + QStringLiteral(", ") + manufacturer;
    }
    return {};
}
} // namespace

QList<SystemPort> SystemPorts(const QString &ttyClass, const QString &devDir)
{
    QList<SystemPort> ports;
    const QDir terminals(ttyClass);
    for (const QString &name : terminals.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        // Virtual consoles and pseudo-terminals stand on no device.
        const QFileInfo device(terminals.filePath(name + QStringLiteral("/device")));
        if (!device.exists())
            continue;
        // A serial driver reserves ports it finds no UART behind (type 0, "unknown").
        if (Attribute(terminals.filePath(name + QStringLiteral("/type"))) == QLatin1String("0"))
            continue;
        ports.append({QDir(devDir).filePath(name), UsbDescription(device.canonicalFilePath())});
    }
    return ports;
}

void AddSystemPorts(QComboBox *combo, const QList<SystemPort> &ports)
{
    QStringList taken;
    for (int i = 0; i < combo->count(); ++i)
        taken << TtySerialPort::systemName(combo->itemText(i)) << combo->itemText(i);
    for (const SystemPort &port : ports) {
        if (port.path.isEmpty() || taken.contains(port.path))
            continue;
        taken << port.path;
        combo->addItem(port.path);
        combo->setItemData(combo->count() - 1, port.description, DescriptionRole);
        if (!port.description.isEmpty())
            combo->setItemData(combo->count() - 1, port.description, Qt::ToolTipRole);
    }
    if (!dynamic_cast<PortDelegate *>(combo->itemDelegate()))
        combo->setItemDelegate(new PortDelegate(combo));
}
