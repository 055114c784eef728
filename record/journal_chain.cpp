#include "record/journal_chain.h"

#include "record/file_io.h"
#include "record/journal.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

QString breakText(const JournalBreak &b)
{
    switch (b.kind) {
    case JournalBreak::Kind::Edited:
        return QStringLiteral("запись изменена");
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
    }
    return {};
}

namespace
{
// The chain's fields as the journal writes them, at the head of the line: {"n":N,"prev":"<hex>",
// Read without a JSON parse (the check of a big journal is bound by this); a line that is not so
// is parsed in full.
bool readLeadingLink(const QByteArray &line, ChainLink &link)
{
    static constexpr char Head[] = "{\"n\":";
    static constexpr char Prev[] = ",\"prev\":\"";
    if (!line.startsWith(Head) || !line.endsWith('}'))
        return false;
    qsizetype i = sizeof Head - 1;
    qint64 sequence = 0;
    const qsizetype digits = i;
    while (i < line.size() && i - digits < 18 && line[i] >= '0' && line[i] <= '9')
        sequence = sequence * 10 + (line[i++] - '0');
    if (i == digits || sequence <= 0 || line.mid(i, sizeof Prev - 1) != Prev)
        return false;
    i += sizeof Prev - 1;
    if (line.size() < i + 66 || line[i + 64] != '"' || line[i + 65] != ',')
        return false;
    const QByteArray previous = line.mid(i, 64);
    for (const char c : previous)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    link.kind = ChainLink::Kind::Linked;
    link.sequence = sequence;
    link.previous = QString::fromLatin1(previous);
    link.digest = lineDigest(line);
    return true;
}
} // namespace

ChainLink chainLinkOf(const QByteArray &line, bool complete)
{
    ChainLink link;
    if (line.trimmed().isEmpty())
        return link;
    if (complete && readLeadingLink(line, link))
        return link;
    const std::optional<JournalEntry> entry = complete ? parseJournalLine(line) : std::nullopt;
    if (!entry) {
        // The number leads each line: a fragment long enough still tells which entry it was.
        link.kind = ChainLink::Kind::Damaged;
        static const QRegularExpression number(QStringLiteral("^\\{\"n\":(\\d{1,18}),"));
        const QRegularExpressionMatch match = number.match(QString::fromLatin1(line.left(32)));
        if (match.hasMatch())
            link.sequence = match.captured(1).toLongLong();
        return link;
    }
    link.digest = entry->digest;
    if (entry->sequence <= 0 || entry->previousDigest.isEmpty()) {
        link.kind = ChainLink::Kind::Unlinked;
        return link;
    }
    link.kind = ChainLink::Kind::Linked;
    link.sequence = entry->sequence;
    link.previous = entry->previousDigest;
    return link;
}

void ChainChecker::report(const QString &file, qint64 line, qint64 offset, JournalBreak::Kind kind,
                          qint64 missing)
{
    m_breaks.append(JournalBreak{file, line, offset, kind, missing, {}});
    if (!m_expectedAt)
        ++m_breaksBeforeExpected;
}

void ChainChecker::addUnreadable(const QString &file, const QString &why)
{
    m_breaks.append(JournalBreak{file, 0, -1, JournalBreak::Kind::Unreadable, 0, why});
    if (!m_expectedAt)
        ++m_breaksBeforeExpected;
}

void ChainChecker::accept(const Entry &entry)
{
    m_lastEntry = entry;
    m_last = entry;
    m_damagedUpTo = 0;
    if (!m_expected.isEmpty() && entry.digest == m_expected && !m_expectedAt) {
        m_expectedAt = entry;
        m_expectedEntries = m_entries;
    }
}

void ChainChecker::feed(const JournalLine &line)
{
    feed(line, chainLinkOf(line.bytes, line.complete));
}

