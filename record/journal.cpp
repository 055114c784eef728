#include "record/journal.h"
#include "record/journal_columns.h"

#include "record/file_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
// Unique among the entries of every run: the run's start, its process and a count.
QString newEntryId()
{
    static const QString run = QStringLiteral("%1-%2-")
                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                   .arg(QCoreApplication::applicationPid());
    static qint64 count = 0;
    return run + QString::number(++count);
}

// Another console may be writing the journal: the lock keeps the chain a chain. An entry that
// cannot have it within the bound waits rather than holding the operation up.
bool lockWithin(int fd, int ms)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited.elapsed() >= ms)
            return false;
        ::usleep(2000);
    }
}

const char LockName[] = "journal.lock";
// Where the chain's head is: written before each entry, so that a crash between the two leaves a
// head that does not match its file and is looked for afresh.
const char HeadName[] = "journal.head";
constexpr quint64 MinFreeBytes = 1 << 20;

// Makes the journal's folder when missing, opens it into *folder and takes journal.lock in it
// into *lock (held while *lock stays open), waiting up to lockWaitMs for another console. The
// failure in words, empty on success; a lock held elsewhere is told with busyNote after it.
QString openLockedFolder(const QString &path, int lockWaitMs, Fd *folder, Fd *lock,
                         const QString &busyNote = {})
{
    if (const int err = makePrivateFolder(path))
        return fileErrorText(err, PathKind::Folder, path);
    int err = 0;
    folder->fd = openFolder(path, &err);
    if (folder->fd < 0)
        return fileErrorText(err, PathKind::Folder, path);
    lock->fd = openRegularFile(QLatin1String(LockName), O_RDWR | O_CREAT, &err, folder->fd, 0600);
    if (lock->fd < 0)
        return fileErrorText(err, PathKind::File, path + QLatin1Char('/') + QLatin1String(LockName));
    if (!lockWithin(lock->fd, lockWaitMs))
        return QStringLiteral("журнал занят другой программой (%1 с ожидания)")
                   .arg(lockWaitMs / 1000.0, 0, 'f', 1) +
               busyNote;
    return {};
}
} // namespace

QString outcomeText(const JournalEntry &entry)
{
    QString words;
    switch (entry.outcome) {
    case Outcome::Success:
        words = QStringLiteral("успешно");
        break;
    case Outcome::Refused:
        words = QStringLiteral("отказ ФР");
        if (entry.code >= 0)
            words += QStringLiteral(", код %1 (0x%2)")
                         .arg(entry.code)
                         .arg(QString::number(entry.code, 16).rightJustified(2, QLatin1Char('0')).toUpper());
        break;
    case Outcome::NoAnswer:
        words = QStringLiteral("ФР не отвечает");
        break;
    case Outcome::ShortAnswer:
        words = QStringLiteral("неполный ответ ФР");
        break;
    case Outcome::PortFailure:
        words = QStringLiteral("порт не открыт");
        break;
    case Outcome::Cancelled:
        words = QStringLiteral("отменено пользователем");
        break;
    case Outcome::NotSent: // by the console: an input error, unless the detail says otherwise
        words = entry.detail.isEmpty() ? QStringLiteral("не отправлено: ошибка во введённых данных")
                                       : QStringLiteral("не отправлено");
        break;
    case Outcome::Unconfirmed:
        words = QStringLiteral("не подтверждено");
        break;
    }
    if (entry.stage == JournalEntry::Stage::Sent)
        words = QStringLiteral("отправлено в ФР");
    if (!entry.detail.isEmpty())
        words += QStringLiteral(": ") + entry.detail;
    return words;
}

QString parametersText(const JournalEntry &entry)
{
    QStringList parts;
    for (const auto &[name, value] : entry.parameters)
        parts.append(name + QStringLiteral(": ") + value);
    return parts.join(QStringLiteral("; "));
}

QString durationText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 мс").arg(ms);
    if (ms < 60000) // tenths cut, not rounded: 59 999 ms is not «60,0 с»
        return QStringLiteral("%1,%2 с").arg(ms / 1000).arg(ms / 100 % 10);
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1 мин %2 с").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString lineDigest(const QByteArray &line)
{
    return digestHex(lineSha256(line.constData(), line.size()));
}

