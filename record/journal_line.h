#pragma once
#include "link/operation.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The journal's line: the entry it holds, its one writer and its one parser. Every other unit
// reads a line through here.

// What is wrong with a day closing, as the walk over the fiscal memory finds it.
enum class ClosingMark {
    DateBack,    // dated before the closing before it
    SameDate,    // the same date as the closing before it
    LongGap,     // more than LongGapDays after the closing before it
    NoSuchDate,  // its date word makes no calendar date
    BadChecksum, // a written record whose checksum failed: it ended the walk
};

// A closing the walk found wrong, as the journal keeps it.
struct ClosingFound {
    int number = 0;
    QString date;         // «DD.MM.YYYY», or the values as read when they make no date
    QList<ClosingMark> marks;
    QString previousDate; // of the closing before it, with DateBack, SameDate, LongGap
    int gapDays = 0;      // with LongGap
    bool endsTheWalk = false;
    bool erased = false;  // the record that ended the walk is erased memory

    // Each mark in a few words: «дата раньше предыдущего гашения (07.03.2024)».
    QStringList markTexts() const;
    // «Гашение № 12 от 05.03.2024: дата раньше предыдущего гашения (07.03.2024)».
    QString text() const;
    bool operator==(const ClosingFound &) const = default;
};

// The register's clock as a read found it (or a setting left it): its five values as given (a
// faulty register may give values that make no date), and the PC's clock at that moment.
struct ClockFound {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0; // year: two digits
    QDateTime pcTime;

    // Invalid when the values make no date.
    QDateTime value() const { return QDateTime(QDate(2000 + year, month, day), QTime(hour, minute)); }
    // Whole minutes the register's clock is ahead of the PC's (behind: negative); nothing when
    // its values make no date. The PC's clock is taken to its minute, as the register counts.
    std::optional<qint64> minutesAhead() const;
    // «18.12.2026 09:57», or the values as given when they make no date.
    QString text() const;
    // «ФР отстаёт от ПК на 52 мин», «Часы ФР идут с часами ПК (отличие менее минуты)»; empty when
    // the values make no date.
    QString differenceInWords() const;
    bool operator==(const ClockFound &) const = default;
};

// "2 дн. 3 ч 5 мин", "3 ч 5 мин", "5 мин": the larger units from the first that is not zero.
QString MinutesInWords(qint64 minutes);

// One operation the console ran against the register, as the inspection record keeps it.
// A password is never part of an entry: there is no field for one, and parameters name the
// operation's inputs (dates, numbers, kinds), never the passwords typed for it.
struct JournalEntry {
    // An irreversible request is journalled twice: «отправлено» before it goes out, and its
    // outcome after, linked by sentId, so a crash in between still leaves the first.
    enum class Stage { Done, Sent };

    QDateTime when;
    QString port;
    QString factoryNumber;
    OperationKind kind = OperationKind::Other;
    QString operation;                         // words: «вход», «фискальный отчёт»
    QList<QPair<QString, QString>> parameters; // (name, value) in words: what was asked
    Outcome outcome = Outcome::Success;        // of a Done entry
    int code = -1;                             // the register's result code when refused
    QString detail;                            // the code's meaning, the port failure's cause
    qint64 durationMs = 0;                     // the port held for it
    Stage stage = Stage::Done;
    QString sentId; // an outcome's «отправлено» entry, when there was one
    // The visit it belongs to: one register's session, from its sign-in to «Сменить ФР» or
    // quitting (refused logins before the sign-in included).
    QString visit;

    // What the operation found, kept as data, so that the visit's protocol is made from the
    // journal alone as from the window.
    bool letIn = false;                    // a login: it let the inspector in (whatever its code)
    std::optional<int> lockFlags;          // a login that let in: the lock bits of its short status
    std::optional<ClockFound> clock;       // a clock read or set: the register's clock after it
    std::optional<ClockFound> clockBefore; // a clock set: the register's clock just before it
    QList<QPair<QString, QString>> state;  // a state read: the register as read, label and value
    QList<QPair<QString, QString>> closingsSummary; // the walk: count, first, last, how it ended
    QList<ClosingFound> closings;                   // the walk: every closing found wrong

    // Set by the journal: the entry's own id (when empty), and once its line is on disk (or read
    // back) its place in the chain: the sequence number, the SHA-256 of the line before it, and
    // the SHA-256 of its own line (hex).
    QString id;
    qint64 sequence = 0;
    QString previousDigest;
    QString digest;

    bool operator==(const JournalEntry &) const = default;
};

// The line the journal writes for an entry whose sequence and previousDigest are set (no newline).
// Its head is fixed: number, link, visit, kind, factory number and outcome (or stage) lead it in
// this order, so that a journal of a year is sorted into visits without a JSON parse.
QByteArray formatJournalLine(const JournalEntry &entry);
// The entry a journal line holds (its digest filled in), or nothing when the line is not one.
std::optional<JournalEntry> parseJournalLine(const QByteArray &line);

// The head of a line as formatJournalLine writes it, read without a JSON parse; nothing when the
// line does not start so (an older line, a factory number with an escape): parse it in full.
struct JournalLineHead {
    qint64 sequence = 0;
    QByteArrayView visit;
    OperationKind kind = OperationKind::Other;
    QByteArrayView factoryNumber;
    bool sent = false;
    bool success = false; // of a Done entry
};
std::optional<JournalLineHead> peekJournalLine(QByteArrayView line);
