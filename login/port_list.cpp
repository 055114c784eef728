#include "login/port_list.h"
#include "link/tty_serial_port.h"

#include <QSerialPortInfo>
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
} // namespace

QList<SystemPort> SystemPorts()
{
    QList<SystemPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        if (!info.manufacturer().isEmpty() && !description.contains(info.manufacturer()))
            description = description.isEmpty() ? info.manufacturer()
                                                : description + QStringLiteral(", ") + info.manufacturer();
        ports.append({info.systemLocation(), description});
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
