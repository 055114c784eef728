#pragma once
#include "link/operation.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>


// One operation the console ran against the register, as the inspection record keeps it.
// A password is never part of an entry: there is no field for one, and parameters name the
// operation's inputs (dates, numbers, kinds), never the passwords typed for it.
struct JournalEntry {
    QDateTime when;
    QString port;
    QString factoryNumber;
    QString operation;                         // words: «вход», «фискальный отчёт»
    QList<QPair<QString, QString>> parameters; // (name, value) in words
    Outcome outcome = Outcome::Success;
    int code = -1;  // the register's result code when refused
    QString detail; // the code's meaning, the port failure's cause
    qint64 durationMs = 0;

    bool operator==(const JournalEntry &) const = default;
};

// The outcome in words: «успешно», «отказ ФР, код 145 (0x91): <detail>», «ФР не отвечает»...
QString outcomeText(const JournalEntry &entry);
// «имя: значение; имя: значение».
QString parametersText(const JournalEntry &entry);
// «350 мс», «2,4 с», «1 мин 05 с».
QString durationText(qint64 ms);

// The journal on disk: one file a day, <folder>/<yyyy-MM-dd>.jsonl, one JSON object a line.
class Journal
{
  public:
    static QString defaultFolder(); // <AppDataLocation>/journal
    explicit Journal(QString folder = defaultFolder());

    const QString &folder() const { return m_folder; }

    // Writes the entry to its local day's file and forces it to the disk before returning.
    // False when it could not, with lastError() saying why in words for the inspector.
    bool append(const JournalEntry &entry);
    const QString &lastError() const { return m_lastError; }

    // The day's entries in the order written; lines that do not parse are skipped.
    QList<JournalEntry> readDay(QDate day) const;
    // The days that have a file, oldest first.
    QList<QDate> days() const;

    QString dayFilePath(QDate day) const;

  private:
    bool fail(const QString &why);

    QString m_folder;
    QString m_lastError;
};
