#pragma once
#include "record/journal.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

class QPrinter;

// What the protocol of one visit shows. All but the inspector's and taxpayer's details (the
// caller's) and the chain's state is drawn by visitProtocol from the visit's journal entries, so
// the protocol made from the window and the one made from the journal later are the same.
struct ProtocolInput {
    QDateTime pcTime; // when the protocol is made, by the PC's clock
    QString port;
    QString factoryNumber;
    QDateTime visitStart, visitEnd; // the visit's first and last entries

    // What was found: the lock at the sign-in (its short status's lock bits; nothing when it was
    // not read), the clock's difference at the visit's first read (before any setting), the
    // closings the walk found wrong, and the login attempts the register did not let through.
    bool signedIn = false;
    QDateTime loginTime;
    std::optional<int> loginLockFlags;
    std::optional<ClockFound> firstClock;
    QList<JournalEntry> failedLogins;
    // The fiscal memory's closings as the last walk read them («label: value»: the count, the
    // first and last, the anomalies counted, how the walk ended) and each anomaly named with its
    // closing's number and date; empty when the walk did not run.
    QList<QPair<QString, QString>> closings;
    QStringList closingAnomalies;

    // The register as last read, label and value (factory number to the EKLZ archive; then its
    // clock); empty when the state was not read.
    QList<QPair<QString, QString>> registerValues;
    QDateTime stateReadAt;
    QList<JournalEntry> entries; // the visit's operations with this register

    QString inspectorName;     // «Фамилия И. О.» of the inspector
    QString inspectorPosition; // optional
    QString inspectionOffice;  // optional
    QString taxpayerInn;       // the INN of the register's owner, as the register gave it (or as typed)
    QString taxpayerName;      // as the inspector typed them (optional)
    QString taxpayerAddress;
    QString installationPlace; // where the register stands
    QString lastEntryDigest;   // the SHA-256 of the last entry's journal line, when it is on disk
    QString chainState;        // a break of the journal's chain, when the protocol is made from it
};

// Why the register is blocked, for each lock bit set: «ошибка ЭКЛЗ», «неверная дата».
QStringList LockReasons(int flags);

// What an entry found, kept as data, a line each («Блокировка при входе: …», «Часы ФР: …», the
// state read, the closings and each anomaly): for the journal page's full view of an entry.
QStringList entryFindings(const JournalEntry &entry);

// The protocol of one register's visit from the visit's entries (those that went to it, in
// their order; an «отправлено» entry whose outcome followed is taken once, by its outcome).
ProtocolInput visitProtocol(const QList<JournalEntry> &entries, const QString &factoryNumber);

// The longest text from settings or the register the protocol and the window show; longer is cut
// with «…».
constexpr int MaxProtocolText = 200;
// Outside text as the protocol and the window show it: control and direction characters dropped,
// cut to `max`, and isolated (U+2068…U+2069) so that it cannot turn the text around it.
QString isolatedText(const QString &text, int max = MaxProtocolText);

// One register's visit as the journal names it.
struct JournalVisit {
    QString visit;
    QString factoryNumber;
    QDateTime start, end; // its first and last entries
    // «0012345678 — 18.12.2026 10:05–10:40».
    QString text() const;
    bool operator==(const JournalVisit &) const = default;
};
// The visits the journal holds over the days from..to, in the order first met.
QList<JournalVisit> visitsInJournal(const Journal &journal, QDate from, QDate to);
// The protocol of one visit, read from the journal's files alone (after any restart), the chain
// checked first (a break is said in chainState). The inspector's and taxpayer's details are the
// caller's.
ProtocolInput protocolFromJournal(const Journal &journal, const JournalVisit &visit, QDate from, QDate to);
// The factory numbers the journal names over the days from..to, in the order first met.
QStringList registersInJournal(const Journal &journal, QDate from, QDate to);

// The entries that went to one register (by its factory number), in their order.
QList<JournalEntry> entriesOfRegister(const QList<JournalEntry> &entries, const QString &factoryNumber);

// The protocol as a document (the HTML subset QTextDocument reads); every value is escaped.
// `breaksBefore`: the operations (by their index) that start a page, so that no row is split
// between two pages and the signatures never stand alone.
QString protocolHtml(const ProtocolInput &input, const QSet<int> &breaksBefore = {});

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
