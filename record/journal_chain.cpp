/*
 * Checks a journal by walking its entries in number order and comparing the link each one carries
 * with the SHA-256 of the entry before it. Raw bytes pass from DayFile, which cuts a file into
 * lines, through chainLinkOf, which classifies each line, to ChainChecker, whose state is the last
 * accepted entry plus any damaged numbers after it. checkJournal merges several files into that
 * one checker, so the chain is followed across file borders, and the order of feeding decides the
 * result. What the chain cannot show, a cut or altered end, is compared with journal.head
 * afterwards, and runVerifyJournal turns it all into text and an exit code.
 */
#include "record/journal_chain.h"

#include "record/file_io.h"
#include "record/journal.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The meaning of detail depends on the kind: a reason for Edited, a system error for Unreadable,
// and the head's number and file name for EndRemoved and EndUnmarked. The switch has no default,
// so a kind added to the enum needs its own case here, or its text comes out empty.
QString breakText(const JournalBreak &b)
{
    switch (b.kind) {
    case JournalBreak::Kind::Edited:
        return b.detail.isEmpty() ? QStringLiteral("запись изменена")
                                  : QStringLiteral("запись изменена: ") + b.detail;
    case JournalBreak::Kind::Removed:
        return b.missing > 0 ? QStringLiteral("перед этой записью удалены записи (%1)").arg(b.missing)
                             : QStringLiteral("перед этой записью удалены записи");
    case JournalBreak::Kind::StartMissing:
        return QStringLiteral("журнал начинается не с первой записи: перед этой записью нет записей (%1)")
            .arg(b.missing);
    case JournalBreak::Kind::Inserted:
        return QStringLiteral("запись вставлена");
    case JournalBreak::Kind::Unprotected:
        return QStringLiteral("запись не защищена цепочкой (нет номера или ссылки на предыдущую запись)");
    case JournalBreak::Kind::Torn:
        return QStringLiteral("запись оборвана или повреждена");
    case JournalBreak::Kind::Unreadable:
        return QStringLiteral("файл не прочитан: ") + b.detail;
    case JournalBreak::Kind::Blank:
        return QStringLiteral("пустая строка вставлена (журнал таких не пишет)");
    case JournalBreak::Kind::EndRemoved:
        return (b.line > 0 ? QStringLiteral("после этой записи удалены записи (%1)")
                           : QStringLiteral("удалены все записи (%1)"))
                   .arg(b.missing) +
               QStringLiteral(": по journal.head последняя — № ") + b.detail;
    case JournalBreak::Kind::EndUnmarked:
        return QStringLiteral("запись дописана не журналом: по journal.head последняя — № %1").arg(b.detail);
    case JournalBreak::Kind::HeadDamaged:
        return QStringLiteral("journal.head повреждён: конец журнала не сверен");
    }
    return {};
}

