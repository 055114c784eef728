#pragma once
#include "record/journal_line.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// The outcome in words: «успешно», «отказ ФР, код 145 (0x91): <detail>», «ФР не отвечает»...;
// «отправлено в ФР» for a Sent entry.
QString outcomeText(const JournalEntry &entry);
// «имя: значение; имя: значение».
QString parametersText(const JournalEntry &entry);
// «350 мс», «2,4 с», «1 мин 05 с».
QString durationText(qint64 ms);

// The hex SHA-256 of a line (without its newline): what the next entry carries as its link.
QString lineDigest(const QByteArray &line);

// A SHA-256 digest, as bytes.
using Digest = std::array<std::uint8_t, 32>;
// The SHA-256 of a line, hashed with its thread's one context (libcrypto's: the check of a big
// journal is bound by it, and Qt's alone is slower than the system's sha256sum).
Digest lineSha256(const char *line, qsizetype size);
// 64 lowercase hex digits.
QString digestHex(const Digest &digest);
// The digest that 64 lowercase hex digits spell, as the journal writes them; nothing otherwise.
std::optional<Digest> digestFromHex(const char *hex, qsizetype size);
// The link of the first entry ever written.
QString chainStartDigest();

// The journal on disk: one file a day, <folder>/<yyyy-MM-dd>.jsonl, one JSON object a line.
// Each entry carries the digest of the entry before it (across days), so an edited, removed or
// inserted line shows. Constructing it touches no file.
class Journal
{
  public:
    static QString defaultFolder(); // ~/.local/share/fininspector/journal
    explicit Journal(QString folder = defaultFolder());

    const QString &folder() const { return m_folder; }

    // Writes the entry (the backlog first) to its local day's file and forces it to the disk
    // before returning; fills in its id and chain fields. When the journal cannot be written the
    // entry waits in memory (up to MaxBacklog) for the next append or retry(), and this returns
    // false with lastError() saying why in words for the inspector.
    bool append(JournalEntry &entry);
    bool append(JournalEntry &&entry) { return append(entry); }
    // The «отправлено» entry of an irreversible request, on disk when this returns its id (for
    // the outcome's sentId); empty, with lastError() saying why, when it could not be written
    // (it then does not wait in memory: the request must not go out).
    QString appendSent(JournalEntry &entry);
    QString appendSent(JournalEntry &&entry) { return appendSent(entry); }
    // Whether an entry could be written now, tried before an irreversible request reaches for the
    // port: the waiting entries are written, the lock taken, and the folder, today's file and the
    // head found writable with room on the disk. False with lastError() saying why.
    bool canWrite();
    // Writes what waits; true when nothing waits any more.
    bool retry();

    static constexpr qsizetype MaxBacklog = 10000;
    qsizetype backlogSize() const { return m_backlog.size(); }
    // One line for the status bar while entries wait to be written; empty when none do.
    QString warningText() const;
    const QString &lastError() const { return m_lastError; }
    // The digest of an entry this journal wrote (also one written later from the backlog).
    QString digestOf(const QString &id) const { return m_digests.value(id); }

    // Up to the day's last maxEntries entries in the order written; damaged lines are skipped.
    QList<JournalEntry> readDay(QDate day, int maxEntries = 100000) const;
    // The days that have a file, oldest first.
    QList<QDate> days() const;

    QString dayFilePath(QDate day) const;

    // Writes the waiting entries to a file of the inspector's choice, as a chain of their own from
    // a first entry (so --verify-journal checks it), replacing the file whole; they then no longer
    // wait. False with *why in words.
    bool saveBacklog(const QString &path, QString *why);

    // How long an append waits for another console's hold on the journal.
    void setLockWaitMs(int ms) { m_lockWaitMs = ms; }

  private:
    bool write(JournalEntry &entry);
    bool flushBacklog();
    bool fail(const QString &why);

    QString m_folder;
    QString m_lastError;
    QList<JournalEntry> m_backlog;
    qsizetype m_dropped = 0;
    int m_lockWaitMs = 1000;
    QHash<QString, QString> m_digests;
};

// The last entry among a day file's last lines and where the chain stood after it; nothing when
// the file holds no entry. The descriptor is read with pread only.
struct ChainEnd {
    qint64 sequence = 0;
    QString digest;
};
std::optional<ChainEnd> lastChainEnd(int fd, qint64 size);

// Where the journal's chain stands, as the journal notes it in journal.head before each entry:
// the last entry's number and digest, its day file's name and that file's size with it.
struct JournalHead {
    qint64 sequence = 0;
    QString digest;
    QString file;
    qint64 size = 0;
};
enum class JournalHeadState { Missing, Damaged, Read };
// The head of the journal in `folder` (into *head when Read).
JournalHeadState readJournalHead(const QString &folder, JournalHead *head);