void ChainChecker::feed(const JournalLine &line, const ChainLink &link)
{
    switch (link.kind) {
    case ChainLink::Kind::Blank:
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

void ChainChecker::check(const Entry &entry)
{
    using Kind = JournalBreak::Kind;
    if (!m_lastEntry) {
        if (entry.sequence > 1 + m_damagedUpTo)
            report(entry.file, entry.line, entry.offset, Kind::StartMissing,
                   entry.sequence - 1 - m_damagedUpTo);
        else if (entry.sequence == 1 && entry.previous != chainStartDigest())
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
        report(entry.file, entry.line, entry.offset, Kind::Removed, entry.sequence - before - 1);
        accept(entry);
    } else if (entry.sequence == last.sequence && entry.previous == last.previous) {
        // Two entries for one place: the one the chain goes on from is the genuine one (decided
        // here by the first link that follows: until then the later is taken, the earlier said).
        report(last.file, last.line, last.offset, Kind::Inserted);
        accept(entry);
    } else {
        report(entry.file, entry.line, entry.offset, Kind::Inserted);
    }
}

void ChainChecker::finish()
{
}

namespace
{
// Reads a day file line by line, in blocks.
class LineReader
{
  public:
    LineReader(QString file, int fd) : m_file(std::move(file)), m_fd(fd) {}
    ~LineReader() { ::close(m_fd); }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // The next line; false at the end (or on a read error: error() is then set).
    bool next(JournalLine &out)
    {
        constexpr qsizetype MaxLine = 1 << 20;
        for (;;) {
            const qsizetype newline = m_buffer.indexOf('\n', m_begin);
            if (newline >= 0 || m_eof || m_buffer.size() - m_begin > MaxLine) {
                if (m_begin >= m_buffer.size() && m_eof)
                    return false;
                const qsizetype end = newline >= 0 ? newline : m_buffer.size();
                out.file = m_file;
                out.line = ++m_line;
                out.offset = m_offset + m_begin;
                out.bytes = m_buffer.mid(m_begin, end - m_begin);
                out.complete = newline >= 0;
                m_begin = newline >= 0 ? newline + 1 : m_buffer.size();
                return true;
            }
            m_offset += m_begin;
            m_buffer.remove(0, m_begin);
            m_begin = 0;
            const qsizetype had = m_buffer.size();
            m_buffer.resize(had + Block);
            ssize_t n;
            do
                n = ::pread(m_fd, m_buffer.data() + had, Block, m_offset + had);
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                m_error = errno;
                m_buffer.resize(had);
                m_eof = true;
                continue;
            }
            m_buffer.resize(had + n);
            if (n == 0)
                m_eof = true;
        }
    }
    int error() const { return m_error; }
    const QString &file() const { return m_file; }

  private:
    static constexpr qsizetype Block = 1 << 20;
    QString m_file;
    int m_fd;
    QByteArray m_buffer;
    qsizetype m_begin = 0;
    qint64 m_offset = 0; // of m_buffer[0] in the file
    qint64 m_line = 0;
    bool m_eof = false;
    int m_error = 0;
};

// One day file in the merge: the lines up to its next linked entry.
struct Cursor {
    std::unique_ptr<LineReader> reader;
    QList<QPair<JournalLine, ChainLink>> waiting; // lines before the next linked entry, and it last
    qint64 key = 0;                               // the next linked entry's number; -1 at the end

    void advance()
    {
        waiting.clear();
        JournalLine line;
        while (reader->next(line)) {
            const ChainLink link = chainLinkOf(line.bytes, line.complete);
            waiting.append({line, link});
            if (link.kind == ChainLink::Kind::Linked) {
                key = link.sequence;
                return;
            }
        }
        key = -1;
    }
};

QStringList dayFiles(const QStringList &paths)
{
    QStringList files;
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir()) {
            const QDir folder(path);
            for (const QString &name :
                 folder.entryList({QStringLiteral("*.jsonl")}, QDir::Files | QDir::System, QDir::Name))
                files << folder.filePath(name);
        } else {
            files << path;
        }
    }
    return files;
}

// The first linked entry's number in a file (0 when it has none): the order in which files join
// the merge.
qint64 firstSequence(int fd)
{
    qint64 first = 0;
    forEachLine(fd, 0, [&first](const QByteArray &line, bool complete) {
        const ChainLink link = chainLinkOf(line, complete);
        if (link.kind == ChainLink::Kind::Linked)
            first = link.sequence;
        return first == 0;
    });
    return first;
}
} // namespace