namespace
{
// The chain's fields as the journal writes them, at the head of the line: {"n":N,"prev":"<hex>",
// Read without a JSON parse (the check of a big journal is bound by this); a line that is not so
// is parsed in full.
constexpr char LeadingHead[] = "{\"n\":";
// The terminating zero of the literal is not part of the match: 5 bytes remain.
constexpr qsizetype LeadingHeadSize = sizeof LeadingHead - 1;

// Where the number at the head of a line ends (0: no number there).
qsizetype leadingNumberEnd(const char *line, qsizetype size, qint64 *sequence)
{
    if (size < LeadingHeadSize || std::memcmp(line, LeadingHead, LeadingHeadSize) != 0)
        return 0;
    qsizetype i = LeadingHeadSize;
    qint64 number = 0;
    // Eighteen digits always fit a qint64, so the sum cannot overflow. A 19th digit stops the loop
    // and then fails the comma test below, which sends the line to the full parse.
    while (i < size && i - LeadingHeadSize < 18 && line[i] >= '0' && line[i] <= '9')
        number = number * 10 + (line[i++] - '0');
    if (i == LeadingHeadSize || number <= 0 || i >= size || line[i] != ',')
        return 0;
    *sequence = number;
    return i;
}

// Fills the link only after all checks have passed, so on false the caller can go on with an
// untouched link. The layout is fixed: for {"n":12,"prev":" the number ends at 7, the digest takes
// bytes 16 to 79, its quote is at 80 and the comma at 81, so the line needs at least 82 bytes.
bool readLeadingLink(const char *line, qsizetype size, ChainLink &link)
{
    static constexpr char Prev[] = ",\"prev\":\"";
    constexpr qsizetype PrevSize = sizeof Prev - 1;
    qint64 sequence = 0;
    qsizetype i = leadingNumberEnd(line, size, &sequence);
    // Only the last byte is looked at, not the JSON between: a line with a good head and a closing
    // brace counts as linked here even if its middle would not parse. A change in the middle still
    // shows, because the digest below covers the whole line.
    if (i == 0 || line[size - 1] != '}' || size - i < PrevSize || std::memcmp(line + i, Prev, PrevSize) != 0)
        return false;
    i += PrevSize;
    if (size < i + 66 || line[i + 64] != '"' || line[i + 65] != ',')
        return false;
    const std::optional<Digest> previous = digestFromHex(line + i, 64);
    if (!previous)
        return false;
    link.kind = ChainLink::Kind::Linked;
    link.sequence = sequence;
    link.previous = previous;
    link.digest = lineSha256(line, size);
    return true;
}

// An empty line is blank too. The cast matters: UTF-8 bytes of Cyrillic text are negative where
// char is signed, and isspace is undefined for such values.
bool isBlank(const char *line, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        if (!std::isspace(static_cast<unsigned char>(line[i])))
            return false;
    return true;
}
} // namespace

// Sorts a line into one of four kinds, trying the cheap ways first: blank, then the fixed head,
// then the full JSON parse. An incomplete line is never parsed or hashed, so it ends as Damaged
// even if its text happens to be whole. The digest is taken from the raw bytes, not from the
// parsed entry, so spacing and field order count as well.
ChainLink chainLinkOf(const char *line, qsizetype size, bool complete)
{
    ChainLink link;
    if (isBlank(line, size))
        return link;
    if (complete && readLeadingLink(line, size, link))
        return link;
    const std::optional<JournalEntry> entry =
        complete ? parseJournalLine(QByteArray(line, size)) : std::nullopt;
    if (!entry) {
        // The number leads each line: a fragment long enough still tells which entry it was.
        link.kind = ChainLink::Kind::Damaged;
        // The longest match is 5 + 18 + 1 = 24 characters, so the first 32 bytes are enough
        // however long the fragment is. Without a match the sequence keeps its initial value.
        static const QRegularExpression number(QStringLiteral("^\\{\"n\":(\\d{1,18}),"));
        const QRegularExpressionMatch match =
            number.match(QString::fromLatin1(line, std::min<qsizetype>(size, 32)));
        if (match.hasMatch())
            link.sequence = match.captured(1).toLongLong();
        return link;
    }
    link.digest = lineSha256(line, size);
    // Both the number and the link are needed to place an entry in the chain. It still gets its
    // digest, but the checker neither accepts it nor lets it move the chain on.
    if (entry->sequence <= 0 || entry->previousDigest.isEmpty()) {
        link.kind = ChainLink::Kind::Unlinked;
        return link;
    }
    link.kind = ChainLink::Kind::Linked;
    link.sequence = entry->sequence;
    const QByteArray previous = entry->previousDigest.toLatin1();
    // A link that is not 64 lowercase hex digits leaves this empty while the kind stays Linked. An
    // empty value equals no digest, so the checker's comparison fails and shows it as a break.
    link.previous = digestFromHex(previous.constData(), previous.size());
    return link;
}

// Reads just the number and neither hashes nor looks at the rest of the line; 0 means that the
// line does not open with a positive number in the journal's own form.
qint64 leadingSequence(const char *line, qsizetype size)
{
    qint64 sequence = 0;
    return leadingNumberEnd(line, size, &sequence) ? sequence : 0;
}

