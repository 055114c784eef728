#pragma once
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <variant>

// A text as a cell shows it: control characters (a newline, a tab, a direction override) written
// out (\n, \u202e), never obeyed.
QString visibleControls(const QString &text);
// A CSV field as the spreadsheet must read it: control characters written out, text never taken
// for a formula, quoted when it holds a separator, a comma, a quote or starts so.
QString csvField(const QString &text);

// One cell of a spreadsheet, typed as a spreadsheet program must read it: identifiers (factory
// numbers, digests) as text with their zeros, counts and durations as numbers, times as
// date-times. Empty: nothing.
using XlsxCell = std::variant<std::monostate, QString, double, QDateTime, QDate>;

// Writes one sheet: its titles, then the rows `rows` gives one by one to `add` (false once the
// sheet is full), to a .xlsx file replaced whole or not at all. `widths`: the columns' widths in
// characters. Text is written as visibleControls shows it. False with *why in words.
bool writeXlsxSheet(
    const QString &path, const QString &sheetName, const QStringList &titles, const QList<double> &widths,
    const std::function<bool(const std::function<bool(const QList<XlsxCell> &)> &add, QString *why)> &rows,
    QString *why);

// Whether a file name asks for the spreadsheet (.xlsx) rather than CSV.
bool isXlsxPath(const QString &path);
