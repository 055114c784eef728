#pragma once

class QPrinter;
class QSettings;

// The print queue the inspector chose last, kept in the settings by its name.

// Points `printer` at the queue chosen last when the system still offers it; false (the printer
// left as it was, on the system's default queue) when none was chosen or the queue is gone.
bool restoreLastPrinter(QPrinter *printer, QSettings &settings);
// Keeps the queue `printer` printed to; a print to a file is not a queue and is not kept.
void rememberPrinter(const QPrinter &printer, QSettings &settings);