// Call it before the first feed: entries already accepted are not looked at again. Text that is
// not 64 lowercase hex digits leaves m_expected empty, and then no entry matches.
void ChainChecker::expect(const QString &digest)
{
    m_expecting = !digest.isEmpty();
    const QByteArray hex = digest.toLatin1();
    m_expected = digestFromHex(hex.constData(), hex.size());
}

void ChainChecker::report(const QString &file, qint64 line, qint64 offset, JournalBreak::Kind kind,
                          qint64 missing)
{
    m_breaks.append(JournalBreak{file, line, offset, kind, missing, {}});
    // Breaks are counted as "before" until the expected entry has been accepted. check() reports
    // before it accepts, so a break found on arriving at that entry is still counted.
    if (!m_expectedAt)
        ++m_breaksBeforeExpected;
}

void ChainChecker::addUnreadable(const QString &file, const QString &why)
{
    m_breaks.append(JournalBreak{file, 0, -1, JournalBreak::Kind::Unreadable, 0, why});
    if (!m_expectedAt)
        ++m_breaksBeforeExpected;
}

// Makes the entry the one that the next must follow, and forgets the damaged numbers, which only
// bridge the gap between two accepted entries. The first entry with the expected digest wins;
// later ones do not move the mark. m_entries already includes this entry, so the difference taken
// in result() counts only those after it.
void ChainChecker::accept(const Entry &entry)
{
    m_lastEntry = entry;
    m_damagedUpTo = 0;
    if (m_expecting && entry.digest == m_expected && !m_expectedAt) {
        m_expectedAt = entry;
        m_expectedEntries = m_entries;
    }
}

void ChainChecker::feed(const JournalLine &line)
{
    feed(line, chainLinkOf(line.bytes.constData(), line.bytes.size(), line.complete));
}

// Takes a link worked out earlier, so the line's bytes may be empty; the other overload would take
// such a line for a blank one.
void ChainChecker::feed(const JournalLine &line, const ChainLink &link)
{
    switch (link.kind) {
    case ChainLink::Kind::Blank:
        report(line.file, line.line, line.offset, JournalBreak::Kind::Blank);
        return;
    case ChainLink::Kind::Damaged:
        report(line.file, line.line, line.offset, JournalBreak::Kind::Torn);
        // A damaged entry that still shows the next number takes that number's place.
        if (const qint64 expected = std::max(m_damagedUpTo, m_lastEntry ? m_lastEntry->sequence : 0) + 1;
            link.sequence == expected)
            m_damagedUpTo = link.sequence;
        return;
    case ChainLink::Kind::Unlinked:
        ++m_entries;
        report(line.file, line.line, line.offset, JournalBreak::Kind::Unprotected);
        return;
    case ChainLink::Kind::Linked:
        ++m_entries;
        check(Entry{line.file, line.line, line.offset, link.sequence, link.digest, link.previous});
        return;
    }
}

// Compares an entry with the last accepted one, first by number and then by link. The reports
// about the last entry must come before accept(), because `last` refers to the very object that
// accept() overwrites.
void ChainChecker::check(const Entry &entry)
{
    using Kind = JournalBreak::Kind;
    if (!m_lastEntry) {
        // A journal that opens with entry 4 lacks 3 entries. If a damaged line already stood for
        // number 1, entry 2 is no gap, since 2 is not greater than 1 + 1.
        if (entry.sequence > 1 + m_damagedUpTo)
            report(entry.file, entry.line, entry.offset, Kind::StartMissing,
                   entry.sequence - 1 - m_damagedUpTo);
        else if (entry.sequence == 1 && entry.previous != Digest{}) // the start: 64 zeros
            report(entry.file, entry.line, entry.offset, Kind::Edited);
        accept(entry);
        return;
    }
    const Entry &last = *m_lastEntry;
    const qint64 before = std::max(last.sequence, m_damagedUpTo); // the number the entry must follow
    if (entry.sequence == before + 1) {
        // Linked to the last whole entry, unless a damaged entry stands between them.
        if (before == last.sequence && entry.previous != last.digest)
            report(last.file, last.line, last.offset, Kind::Edited);
        accept(entry);
    } else if (entry.sequence > before + 1) {
        // With 5 before and 8 now, 8 - 5 - 1 = 2 entries are missing. Accepting the entry restarts
        // the chain from it, so one gap gives one break and not one for each later entry.
        report(entry.file, entry.line, entry.offset, Kind::Removed, entry.sequence - before - 1);
        accept(entry);
    } else if (entry.sequence == last.sequence && entry.previous == last.previous) {
        // Two entries for one place: the one the chain goes on from is the genuine one (decided
        // here by the first link that follows: until then the later is taken, the earlier said).
        report(last.file, last.line, last.offset, Kind::Inserted);
        accept(entry);
    } else {
        // Not accepted: the chain still waits for the successor of the last entry, so a stray old
        // number does not disturb what comes after it.
        report(entry.file, entry.line, entry.offset, Kind::Inserted);
    }
}