namespace
{
// One context, set up once and reused for every line.
class LineHasher
{
  public:
    LineHasher() : m_context(EVP_MD_CTX_new()), m_sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr))
    {
        if (!m_context || !m_sha256)
            qFatal("SHA-256 is not available");
    }
    ~LineHasher()
    {
        EVP_MD_free(m_sha256);
        EVP_MD_CTX_free(m_context);
    }
    LineHasher(const LineHasher &) = delete;
    LineHasher &operator=(const LineHasher &) = delete;

    Digest digest(const char *data, qsizetype size)
    {
        Digest digest{};
        unsigned int length = 0;
        if (EVP_DigestInit_ex(m_context, m_sha256, nullptr) != 1 ||
            EVP_DigestUpdate(m_context, data, size_t(size)) != 1 ||
            EVP_DigestFinal_ex(m_context, digest.data(), &length) != 1 || length != digest.size())
            qFatal("SHA-256 failed");
        return digest;
    }

  private:
    EVP_MD_CTX *m_context;
    EVP_MD *m_sha256;
};
} // namespace

Digest lineSha256(const char *line, qsizetype size)
{
    thread_local LineHasher hasher;
    return hasher.digest(line, size);
}

QString digestHex(const Digest &digest)
{
    static constexpr char Hex[] = "0123456789abcdef";
    QString hex(2 * qsizetype(digest.size()), Qt::Uninitialized);
    QChar *out = hex.data();
    for (const std::uint8_t byte : digest) {
        *out++ = QLatin1Char(Hex[byte >> 4]);
        *out++ = QLatin1Char(Hex[byte & 15]);
    }
    return hex;
}

std::optional<Digest> digestFromHex(const char *hex, qsizetype size)
{
    if (size != 64)
        return std::nullopt;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    Digest digest{};
    for (qsizetype i = 0; i < 32; ++i) {
        const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[size_t(i)] = std::uint8_t(high << 4 | low);
    }
    return digest;
}

QString chainStartDigest()
{
    return QString(64, QLatin1Char('0'));
}

std::optional<ChainEnd> lastChainEnd(int fd, qint64 size)
{
    // Damage after the last entry (a torn line, garbage) is passed over, but only so far.
    qint64 end = size;
    for (int chunk = 0; chunk < 16 && end > 0; ++chunk) {
        const TailLines tail = readLinesBefore(fd, end, 64);
        for (auto line = tail.lines.crbegin(); line != tail.lines.crend(); ++line) {
            if (tail.lastTorn && end == size && line == tail.lines.crbegin())
                continue;
            if (auto entry = parseJournalLine(*line))
                return ChainEnd{entry->sequence, entry->digest};
        }
        if (tail.reachedStart || tail.start >= end)
            break;
        end = tail.start;
    }
    return std::nullopt;
}

QString Journal::defaultFolder()
{
    // Not AppDataLocation: with the organization and the program both named «fininspector» that
    // would be ~/.local/share/fininspector/fininspector.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/fininspector/journal");
}

Journal::Journal(QString folder) : m_folder(std::move(folder))
{
}

QString Journal::dayFilePath(QDate day) const
{
    return m_folder + QLatin1Char('/') + day.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".jsonl");
}

bool Journal::fail(const QString &why)
{
    m_lastError = QStringLiteral("Журнал недоступен: ") + why;
    return false;
}

QString Journal::warningText() const
{
    if (m_backlog.isEmpty())
        return {};
    QString text = m_lastError + QStringLiteral("; ждут записи: %1").arg(m_backlog.size());
    if (m_dropped)
        text += QStringLiteral(", потеряно: %1").arg(m_dropped);
    return text;
}

bool Journal::append(JournalEntry &entry)
{
    if (entry.id.isEmpty())
        entry.id = newEntryId();
    entry.digest.clear();
    if (flushBacklog() && write(entry))
        return true;
    if (m_backlog.size() < MaxBacklog)
        m_backlog.append(entry);
    else
        ++m_dropped; // the earliest are kept: they are the ones a dispute would turn on
    return false;
}