ChainChecker checkJournal(const QStringList &paths, const QString &expected)
{
    ChainChecker checker;
    checker.expect(expected);
    struct Pending {
        QString file;
        qint64 first = 0;
        int fd = -1;
    };
    QList<Pending> files;
    for (const QString &file : dayFiles(paths)) {
        int err = 0;
        const int fd = openRegularFile(file, O_RDONLY, &err);
        if (fd < 0) {
            checker.addUnreadable(file, fileErrorText(err, PathKind::File, file));
            continue;
        }
        files.append({file, firstSequence(fd), fd});
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const Pending &a, const Pending &b) { return a.first < b.first; });

    // The files are merged by the numbers of their entries; a file joins when the chain reaches
    // its first number, so in the usual journal (each day after the one before) one is open.
    std::vector<std::unique_ptr<Cursor>> open;
    qsizetype nextFile = 0;
    const auto release = [&checker](Cursor &cursor) {
        for (const auto &[line, link] : cursor.waiting)
            checker.feed(line, link);
        cursor.waiting.clear();
        if (cursor.reader->error())
            checker.addUnreadable(cursor.reader->file(), fileErrorText(cursor.reader->error(), PathKind::File,
                                                                       cursor.reader->file()));
    };
    for (;;) {
        auto lowest = std::min_element(open.begin(), open.end(),
                                       [](const auto &a, const auto &b) { return a->key < b->key; });
        if (nextFile < files.size() && (lowest == open.end() || files[nextFile].first <= (*lowest)->key)) {
            auto cursor = std::make_unique<Cursor>();
            cursor->reader = std::make_unique<LineReader>(files[nextFile].file, files[nextFile].fd);
            ++nextFile;
            cursor->advance();
            open.push_back(std::move(cursor));
            continue;
        }
        if (lowest == open.end())
            break;
        Cursor &cursor = **lowest;
        release(cursor);
        cursor.advance();
        if (cursor.key < 0) {
            release(cursor);
            open.erase(lowest);
        }
    }
    checker.finish();
    return checker;
}

JournalCheck verifyJournal(const QStringList &paths, const QString &expected)
{
    const ChainChecker checker = checkJournal(paths, expected);
    JournalCheck check;
    check.breaks = checker.breaks();
    check.entries = checker.entries();
    check.lastFile = checker.lastFile();
    check.lastLine = checker.lastLine();
    check.lastSequence = checker.lastSequence();
    check.lastDigest = checker.lastDigest();
    check.expectedFound = checker.expectedFound();
    check.expectedFile = checker.expectedFile();
    check.expectedLine = checker.expectedLine();
    check.expectedSequence = checker.expectedSequence();
    check.entriesAfterExpected = checker.entriesAfterExpected();
    check.breaksBeforeExpected = checker.breaksBeforeExpected();
    return check;
}

QString verifyCommand(const QString &digest)
{
    return QStringLiteral("fininspector --verify-journal --expect ") + digest;
}

int runVerifyJournal(const QStringList &arguments, QTextStream &out)
{
    static const QRegularExpression digestPattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
    QString expected;
    QStringList paths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--expect")) {
            if (i + 1 >= arguments.size() || !digestPattern.match(arguments[i + 1]).hasMatch()) {
                out << QStringLiteral("После --expect нужен отпечаток записи: 64 шестнадцатеричные цифры.")
                    << Qt::endl;
                return VerifyUsage;
            }
            expected = arguments[++i].toLower();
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
            out << QStringLiteral("Нет файла или папки журнала: ") << path << Qt::endl;
            return VerifyUnreadable;
        }
    }
    const JournalCheck check = verifyJournal(given, expected);
    bool unreadable = false;
    for (const JournalBreak &b : check.breaks) {
        unreadable = unreadable || b.kind == JournalBreak::Kind::Unreadable;
        out << b.file;
        if (b.line > 0)
            out << u':' << b.line;
        out << QStringLiteral(": ") << breakText(b) << Qt::endl;
    }
    // Paths are text, never a format: each part is written on its own.
    out << QStringLiteral("Записей: ") << check.entries << u'.';
    if (!check.lastDigest.isEmpty())
        out << QStringLiteral(" Последняя: № ") << check.lastSequence << QStringLiteral(", ")
            << check.lastFile << u':' << check.lastLine << QStringLiteral(", SHA-256 ") << check.lastDigest
            << u'.';
    out << u' '
        << (check.breaks.isEmpty()
                ? QStringLiteral("Журнал цел.")
                : QStringLiteral("Нарушений: ") + QString::number(check.breaks.size()) + u'.')
        << Qt::endl;
    if (!expected.isEmpty()) {
        if (check.expectedFound) {
            out << QStringLiteral("Запись ") << expected << QStringLiteral(" в цепочке: № ")
                << check.expectedSequence << QStringLiteral(", ") << check.expectedFile << u':'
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
    if (unreadable)
        return VerifyUnreadable;
    if (!expected.isEmpty() && !check.expectedFound)
        return VerifyNotFound;
    return check.breaks.isEmpty() ? VerifyWhole : VerifyBroken;
}