void ChainChecker::finish()
{
}

// Starts a checker as if it had already walked to the end of the given run, without reading those
// lines again. The entry count begins at the run's last number, which fits a chain numbered from 1
// without gaps. Any expected digest has to be set on the returned checker and is then looked for
// only in what is fed afterwards.
ChainChecker ChainChecker::resumedAfter(const QString &file, const ChainRun &last)
{
    ChainChecker checker;
    checker.m_entries = last.last;
    checker.m_lastEntry =
        Entry{file, last.lastLine, last.lastOffset, last.last, last.digest, last.lastPrevious};
    return checker;
}

// A snapshot that changes nothing in the checker. The last entry here is the last accepted one, so
// an unlinked or inserted line at the end counts in entries but does not become the last.
JournalCheck ChainChecker::result() const
{
    JournalCheck check;
    check.breaks = m_breaks;
    check.entries = m_entries;
    if (m_lastEntry) {
        check.lastFile = m_lastEntry->file;
        check.lastLine = m_lastEntry->line;
        check.lastSequence = m_lastEntry->sequence;
        check.lastDigest = digestHex(m_lastEntry->digest);
    }
    check.expectedFound = m_expectedAt.has_value();
    if (m_expectedAt) {
        check.expectedFile = m_expectedAt->file;
        check.expectedLine = m_expectedAt->line;
        check.expectedSequence = m_expectedAt->sequence;
        // If the expected entry was the 3rd of 10 counted, this gives 7; unlinked and inserted
        // entries are among those counted.
        check.entriesAfterExpected = m_entries - m_expectedEntries;
    }
    check.breaksBeforeExpected = m_breaksBeforeExpected;
    return check;
}

namespace
{
// A day file, read whole in as few reads as it allows, each byte once: first its head (to find
// where it joins the merge), then the rest when the chain reaches it. The lines are taken where
// they stand in the buffer.
class DayFile
{
  public:
    DayFile(QString name, int fd) : m_name(std::move(name)), m_fd(fd) {}
    // The object owns the descriptor, which is why copying is deleted: a second owner would close
    // the same number twice.
    ~DayFile() { ::close(m_fd); }
    DayFile(const DayFile &) = delete;
    DayFile &operator=(const DayFile &) = delete;

    // The number of the file's first linked entry (0 when it has none): the order in which files
    // join the merge. Reads no further than that entry.
    qint64 firstSequence()
    {
        // Nothing is consumed here: m_begin stays 0, so readMore drops no bytes, `at` stays valid
        // across reads, and next() later begins with the first line from the same buffer.
        for (qsizetype at = 0;;) {
            const qsizetype newline = m_buffer.indexOf('\n', at);
            if (newline >= 0) {
                if (const qint64 sequence = sequenceOf(at, newline))
                    return sequence;
                at = newline + 1;
            } else if (m_eof || m_buffer.size() - at > MaxLine) {
                return 0; // none (a torn last line or an endless one is no entry): it joins first
            } else {
                // Each read is as large as what is already held, so the buffer grows 4096, 8192,
                // 16384 and a late first entry costs few reads.
                readMore(std::max(HeadBytes, m_buffer.size()));
            }
        }
    }

