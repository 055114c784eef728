/*
 * Keeps the name of the last queue printed to under one settings key and points a later printer at
 * it while the system still lists that name.
 */
#include "mainwindow/printer_choice.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>

namespace
{
const QString Key = QStringLiteral("printer");
}

bool restoreLastPrinter(QPrinter *printer, QSettings &settings)
{
    const QString name = settings.value(Key).toString();
    if (name.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(name))
        return false;
    printer->setPrinterName(name);
    // Asks the printer back, in case it did not take the name.
    return printer->printerName() == name;
}

void rememberPrinter(const QPrinter &printer, QSettings &settings)
{
    if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName().isEmpty())
        return;
    settings.setValue(Key, printer.printerName());
}
