#pragma once
#include "record/spreadsheet.h"

#include <QDate>
#include <QString>
#include <QStringList>


class Journal;

// The entries of the days from..to as a table for a spreadsheet: UTF-8 with a byte order mark,
// fields separated by ';': the entry's number, the page's columns (the time with its date, the
// duration in milliseconds), its digest and its place in the chain as --verify-journal finds it;
// a line that is no entry is a row too. The file is replaced
// whole or not at all; false with *error in words.
bool exportJournalCsv(const Journal &journal, QDate from, QDate to, const QString &path, QString *error);
// The same columns as one sheet of a .xlsx: the number and the duration as numbers, the time as a
// date-time, the factory number and the digest as text (with their zeros).
bool exportJournalXlsx(const Journal &journal, QDate from, QDate to, const QString &path, QString *error);
// The one or the other, as the file's suffix asks (.xlsx, anything else CSV).
bool exportJournal(const Journal &journal, QDate from, QDate to, const QString &path, QString *error);
QStringList csvTitles();