    // The next line and its link; false at the end (or on a read error: error() is then set).
    bool next(JournalLine &line, ChainLink &link)
    {
        for (;;) {
            const char *begin = m_buffer.constData() + m_begin;
            const qsizetype left = m_buffer.size() - m_begin;
            const auto *newline = static_cast<const char *>(std::memchr(begin, '\n', size_t(left)));
            // Three things end the wait for more bytes: a newline, the end of the file, or more
            // than MaxLine bytes without a newline. The last keeps a file with no newlines from
            // filling the memory.
            if (newline || m_eof || left > MaxLine) {
                if (left == 0 && m_eof)
                    return false;
                // A line longer than any entry is passed on in pieces, each torn.
                qsizetype length = newline ? newline - begin : left;
                const bool complete = newline && length <= MaxLine;
                length = std::min(length, MaxLine);
                line.file = m_name;
                line.line = ++m_line;
                line.offset = m_offset + m_begin;
                line.complete = complete;
                link = chainLinkOf(begin, length, complete);
                // The bytes are kept only where the chain reports the line (a break names it).
                line.bytes.clear();
                // The newline is skipped only after a complete line. After a piece the position
                // stays directly behind it, so the next call goes on within the same long line.
                m_begin += complete ? length + 1 : length;
                return true;
            }
            readMore(ChunkBytes);
        }
    }
    int error() const { return m_error; }
    const QString &name() const { return m_name; }
    // Done with the file: its memory goes.
    void release() { m_buffer = QByteArray(); }

  private:
    static constexpr qsizetype MaxLine = 1 << 20;
    static constexpr qsizetype HeadBytes = 4096;
    // Most day files are read in one go; a bigger one in chunks of this (its memory stays bounded).
    static constexpr qsizetype ChunkBytes = qsizetype(64) << 20;

    // Uses the same classification as the merge, so unlinked, damaged and blank lines do not set a
    // file's place in the order.
    qint64 sequenceOf(qsizetype from, qsizetype to) const
    {
        const ChainLink link = chainLinkOf(m_buffer.constData() + from, to - from);
        return link.kind == ChainLink::Kind::Linked ? link.sequence : 0;
    }

    // Appends up to `bytes` more of the file (what is already consumed is dropped first).
    void readMore(qsizetype bytes)
    {
        // Offset and buffer must change together: m_offset + m_begin is the next line's place in
        // the file, and m_offset + m_buffer.size() is where the next read starts.
        if (m_begin > 0) {
            m_offset += m_begin;
            m_buffer.remove(0, m_begin);
            m_begin = 0;
        }
        struct stat st {
        };
        const qint64 read = m_offset + m_buffer.size();
        // For a file of 10000 bytes with 4096 read, this asks for 5905 and gets 5904; the
        // following pread returns 0 and sets m_eof in the same call. Without the extra byte the
        // end would take another round to notice.
        if (bytes > HeadBytes && ::fstat(m_fd, &st) == 0 && st.st_size > read)
            bytes = std::min<qint64>(bytes, st.st_size - read + 1); // +1: the end shows at once
        const qsizetype had = m_buffer.size();
        m_buffer.resize(had + bytes);
        qsizetype got = 0;
        while (got < bytes) {
            const ssize_t n = ::pread(m_fd, m_buffer.data() + had + got, size_t(bytes - got), read + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                m_error = errno;
            // An error ends the file just as its end does, so next() still hands out the bytes
            // already read and then stops; error() alone tells the two apart.
            if (n <= 0) {
                m_eof = true;
                break;
            }
            got += n;
        }
        m_buffer.resize(had + got);
    }

    QString m_name;
    int m_fd;
    QByteArray m_buffer;
    qsizetype m_begin = 0; // of the next line in m_buffer
    qint64 m_offset = 0;   // of m_buffer[0] in the file
    qint64 m_line = 0;
    bool m_eof = false;
    int m_error = 0;
};

// One day file in the merge: the lines up to its next linked entry.
struct Cursor {
    std::unique_ptr<DayFile> file;
    QList<QPair<JournalLine, ChainLink>> waiting; // lines before the next linked entry, and it last
    qint64 key = 0;                               // the next linked entry's number; -1 at the end

