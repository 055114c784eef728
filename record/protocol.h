#pragma once
#include "record/journal.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

class QPrinter;

// What the inspection protocol shows.
struct ProtocolInput {
    QDateTime pcTime; // when the protocol is made, by the PC's clock
    QString port;
    // The register as last read, label and value in the order shown (factory number, shift, mode,
    // registrations, INN, activations, archive, day totals, the register's clock and its
    // difference from the PC's). Empty when the state was not read.
    QList<QPair<QString, QString>> registerValues;
    QList<JournalEntry> entries; // this session's operations with this register
    QString inspectorName;       // «Фамилия И. О.» of the inspector
    QString taxpayerInn;         // the INN of the register's owner, as the register gave it
    QString lastEntryDigest;     // the SHA-256 of the last entry's journal line, when it is on disk
};

// The entries that went to one register (by its factory number), in their order.
QList<JournalEntry> entriesOfRegister(const QList<JournalEntry> &entries, const QString &factoryNumber);

// The protocol as a document (the HTML subset QTextDocument reads); every value is escaped.
QString protocolHtml(const ProtocolInput &input);

// A4, portrait, office margins: for the PDF and for the print preview's printer alike.
void setupProtocolPrinter(QPrinter *printer);
// Prints onto the given printer (a preview's, a real one) as it is set up.
void printProtocol(const ProtocolInput &input, QPrinter *printer);
// Writes the protocol as a PDF file, replacing an earlier one whole or not at all; a link or any
// other special file at the path is refused. False with *error in words when it was not written.
bool saveProtocolPdf(const ProtocolInput &input, const QString &path, QString *error);

// «Протокол_<factory number>_<yyyy-MM-dd>.pdf»; the number keeps only letters, digits, '-' and
// '_', «без_номера» when nothing is left.
QString defaultProtocolFileName(const QString &factoryNumber, QDate day);
