/*
 * Marks a window with a dynamic property that an accessibility factory, installed once per
 * process, looks for when it gives a widget the dialog role.
 */
#include "toolkit/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace
{
constexpr const char *DialogRole = "exposedAsDialog";

QAccessibleInterface *DialogInterface(const QString &, QObject *object)
{
    if (object && object->isWidgetType() && object->property(DialogRole).toBool())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
    // Null passes unmarked objects on to other factories, so they keep their usual role.
    return nullptr;
}
} // namespace

void ExposeAsDialog(QWidget *window)
{
    static const bool installed = [] {
        QAccessible::installFactory(DialogInterface);
        return true;
    }();
    Q_UNUSED(installed);
    window->setProperty(DialogRole, true);
}