    void advance()
    {
        waiting.clear();
        JournalLine line;
        ChainLink link;
        while (file->next(line, link)) {
            waiting.append({line, link});
            if (link.kind == ChainLink::Kind::Linked) {
                key = link.sequence;
                return;
            }
        }
        // Lines after the file's last linked entry may still be waiting at this point and have to
        // be fed before the cursor is dropped.
        key = -1;
    }
};

} // namespace

QStringList journalDayFiles(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            const QDir folder(path);
            // QDir::System also lists broken links and special files, so they reach the open
            // instead of silently dropping out. Sorting by name puts files named by date in day
            // order.
            for (const QString &name :
                 folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files | QDir::System, QDir::Name))
                files << folder.filePath(name);
        } else {
            files << path;
        }
    }
    return files;
}

// Divides a file into stretches where each entry follows the one before by both number and link:
// entries 1, 2, 3, 7, 8 with good links give the runs 1–3 and 7–8. It is stricter than the
// checker, since any blank, damaged or unlinked line, unreadable link or read error gives nothing
// at all. An empty file gives an empty list, which is a different answer.
std::optional<QList<ChainRun>> chainRunsOf(const QString &path)
{
    int err = 0;
    const int fd = openRegularFile(path, O_RDONLY, &err);
    if (fd < 0)
        return std::nullopt;
    DayFile file(path, fd);
    QList<ChainRun> runs;
    JournalLine line;
    ChainLink link;
    while (file.next(line, link)) {
        if (link.kind != ChainLink::Kind::Linked || !link.previous)
            return std::nullopt;
        if (runs.isEmpty() || link.sequence != runs.last().last + 1 || *link.previous != runs.last().digest)
            runs.append(ChainRun{link.sequence, *link.previous});
        // Taken only after the append, which may move the list's elements.
        ChainRun &run = runs.last();
        run.last = link.sequence;
        run.lastLine = line.line;
        run.lastOffset = line.offset;
        run.lastPrevious = *link.previous;
        run.digest = link.digest;
    }
    if (file.error())
        return std::nullopt;
    return runs;
}

ChainChecker checkJournal(const QStringList &paths, const QString &expected)
{
    ChainChecker checker;
    checker.expect(expected);
    struct Pending {
        qint64 first = 0;
        std::unique_ptr<DayFile> file;
    };
    std::vector<Pending> files;
    for (const QString &path : journalDayFiles(paths)) {
        int err = 0;
        const int fd = openRegularFile(path, O_RDONLY, &err);
        if (fd < 0) {
            // Reported before any entry is fed, so a file that cannot be opened always counts as a
            // break before the expected entry.
            checker.addUnreadable(path, fileErrorText(err, PathKind::File, path));
            continue;
        }
        auto file = std::make_unique<DayFile>(path, fd);
        const qint64 first = file->firstSequence();
        files.push_back({first, std::move(file)});
    }
    // Files with no linked entry have 0 and come first; the stable sort keeps files with equal
    // numbers in the order of their paths.
    std::stable_sort(files.begin(), files.end(),
                     [](const Pending &a, const Pending &b) { return a.first < b.first; });

    // The files are merged by the numbers of their entries; a file joins when the chain reaches
    // its first number, so in the usual journal (each day after the one before) one is open.
    std::vector<std::unique_ptr<Cursor>> open;
    size_t nextFile = 0;
    const auto release = [&checker](Cursor &cursor) {
        for (const auto &[line, link] : cursor.waiting)
            checker.feed(line, link);
        cursor.waiting.clear();
    };
    const auto close = [&checker](Cursor &cursor) {
        if (const int err = cursor.file->error())
            checker.addUnreadable(cursor.file->name(),
                                  fileErrorText(err, PathKind::File, cursor.file->name()));
        cursor.file->release();
    };
    for (;;) {
        auto lowest = std::min_element(open.begin(), open.end(),
                                       [](const auto &a, const auto &b) { return a->key < b->key; });
        // If one file holds 1 to 5 and 7 and another begins with 6, the second joins once the
        // first one's key is 7, and its 6 is then the lowest. A cursor at its end has -1, below
        // any file's number, so it is emptied before another file joins.
        if (nextFile < files.size() && (lowest == open.end() || files[nextFile].first <= (*lowest)->key)) {
            auto cursor = std::make_unique<Cursor>();
            cursor->file = std::move(files[nextFile].file);
            ++nextFile;
            cursor->advance();
            open.push_back(std::move(cursor));
            // push_back may have invalidated `lowest`, so the search starts again.
            continue;
        }
        if (lowest == open.end())
            break;
        Cursor &cursor = **lowest;
        release(cursor);
        cursor.advance();
        if (cursor.key < 0) {
            // Feeds the lines left after the last linked entry while the file is still in turn; a
            // read error is reported after them, and erasing the cursor then closes the
            // descriptor.
            release(cursor);
            close(cursor);
            open.erase(lowest);
        }
    }
    checker.finish();
    return checker;
}