// Written now or not at all: a request that does not go out must leave no «отправлено» waiting.
QString Journal::appendSent(JournalEntry &entry)
{
    entry.stage = JournalEntry::Stage::Sent;
    if (entry.id.isEmpty())
        entry.id = newEntryId();
    entry.digest.clear();
    if (flushBacklog() && write(entry))
        return entry.id;
    return {};
}

bool Journal::retry()
{
    return flushBacklog();
}

bool Journal::flushBacklog()
{
    while (!m_backlog.isEmpty()) {
        if (!write(m_backlog.first()))
            return false;
        m_backlog.removeFirst();
    }
    m_dropped = 0;
    return true;
}

namespace
{
QByteArray headLine(const JournalHead &head)
{
    QByteArray line = QByteArray::number(head.sequence) + ' ' + head.digest.toLatin1() + ' ' +
                      QFile::encodeName(head.file) + ' ' + QByteArray::number(head.size) + '\n';
    return line.leftJustified(160, ' '); // one size: each write covers the one before
}

std::optional<JournalHead> parseHead(const QByteArray &bytes)
{
    const QList<QByteArray> parts = bytes.trimmed().split(' ');
    if (parts.size() != 4)
        return std::nullopt;
    JournalHead head;
    bool sequenceOk = false, sizeOk = false;
    head.sequence = parts[0].toLongLong(&sequenceOk);
    head.digest = QString::fromLatin1(parts[1]);
    head.file = QFile::decodeName(parts[2]);
    head.size = parts[3].toLongLong(&sizeOk);
    if (!sequenceOk || !sizeOk || head.sequence <= 0 || head.digest.size() != 64 ||
        !head.file.endsWith(QLatin1String(".jsonl")) || head.file.contains(QLatin1Char('/')))
        return std::nullopt;
    return head;
}

QByteArray readHeadBytes(int headFd)
{
    char bytes[256];
    const ssize_t n = ::pread(headFd, bytes, sizeof bytes, 0);
    return n > 0 ? QByteArray(bytes, n) : QByteArray();
}

// The chain's true head: the entry with the highest number among the day files' last entries,
// whatever their names (a clock set back writes into an earlier day's file).
ChainEnd scanForHead(const QString &folder, int folderFd)
{
    ChainEnd head{0, chainStartDigest()};
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.jsonl")}, QDir::Files);
    for (const QString &name : names) {
        int err = 0;
        Fd file{openRegularFile(name, O_RDONLY, &err, folderFd)};
        struct stat st {
        };
        if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
            continue;
        if (auto end = lastChainEnd(file.fd, st.st_size); end && end->sequence > head.sequence)
            head = *end;
    }
    return head;
}

// A line cut short (a write that failed part way, a crash) is no entry: it is cut off before
// the next one is written, so the file holds whole entries only.
bool cutTornTail(int fd, qint64 *size)
{
    if (*size == 0)
        return true;
    char last = '\n';
    if (::pread(fd, &last, 1, *size - 1) != 1)
        return false;
    if (last == '\n')
        return true;
    qint64 keep = 0; // after the last newline
    for (qint64 end = *size; end > 0 && keep == 0;) {
        char block[4096];
        const qint64 from = std::max<qint64>(0, end - qint64(sizeof block));
        const ssize_t n = ::pread(fd, block, size_t(end - from), from);
        if (n != end - from)
            return false;
        for (qint64 i = n - 1; i >= 0; --i)
            if (block[i] == '\n') {
                keep = from + i + 1;
                break;
            }
        end = from;
    }
    if (::ftruncate(fd, keep) != 0)
        return false;
    *size = keep;
    return true;
}

// Whether the head is where the chain stands: its file ends (size and all) with the entry it
// names. A head that only names the right file and size (a stale one, a forged one) is looked for
// afresh: linking to it would break the chain.
bool headHolds(const JournalHead &head, int folderFd, const QString &openName, int openFd, qint64 openSize)
{
    Fd other;
    int fd = openFd;
    qint64 size = openSize;
    if (head.file != openName) {
        int err = 0;
        other.fd = openRegularFile(head.file, O_RDONLY, &err, folderFd);
        struct stat st {
        };
        if (other.fd < 0 || ::fstat(other.fd, &st) != 0)
            return false;
        fd = other.fd;
        size = st.st_size;
    }
    if (size != head.size)
        return false;
    const std::optional<ChainEnd> end = lastChainEnd(fd, size);
    return end && end->sequence == head.sequence && end->digest == head.digest;
}
} // namespace

