#pragma once
#include "record/journal.h"

#include <QList>
#include <QString>

#include <optional>

class QTextStream;

// A place where the journal's chain of digests does not hold.
struct JournalBreak {
    enum class Kind {
        Edited,       // the line was changed after it was written
        Removed,      // entries are missing before this line
        StartMissing, // the journal does not begin with its first entry: earlier ones are missing
        Inserted,     // the line was not written by the journal where it stands
        Unprotected,  // an entry without a sequence number or a link: nothing vouches for it
        Torn,         // the line is not a whole entry (cut short, damaged)
        Unreadable,   // the file could not be read (detail says why)
        Blank,        // an empty line: the journal writes none
        // The journal's end against journal.head, which the journal writes before each entry:
        EndRemoved,  // entries after this one are missing (missing: how many)
        EndUnmarked, // the head names an earlier entry: this one was not written by the journal
        HeadDamaged, // journal.head is not a head: the end could not be checked
    };
    QString file;
    qint64 line = 0;    // from 1
    qint64 offset = -1; // of the line in its file
    Kind kind = Kind::Edited;
    qint64 missing = 0; // Removed, StartMissing: how many entries
    QString detail;
};
// «запись изменена», «перед этой записью удалены записи (2)»...
QString breakText(const JournalBreak &journalBreak);

// One line of a day file, where it stands.
struct JournalLine {
    QString file;
    qint64 line = 0; // from 1
    qint64 offset = 0;
    QByteArray bytes;     // without its newline
    bool complete = true; // false for a last line without a newline
};

// What the chain needs of a line: its place in the chain and its own digest.
struct ChainLink {
    enum class Kind { Blank, Damaged, Unlinked, Linked };
    Kind kind = Kind::Blank;
    qint64 sequence = 0;            // Linked; for Damaged, when the fragment still shows it (else 0)
    std::optional<Digest> previous; // Linked; nothing when its link is not a digest at all
    Digest digest{};                // Linked, Unlinked
};
ChainLink chainLinkOf(const char *line, qsizetype size, bool complete = true);
// A stretch of a day file's entries, each linked to the one before it.
struct ChainRun {
    qint64 first = 0;
    Digest previous{}; // the first entry's link
    qint64 last = 0;   // the last entry: its number, line, offset, link and own digest
    qint64 lastLine = 0;
    qint64 lastOffset = 0;
    Digest lastPrevious{};
    Digest digest{};
};
// The number at the head of a line as the journal writes it ({"n":N,...), read without a JSON
// parse; 0 when the line does not begin so.
qint64 leadingSequence(const char *line, qsizetype size);

// What a check of the chain found: its breaks, its last entry, and the expected entry (whether it is
// in the chain, where, how many entries follow it, and the breaks before it).
struct JournalCheck {
    QList<JournalBreak> breaks;
    qint64 entries = 0;
    QString lastFile;
    qint64 lastLine = 0;
    qint64 lastSequence = 0;
    QString lastDigest;
    bool expectedFound = false;
    QString expectedFile;
    qint64 expectedLine = 0;
    qint64 expectedSequence = 0;
    qint64 entriesAfterExpected = 0;
    qsizetype breaksBeforeExpected = 0;
};

// Follows the chain in the order of its sequence numbers. It begins at the first entry (number
// 1, linked to chainStartDigest()); each entry after it has the next number and the digest of the
// one before. A damaged line is said once, and the entry after it must still link to the last
// whole one (or follow a damaged line that still shows the number between them).
class ChainChecker
{
  public:
    // Expected at or after the chain's end: where it is found, and how many entries follow it.
    void expect(const QString &digest);
    // Lines in the chain's order (verifyJournal merges the day files so).
    void feed(const JournalLine &line);
    void feed(const JournalLine &line, const ChainLink &link);
    void addUnreadable(const QString &file, const QString &why);
    void finish();

    // Goes on from a chain another check found whole from its first entry to the last of `last`.
    static ChainChecker resumedAfter(const QString &file, const ChainRun &last);

    const QList<JournalBreak> &breaks() const { return m_breaks; }
    // What the check found so far.
    JournalCheck result() const;

  private:
    struct Entry {
        QString file;
        qint64 line = 0;
        qint64 offset = -1;
        qint64 sequence = 0;
        Digest digest{};
        std::optional<Digest> previous;
    };
    void check(const Entry &entry);
    void accept(const Entry &entry);
    void report(const QString &file, qint64 line, qint64 offset, JournalBreak::Kind kind, qint64 missing = 0);

    std::optional<Entry> m_lastEntry; // the last whole entry of the chain
    qint64 m_damagedUpTo = 0;         // damaged lines since it that still show their numbers: the last one
    qint64 m_entries = 0;
    QList<JournalBreak> m_breaks;
    bool m_expecting = false;
    std::optional<Digest> m_expected; // nothing when what was given is no digest: never found
    std::optional<Entry> m_expectedAt;
    qint64 m_expectedEntries = 0;
    qsizetype m_breaksBeforeExpected = 0;
};

// Checks the given day files, or every day file of the given folders, in the chain's order: by
// sequence number, whatever the files' names (a file's entries may sit between another's when the
// PC's clock or time zone moved). `expected`: a digest the protocol gave.
JournalCheck verifyJournal(const QStringList &paths, const QString &expected = {});
// The same check, as the checker that made it (to go on with lines appended after).
ChainChecker checkJournal(const QStringList &paths, const QString &expected = {});

// The day files of the given paths: each file given, and every day file of each folder given.
QStringList journalDayFiles(const QStringList &paths);

// A day file's runs in its order; nothing when a line of it is not a whole linked entry (blank
// lines aside) or it cannot be read: such a file is for the checker to report.
std::optional<QList<ChainRun>> chainRunsOf(const QString &path);

// The breaks at the journal's end that its head shows in `folder`: a last entry removed (or a day
// file), edited, or one added after it; a head that cannot be read. Nothing when the end is where
// the head says, or when there is no head (a journal that never wrote an entry, files copied).
QList<JournalBreak> endAgainstHead(const QString &folder, const JournalCheck &check);

// A path as printed for a person: direction marks (which would show a name reversed) and control
// characters (which would start a line of their own) are written as <U+XXXX>.
QString printablePath(const QString &path);

// The exit codes of `--verify-journal`.
enum VerifyExit {
    VerifyWhole = 0,
    VerifyBroken = 1,
    VerifyNotFound = 2,
    VerifyUnreadable = 3,
    VerifyUsage = 4
};

// `fininspector --verify-journal [--expect DIGEST] [FILE…]`: the whole journal folder when no file
// is given. Prints each break and a summary; the exit code tells a whole journal, a broken one, an
// expected entry not in the chain, a journal that could not be read or holds no entry, and a
// command given wrong.
int runVerifyJournal(const QStringList &arguments, QTextStream &out);
// The command that checks a protocol's last entry, as the protocol prints it.
QString verifyCommand(const QString &digest);
