#include "record/journal.h"

#include "record/file_io.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <optional>

#include <cerrno>
#include <fcntl.h>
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
    const QJsonObject object{
        {"when", when.toString(Qt::ISODateWithMs)},
        {"port", entry.port},
        {"factoryNumber", entry.factoryNumber},
        {"operation", entry.operation},
        {"parameters", parameters},
        {"outcome", keyOf(entry.outcome)},
        {"code", entry.code},
        {"detail", entry.detail},
        {"durationMs", entry.durationMs},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<JournalEntry> fromJsonLine(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    JournalEntry entry;
    entry.when = QDateTime::fromString(object.value("when").toString(), Qt::ISODateWithMs).toLocalTime();
    const auto outcome = outcomeOf(object.value("outcome").toString());
    if (!entry.when.isValid() || !outcome || !object.value("operation").isString())
        return std::nullopt;
    entry.outcome = *outcome;
    entry.port = object.value("port").toString();
    entry.factoryNumber = object.value("factoryNumber").toString();
    entry.operation = object.value("operation").toString();
    for (const QJsonValue &parameter : object.value("parameters").toArray())
        entry.parameters.append({parameter["name"].toString(), parameter["value"].toString()});
    entry.code = object.value("code").toInt(-1);
    entry.detail = object.value("detail").toString();
    entry.durationMs = object.value("durationMs").toInteger(0);
    return entry;
}

// Writes all of data, going on after a short write or a signal; false with errno set on failure.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// A line cut short by a crash has no newline: the next entry must start a line of its own, or
// the torn line would swallow it.
bool endsMidLine(int fd)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        return false;
    char last = '\n';
    return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

// The new file's name must reach the disk too, or a power cut could lose the whole day.
int syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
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
    case Outcome::NotSent:
        words = QStringLiteral("не отправлено: ошибка во введённых данных");
        break;
    case Outcome::Unconfirmed:
        words = QStringLiteral("не подтверждено");
        break;
    }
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

QString Journal::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journal");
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
    m_lastError = QStringLiteral("Журнал не записывается: ") + why;
    return false;
}

// The file is opened for each entry and closed after it: entries come at the pace of the
// inspector's clicks, a new day gets its file without further ado, and no descriptor outlives a
// folder the inspector moved or deleted.
bool Journal::append(const JournalEntry &entry)
{
    const QDate day = entry.when.toLocalTime().date();
    if (!day.isValid())
        return fail(QStringLiteral("у записи нет даты"));
    if (const int err = makePrivateFolder(m_folder))
        return fail(fileErrorText(err, PathKind::Folder, m_folder));

    const QString path = dayFilePath(day);
    const QByteArray encoded = QFile::encodeName(path);
    const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    bool created = true;
    int fd = ::open(encoded.constData(), flags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(encoded.constData(), flags);
    }
    if (fd < 0)
        return fail(fileErrorText(errno, PathKind::File, path));

    QByteArray line = toJsonLine(entry);
    if (endsMidLine(fd))
        line.prepend('\n');
    int err = 0;
    if (!writeAll(fd, line) || ::fdatasync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && created)
        err = syncFolder(m_folder);
    if (err != 0)
        return fail(fileErrorText(err, PathKind::File, path));
    m_lastError.clear();
    return true;
}

QList<JournalEntry> Journal::readDay(QDate day) const
{
    QList<JournalEntry> entries;
    QFile file(dayFilePath(day));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QByteArray content = file.readAll();
    for (const QByteArray &line : content.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        if (auto entry = fromJsonLine(line))
            entries.append(*entry);
    }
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