JournalHeadState readJournalHead(const QString &folder, JournalHead *head)
{
    int err = 0;
    Fd file{openRegularFile(folder + QLatin1Char('/') + QLatin1String(HeadName), O_RDONLY, &err)};
    if (file.fd < 0)
        return err == ENOENT ? JournalHeadState::Missing : JournalHeadState::Damaged;
    const QByteArray bytes = readHeadBytes(file.fd);
    if (bytes.trimmed().isEmpty())
        return JournalHeadState::Missing; // a write that failed took its head back
    const std::optional<JournalHead> read = parseHead(bytes);
    if (!read)
        return JournalHeadState::Damaged;
    *head = *read;
    return JournalHeadState::Read;
}

// The file is opened for each entry and closed after it: entries come at the pace of the
// inspector's clicks, a new day gets its file without further ado, and no descriptor outlives a
// folder the inspector moved or deleted. The whole append runs under the journal's lock: the head
// it links to is the one on disk, whoever wrote it.
bool Journal::write(JournalEntry &entry)
{
    const QDate day = entry.when.toLocalTime().date();
    if (!day.isValid())
        return fail(QStringLiteral("у записи нет даты"));
    Fd folder, lock;
    if (const QString why =
            openLockedFolder(m_folder, m_lockWaitMs, &folder, &lock, QStringLiteral(", запись ждёт"));
        !why.isEmpty())
        return fail(why);
    int err = 0;

    const QString path = dayFilePath(day);
    const QString name = QFileInfo(path).fileName();
    bool created = true;
    Fd file{openRegularFile(name, O_RDWR | O_APPEND | O_CREAT | O_EXCL, &err, folder.fd, 0600)};
    if (file.fd < 0 && err == EEXIST) {
        created = false;
        file.fd = openRegularFile(name, O_RDWR | O_APPEND, &err, folder.fd);
    }
    if (file.fd < 0)
        return fail(fileErrorText(err, PathKind::File, path));
    struct stat st {
    };
    if (::fstat(file.fd, &st) != 0)
        return fail(fileErrorText(errno, PathKind::File, path));
    qint64 size = st.st_size;
    if (!cutTornTail(file.fd, &size))
        return fail(fileErrorText(errno, PathKind::File, path));

    Fd headFile{openRegularFile(QLatin1String(HeadName), O_RDWR | O_CREAT, &err, folder.fd, 0600)};
    if (headFile.fd < 0)
        return fail(
            fileErrorText(err, PathKind::File, m_folder + QLatin1Char('/') + QLatin1String(HeadName)));
    ChainEnd before;
    const QByteArray headBefore = readHeadBytes(headFile.fd);
    if (const std::optional<JournalHead> head = parseHead(headBefore);
        head && headHolds(*head, folder.fd, name, file.fd, size))
        before = {head->sequence, head->digest};
    else
        before = scanForHead(m_folder, folder.fd);

    entry.sequence = before.sequence + 1;
    entry.previousDigest = before.digest;
    QByteArray line = formatJournalLine(entry);
    const QString digest = lineDigest(line);
    line.append('\n');
    const QByteArray newHead = headLine({entry.sequence, digest, name, qint64(size + line.size())});
    if (::pwrite(headFile.fd, newHead.constData(), size_t(newHead.size()), 0) != newHead.size() ||
        ::fdatasync(headFile.fd) != 0)
        return fail(
            fileErrorText(errno, PathKind::File, m_folder + QLatin1Char('/') + QLatin1String(HeadName)));
    if (!writeAll(file.fd, line) || ::fdatasync(file.fd) != 0) {
        err = errno;
        // No fragment of ours stays: the file goes back to its last whole entry (or, should that
        // fail too, the next append cuts it).
        if (::ftruncate(file.fd, size) == 0)
            ::fdatasync(file.fd);
        // Nor does the head of an entry that is not there: --verify-journal would take it for a
        // removed last line.
        if (::ftruncate(headFile.fd, 0) == 0 &&
            ::pwrite(headFile.fd, headBefore.constData(), size_t(headBefore.size()), 0) == headBefore.size())
            ::fdatasync(headFile.fd);
        return fail(fileErrorText(err, PathKind::File, path));
    }
    if (created && (err = syncFolder(m_folder)) != 0)
        return fail(fileErrorText(err, PathKind::File, path));

    entry.digest = digest;
    m_digests.insert(entry.id, digest);
    m_lastError.clear();
    return true;
}

