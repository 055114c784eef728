#include "record/journal.h"

#include "record/file_io.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <optional>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Stable words on disk: the Russian texts may change, old files must still read.
struct OutcomeKey {
    Outcome outcome;
    const char *key;
};
constexpr OutcomeKey outcomeKeys[] = {
    {Outcome::Success, "success"},         {Outcome::Refused, "refused"},
    {Outcome::NoAnswer, "noAnswer"},       {Outcome::ShortAnswer, "shortAnswer"},
    {Outcome::PortFailure, "portFailure"}, {Outcome::Cancelled, "cancelled"},
    {Outcome::NotSent, "notSent"},         {Outcome::Unconfirmed, "unconfirmed"},
};

QString keyOf(Outcome outcome)
{
    for (const auto &k : outcomeKeys)
        if (k.outcome == outcome)
            return QString::fromLatin1(k.key);
    return {};
}

std::optional<Outcome> outcomeOf(const QString &key)
{
    for (const auto &k : outcomeKeys)
        if (key == QLatin1String(k.key))
            return k.outcome;
    return std::nullopt;
}

QByteArray toJsonLine(const JournalEntry &entry)
{
    QJsonArray parameters;
    for (const auto &[name, value] : entry.parameters)
        parameters.append(QJsonObject{{"name", name}, {"value", value}});
    // The local time with its offset, so the line says both the inspector's clock and the instant.
    const QDateTime when = entry.when.toOffsetFromUtc(entry.when.offsetFromUtc());
    QJsonObject object{
        {"when", when.toString(Qt::ISODateWithMs)},
        {"port", entry.port},
        {"factoryNumber", entry.factoryNumber},
        {"operation", entry.operation},
        {"parameters", parameters},
        {"code", entry.code},
        {"detail", entry.detail},
        {"durationMs", entry.durationMs},
        {"id", entry.id},
        {"n", entry.sequence},
        {"prev", entry.previousDigest},
    };
    if (entry.stage == JournalEntry::Stage::Sent)
        object.insert("stage", QStringLiteral("sent"));
    else
        object.insert("outcome", keyOf(entry.outcome));
    if (!entry.sentId.isEmpty())
        object.insert("sentId", entry.sentId);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Unique among the entries of every run: the run's start, its process and a count.
QString newEntryId()
{
    static const QString run = QStringLiteral("%1-%2-")
                                   .arg(QDateTime::currentMSecsSinceEpoch())
                                   .arg(QCoreApplication::applicationPid());
    static qint64 count = 0;
    return run + QString::number(++count);
}

// Another console may be writing the same day: the lock keeps the chain a chain. It is given
// up after a moment rather than holding an operation up.
void lockBriefly(int fd)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
            return;
        ::usleep(2000);
    }
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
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
    case Outcome::NotSent:
        words = QStringLiteral("не отправлено: ошибка во введённых данных");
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

QByteArray formatJournalLine(const JournalEntry &entry)
{
    return toJsonLine(entry);
}

std::optional<JournalEntry> parseJournalLine(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    JournalEntry entry;
    entry.when = QDateTime::fromString(object.value("when").toString(), Qt::ISODateWithMs).toLocalTime();
    if (object.value("stage").toString() == QLatin1String("sent")) {
        entry.stage = JournalEntry::Stage::Sent;
    } else {
        const auto outcome = outcomeOf(object.value("outcome").toString());
        if (!outcome)
            return std::nullopt;
        entry.outcome = *outcome;
    }
    if (!entry.when.isValid() || !object.value("operation").isString())
        return std::nullopt;
    entry.port = object.value("port").toString();
    entry.factoryNumber = object.value("factoryNumber").toString();
    entry.operation = object.value("operation").toString();
    for (const QJsonValue &parameter : object.value("parameters").toArray())
        entry.parameters.append({parameter["name"].toString(), parameter["value"].toString()});
    entry.code = object.value("code").toInt(-1);
    entry.detail = object.value("detail").toString();
    entry.durationMs = object.value("durationMs").toInteger(0);
    entry.sentId = object.value("sentId").toString();
    entry.id = object.value("id").toString();
    entry.sequence = object.value("n").toInteger(0);
    entry.previousDigest = object.value("prev").toString();
    entry.digest = lineDigest(line);
    return entry;
}

QString lineDigest(const QByteArray &line)
{
    return QString::fromLatin1(QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex());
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

QString Journal::appendSent(JournalEntry &entry)
{
    entry.stage = JournalEntry::Stage::Sent;
    append(entry);
    return entry.id;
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

// The file is opened for each entry and closed after it: entries come at the pace of the
// inspector's clicks, a new day gets its file without further ado, and no descriptor outlives a
// folder the inspector moved or deleted.
bool Journal::write(JournalEntry &entry)
{
    QDate day = entry.when.toLocalTime().date();
    if (!day.isValid())
        return fail(QStringLiteral("у записи нет даты"));
    // A clock set back must not put a line into a day the chain has already left.
    if (m_lastDay.isValid() && day < m_lastDay)
        day = m_lastDay;
    if (const int err = makePrivateFolder(m_folder))
        return fail(fileErrorText(err, PathKind::Folder, m_folder));
    int err = 0;
    Fd folder{openFolder(m_folder, &err)};
    if (folder.fd < 0)
        return fail(fileErrorText(err, PathKind::Folder, m_folder));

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
    lockBriefly(file.fd);

    struct stat st {
    };
    if (::fstat(file.fd, &st) != 0)
        return fail(fileErrorText(errno, PathKind::File, path));
    ChainEnd before{0, chainStartDigest()};
    if (st.st_size == m_tail.size && st.st_dev == m_tail.device && st.st_ino == m_tail.inode) {
        before = {m_tail.sequence, m_tail.digest}; // the file as this journal left it
    } else if (auto end = lastChainEnd(file.fd, st.st_size)) {
        before = *end;
    } else {
        // The day's first entry links to the last entry of the latest day before it.
        const QList<QDate> earlier = days();
        for (auto it = earlier.crbegin(); it != earlier.crend(); ++it) {
            if (*it >= day)
                continue;
            const QString earlierPath = dayFilePath(*it);
            Fd previous{openRegularFile(QFileInfo(earlierPath).fileName(), O_RDONLY, &err, folder.fd)};
            struct stat pst {
            };
            if (previous.fd >= 0 && ::fstat(previous.fd, &pst) == 0)
                if (auto end = lastChainEnd(previous.fd, pst.st_size))
                    before = *end;
            break;
        }
    }

    entry.sequence = before.sequence + 1;
    entry.previousDigest = before.digest;
    QByteArray line = formatJournalLine(entry);
    const QString digest = lineDigest(line);
    line.append('\n');
    // A line cut short by a crash has no newline: the entry must start a line of its own, or the
    // torn line would swallow it.
    char last = '\n';
    if (st.st_size > 0 && ::pread(file.fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    if (!writeAll(file.fd, line) || ::fdatasync(file.fd) != 0) {
        err = errno;
        // A short write leaves a torn line; the next entry starts after it.
        return fail(fileErrorText(err, PathKind::File, path));
    }
    if (created && (err = syncFolder(m_folder)) != 0)
        return fail(fileErrorText(err, PathKind::File, path));

    entry.digest = digest;
    m_digests.insert(entry.id, digest);
    m_tail = {quint64(st.st_dev), quint64(st.st_ino), st.st_size + line.size(), entry.sequence, digest};
    m_lastDay = day;
    m_lastError.clear();
    return true;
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
