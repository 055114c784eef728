#pragma once
#include "record/journal.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QPrinter;

// What the inspection protocol shows.
struct ProtocolInput {
    QDateTime pcTime; // when the protocol is made, by the PC's clock
    QString port;
    // The register as last read, label and value in the order shown (factory number, shift, mode,
    // registrations, INN, activations, archive, day totals, the register's clock and its
    // difference from the PC's). Empty when the state was not read.
    QList<QPair<QString, QString>> registerValues;
    // The fiscal memory's closings as the walk read them («label: value»: the count, the first and
    // last, the anomalies counted, how the walk ended) and each anomaly named with its closing's
    // number and date; empty when the walk did not run.
    QList<QPair<QString, QString>> closings;
    QStringList closingAnomalies;
    QList<JournalEntry> entries; // this session's operations with this register
    QString inspectorName;       // «Фамилия И. О.» of the inspector
    QString taxpayerInn;         // the INN of the register's owner, as the register gave it
    QString taxpayerName;        // as the inspector typed them (optional)
    QString taxpayerAddress;
    QString installationPlace;        // where the register stands
    QList<JournalEntry> failedLogins; // the visit's login attempts the register did not let through
    QString lastEntryDigest;          // the SHA-256 of the last entry's journal line, when it is on disk
    QString chainState;               // a break of the journal's chain, when the protocol is made from it
};

// The longest text from settings or the register the protocol and the window show; longer is cut
// with «…».
constexpr int MaxProtocolText = 200;
// Outside text as the protocol and the window show it: control and direction characters dropped,
// cut to `max`, and isolated (U+2068…U+2069) so that it cannot turn the text around it.
QString isolatedText(const QString &text, int max = MaxProtocolText);

// What the journal holds of one register over the days from..to, read from its files alone (after
// any restart): its operations (an entry written before the register was known, back to its
// login, goes to the register the next entry names), its failed logins, the register as the last
// state read in the range found it (that entry's parameters), the digest of its last entry, and
// the chain checked first (a break is said in chainState). The inspector's and taxpayer's details
// are the caller's.
ProtocolInput protocolFromJournal(const Journal &journal, const QString &factoryNumber, QDate from, QDate to);
// The factory numbers the journal names over the days from..to, in the order first met.
QStringList registersInJournal(const Journal &journal, QDate from, QDate to);
// The operation whose entry carries what the register was read to be.
inline const QString StateReadOperation = QStringLiteral("чтение состояния");

// The entries that went to one register (by its factory number), in their order.
QList<JournalEntry> entriesOfRegister(const QList<JournalEntry> &entries, const QString &factoryNumber);

// The protocol as a document (the HTML subset QTextDocument reads); every value is escaped.
// `breakBeforeLastEntry`: the last entry starts a page (it carries the signatures with it).
QString protocolHtml(const ProtocolInput &input, bool breakBeforeLastEntry = false);

// A4, portrait, office margins: for the PDF and for the print preview's printer alike.
void setupProtocolPrinter(QPrinter *printer);
// Prints onto the given printer (a preview's, a real one) as it is set up: «стр. N из M» at the
// foot of every page, and the signatures never on a page of their own.
void printProtocol(const ProtocolInput &input, QPrinter *printer);
// Writes the protocol as a PDF file, replacing an earlier one whole or not at all; a link or any
// other special file at the path is refused. False with *error in words when it was not written.
bool saveProtocolPdf(const ProtocolInput &input, const QString &path, QString *error);

// «Протокол_<factory number>_<yyyy-MM-dd>.pdf»; the number keeps only letters, digits, '-' and
// '_', «без_номера» when nothing is left.
QString defaultProtocolFileName(const QString &factoryNumber, QDate day);