bool Journal::canWrite()
{
    if (!flushBacklog())
        return false;
    Fd folder, lock;
    if (const QString why = openLockedFolder(m_folder, m_lockWaitMs, &folder, &lock); !why.isEmpty())
        return fail(why);
    // A file that is not there yet is made in the folder: the folder must take it.
    if (::faccessat(folder.fd, ".", W_OK, AT_EACCESS) != 0)
        return fail(fileErrorText(errno, PathKind::Folder, m_folder));
    const QString day = dayFilePath(QDate::currentDate());
    for (const QString &name : {QFileInfo(day).fileName(), QString::fromLatin1(HeadName)}) {
        int err = 0;
        Fd file{openRegularFile(name, O_RDWR | O_APPEND, &err, folder.fd)};
        if (file.fd < 0 && err != ENOENT)
            return fail(fileErrorText(err, PathKind::File, m_folder + QLatin1Char('/') + name));
    }
    // Room for an entry, with a margin: a full disk fails the write only once it is tried.
    struct statvfs space {
    };
    if (::fstatvfs(folder.fd, &space) == 0 && quint64(space.f_bavail) * space.f_frsize < MinFreeBytes)
        return fail(fileErrorText(ENOSPC, PathKind::Folder, m_folder));
    return true;
}

bool Journal::saveBacklog(const QString &path, QString *why)
{
    QList<JournalEntry> entries = m_backlog;
    QByteArray lines;
    QString previous = chainStartDigest();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        entries[i].sequence = i + 1;
        entries[i].previousDigest = previous;
        const QByteArray line = formatJournalLine(entries[i]);
        previous = lineDigest(line);
        lines += line + '\n';
    }
    const bool saved = replaceFileAtomically(
        path,
        [&lines, &path](const QString &temp, QString *writeWhy) {
            int err = 0;
            Fd file{openRegularFile(temp, O_WRONLY | O_TRUNC, &err)};
            if (file.fd < 0 || !writeAll(file.fd, lines)) {
                *writeWhy = fileErrorText(file.fd < 0 ? err : errno, PathKind::File, path);
                return false;
            }
            return true;
        },
        why);
    if (saved) {
        m_backlog.clear();
        m_dropped = 0;
    }
    return saved;
}

QList<JournalEntry> Journal::readDay(QDate day, int maxEntries) const
{
    QList<JournalEntry> entries;
    int err = 0;
    Fd file{openRegularFile(dayFilePath(day), O_RDONLY, &err)};
    struct stat st {
    };
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0)
        return entries;
    for (const QByteArray &line : readLinesBefore(file.fd, st.st_size, maxEntries).lines)
        if (auto entry = parseJournalLine(line))
            entries.append(*entry);
    return entries;
}

QList<QDate> Journal::days() const
{
    QList<QDate> result;
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QDate day = QDate::fromString(name.chopped(6), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            result.append(day);
    }
    return result;
}

QString journalColumnTitle(int column)
{
    static const char *const titles[JournalColumnCount] = {
        "Время", "Порт", "Заводской №", "Операция", "Параметры", "Результат", "Длительность"};
    return column >= 0 && column < JournalColumnCount ? QString::fromUtf8(titles[column]) : QString();
}

QString journalCellText(const JournalEntry &entry, int column, bool answered, const QString &timeFormat)
{
    switch (column) {
    case Time:
        return entry.when.toLocalTime().toString(timeFormat);
    case Port:
        return entry.port;
    case FactoryNumber:
        return entry.factoryNumber;
    case Operation:
        return entry.operation;
    case Parameters:
        return parametersText(entry);
    case Result:
        if (entry.stage == JournalEntry::Stage::Sent && !answered)
            return outcomeText(entry) + QStringLiteral(", результат неизвестен");
        return outcomeText(entry);
    case Duration:
        return entry.stage == JournalEntry::Stage::Sent ? QString() : durationText(entry.durationMs);
    }
    return {};
}