JournalCheck verifyJournal(const QStringList &paths, const QString &expected)
{
    return checkJournal(paths, expected).result();
}

QString verifyCommand(const QString &digest)
{
    return QStringLiteral("fininspector --verify-journal --expect ") + digest;
}

// Needs the check of the whole folder, since it compares the last accepted entry with the head.
// Head 12 against last 10 means 2 entries removed at the end; head 10 against last 12 means
// entries the head does not know. A missing head gives no break.
QList<JournalBreak> endAgainstHead(const QString &folder, const JournalCheck &check)
{
    JournalHead head;
    const QString headPath = folder + QStringLiteral("/journal.head");
    switch (readJournalHead(folder, &head)) {
    case JournalHeadState::Missing:
        return {};
    case JournalHeadState::Damaged:
        return {JournalBreak{headPath, 0, -1, JournalBreak::Kind::HeadDamaged, 0, {}}};
    case JournalHeadState::Read:
        break;
    }
    const QString named = QString::number(head.sequence) + QStringLiteral(", ") + head.file;
    const QString lastFile = check.lastFile.isEmpty() ? headPath : check.lastFile;
    if (head.sequence > check.lastSequence)
        return {JournalBreak{lastFile, check.lastLine, -1, JournalBreak::Kind::EndRemoved,
                             head.sequence - check.lastSequence, named}};
    if (head.sequence < check.lastSequence)
        return {JournalBreak{lastFile, check.lastLine, -1, JournalBreak::Kind::EndUnmarked, 0, named}};
    // The numbers agree, so the last entry itself differs. The chain alone cannot tell this,
    // because no later entry carries a link to it.
    if (head.digest != check.lastDigest)
        return {JournalBreak{lastFile, check.lastLine, -1, JournalBreak::Kind::Edited, 0,
                             QStringLiteral("её отпечаток не тот, что в journal.head")}};
    return {};
}

// Replaces characters that could break a line of the output or turn its reading direction, so a
// file name cannot change how the report looks. A newline comes out as <U+000A>.
QString printablePath(const QString &path)
{
    QString text;
    text.reserve(path.size());
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069))
            text += QStringLiteral("<U+%1>").arg(QString::number(u, 16).toUpper().rightJustified(4, u'0'));
        else
            text += c;
    }
    return text;
}

