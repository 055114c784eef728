#pragma once
#include <QString>

struct JournalEntry;

// The journal's columns, as its page shows them and the export writes them.
enum JournalColumn { Time, Port, FactoryNumber, Operation, Parameters, Result, Duration, JournalColumnCount };
QString journalColumnTitle(int column);
// A cell's plain text; `answered` tells whether a Sent entry's outcome is known.
QString journalCellText(const JournalEntry &entry, int column, bool answered,
                        const QString &timeFormat = QStringLiteral("HH:mm:ss"));
