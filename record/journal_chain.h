#pragma once
#include <QList>
#include <QString>

#include <optional>

class QTextStream;

// A place where the journal's chain of digests does not hold.
struct JournalBreak {
    enum class Kind {
        Edited,     // the line was changed after it was written
        Removed,    // entries are missing before this line
        Inserted,   // the line was not written by the journal where it stands
        Torn,       // the line is not a whole entry (cut short, damaged)
        Unreadable, // the file could not be read (detail says why)
    };
    QString file;
    qint64 line = 0; // from 1
    Kind kind = Kind::Edited;
    qint64 missing = 0; // Removed: how many entries, when the numbering tells
    QString detail;
};
// «запись изменена», «перед этой записью удалены записи (2)»...
QString breakText(const JournalBreak &journalBreak);

// Follows the chain line by line, in the order written, across day files. A break is decided
// one entry late (the next line tells an inserted line from an edited one).
class ChainChecker
{
  public:
    // The entry before the first line fed, when it is known.
    void seed(qint64 sequence, const QString &digest);
    // One line without its newline; complete is false for a last line that has none.
    void feed(const QString &file, qint64 line, const QByteArray &bytes, bool complete = true);
    void addUnreadable(const QString &file, const QString &why);
    void finish();

    const QList<JournalBreak> &breaks() const { return m_breaks; }
    qint64 entries() const { return m_entries; }
    // The last entry fed: its file, line and digest.
    QString lastFile() const { return m_prev1.file; }
    qint64 lastLine() const { return m_prev1.line; }
    QString lastDigest() const { return m_prev1.digest; }

  private:
    struct Link {
        QString file;
        qint64 line = 0;
        qint64 sequence = 0;
        QString digest;
        QString previous;
        bool valid = false;
    };
    void check(const Link &link);
    void resolvePending();
    void accept(const Link &link);
    void report(const Link &at, JournalBreak::Kind kind, qint64 missing = 0);

    Link m_prev1, m_prev2;
    std::optional<Link> m_pending;
    bool m_afterTorn = false;
    bool m_chained = false; // entries before the chain began carry no link
    qint64 m_entries = 0;
    QList<JournalBreak> m_breaks;
};

struct JournalCheck {
    QList<JournalBreak> breaks;
    qint64 entries = 0;
    QString lastFile;
    qint64 lastLine = 0;
    QString lastDigest;
};
// Checks the given day files, or every day file of the given folders, oldest first (by name).
JournalCheck verifyJournal(const QStringList &paths);

// `fininspector --verify-journal [FILE…]`: the whole journal folder when no file is given. Prints
// each break and a summary; 0 only when the chain is whole.
int runVerifyJournal(const QStringList &paths, QTextStream &out);