int runVerifyJournal(const QStringList &arguments, QTextStream &out)
{
    static const QRegularExpression digestPattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString usage =
        QStringLiteral("Вызов: fininspector --verify-journal [--expect ОТПЕЧАТОК] [ФАЙЛ или ПАПКА…]");
    QString expected;
    QStringList paths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--expect")) {
            if (!expected.isEmpty()) {
                out << QStringLiteral("--expect дан дважды: проверяется одна запись за раз.") << Qt::endl
                    << usage << Qt::endl;
                return VerifyUsage;
            }
            if (i + 1 >= arguments.size() || !digestPattern.match(arguments[i + 1]).hasMatch()) {
                out << QStringLiteral("После --expect нужен отпечаток записи: 64 шестнадцатеричные цифры.")
                    << Qt::endl;
                return VerifyUsage;
            }
            expected = arguments[++i].toLower();
        } else if (argument.size() > 1 && argument.startsWith(u'-')) {
            out << QStringLiteral("Неизвестный параметр «") << printablePath(argument) << QStringLiteral("».")
                << Qt::endl
                << usage << Qt::endl;
            return VerifyUsage;
        } else if (digestPattern.match(argument).hasMatch() && !QFileInfo::exists(argument)) {
            out << QStringLiteral("«") << argument
                << QStringLiteral("» — отпечаток записи, а не файл; проверка записи: ")
                << verifyCommand(argument.toLower()) << Qt::endl;
            return VerifyUsage;
        } else {
            paths << argument;
        }
    }
    const QStringList given = paths.isEmpty() ? QStringList{Journal::defaultFolder()} : paths;
    for (const QString &path : given) {
        struct stat st {
        };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
            out << QStringLiteral("Нет файла или папки журнала: ") << printablePath(path) << Qt::endl;
            return VerifyUnreadable;
        }
    }
    JournalCheck check = verifyJournal(given, expected);
    // The chain cannot show what follows its last entry: the head, written before each entry, can.
    if (given.size() == 1 && QFileInfo(given.first()).isDir())
        check.breaks += endAgainstHead(given.first(), check);
    if (check.entries == 0 && check.breaks.isEmpty()) {
        out << QStringLiteral("Нет записей: ")
            << (journalDayFiles(given).isEmpty() ? QStringLiteral("файлов журнала (*.jsonl) нет в ")
                                                 : QStringLiteral("файлы журнала пусты: "))
            << printablePath(given.join(QStringLiteral(", "))) << u'.' << Qt::endl;
        return VerifyUnreadable;
    }
    bool unreadable = false;
    for (const JournalBreak &b : check.breaks) {
        unreadable = unreadable || b.kind == JournalBreak::Kind::Unreadable;
        out << printablePath(b.file);
        if (b.line > 0)
            out << u':' << b.line;
        out << QStringLiteral(": ") << breakText(b) << Qt::endl;
    }
    // Paths are text, never a format: each part is written on its own.
    out << QStringLiteral("Записей: ") << check.entries << u'.';
    if (!check.lastDigest.isEmpty())
        out << QStringLiteral(" Последняя: № ") << check.lastSequence << QStringLiteral(", ")
            << printablePath(check.lastFile) << u':' << check.lastLine << QStringLiteral(", SHA-256 ")
            << check.lastDigest << u'.';
    out << u' '
        << (check.breaks.isEmpty()
                ? QStringLiteral("Журнал цел.")
                : QStringLiteral("Нарушений: ") + QString::number(check.breaks.size()) + u'.')
        << Qt::endl;
    if (!expected.isEmpty()) {
        if (check.expectedFound) {
            out << QStringLiteral("Запись ") << expected << QStringLiteral(" в цепочке: № ")
                << check.expectedSequence << QStringLiteral(", ") << printablePath(check.expectedFile) << u':'
                << check.expectedLine << QStringLiteral("; за ней записей: ") << check.entriesAfterExpected
                << u'.';
            out << (check.breaksBeforeExpected == 0
                        ? QStringLiteral(" От первой записи журнала до неё цепочка цела.")
                        : QStringLiteral(" До неё цепочка нарушена."))
                << Qt::endl;
        } else {
            out << QStringLiteral("Записи ") << expected
                << QStringLiteral(" в цепочке нет: она удалена или изменена.") << Qt::endl;
        }
    }
    // The order sets which code wins. An unread file could hold the expected entry, so Unreadable
    // comes before NotFound, and a missing expected entry outweighs other breaks. With --expect,
    // breaks elsewhere still give VerifyBroken even when the entry was found.
    if (unreadable)
        return VerifyUnreadable;
    if (!expected.isEmpty() && !check.expectedFound)
        return VerifyNotFound;
    return check.breaks.isEmpty() ? VerifyWhole : VerifyBroken;
}
