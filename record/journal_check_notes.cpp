#include "record/journal_check_notes.h"

#include "record/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr char NotesHeader[] = "fininspector journal check 1";

struct FileKey {
    quint64 device = 0, inode = 0;
    qint64 size = 0, modifiedNs = 0, changedNs = 0;
    bool operator==(const FileKey &) const = default;
};

std::optional<FileKey> keyOf(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileKey{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                   qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// File systems whose change time moves with every write and cannot be set back by a user. On the
// others (FAT on a memory stick keeps no such time) every file is read each time.
bool keepsChangeTimes(const QString &folder)
{
    struct statfs fs {
    };
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    switch (quint64(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x2FC12FC1: // zfs
    case 0x794C7630: // overlay
        return true;
    default:
        return false;
    }
}

struct Noted {
    FileKey key;
    QList<ChainRun> runs;
};
using Notes = QHash<QString, Noted>; // by file name

// name \t device \t inode \t size \t mtime \t ctime \t run,run... where a run is
// first:previous:last:lastPrevious:digest:lastLine:lastOffset
QByteArray notedLine(const QString &name, const Noted &noted)
{
    QByteArray line = QFile::encodeName(name);
    for (const qint64 v : {qint64(noted.key.device), qint64(noted.key.inode), noted.key.size,
                           noted.key.modifiedNs, noted.key.changedNs})
        line += '\t' + QByteArray::number(v);
    line += '\t';
    for (qsizetype i = 0; i < noted.runs.size(); ++i) {
        const ChainRun &run = noted.runs[i];
        if (i > 0)
            line += ',';
        line += QByteArray::number(run.first) + ':' + digestHex(run.previous).toLatin1() + ':' +
                QByteArray::number(run.last) + ':' + digestHex(run.lastPrevious).toLatin1() + ':' +
                digestHex(run.digest).toLatin1() + ':' + QByteArray::number(run.lastLine) + ':' +
                QByteArray::number(run.lastOffset);
    }
    return line + '\n';
}

std::optional<Noted> parseNoted(const QList<QByteArray> &fields)
{
    if (fields.size() != 7)
        return std::nullopt;
    bool ok = true;
    const auto number = [&ok](const QByteArray &field) {
        bool good = false;
        const qint64 v = field.toLongLong(&good);
        ok = ok && good;
        return v;
    };
    const auto digest = [&ok](const QByteArray &field) {
        const std::optional<Digest> d = digestFromHex(field.constData(), field.size());
        ok = ok && d;
        return d.value_or(Digest{});
    };
    Noted noted;
    noted.key = FileKey{quint64(number(fields[1])), quint64(number(fields[2])), number(fields[3]),
                        number(fields[4]), number(fields[5])};
    for (const QByteArray &text : fields[6].split(',')) {
        const QList<QByteArray> parts = text.split(':');
        if (parts.size() != 7)
            return std::nullopt;
        noted.runs.append(ChainRun{number(parts[0]), digest(parts[1]), number(parts[2]), number(parts[5]),
                                   number(parts[6]), digest(parts[3]), digest(parts[4])});
    }
    if (!ok)
        return std::nullopt;
    return noted;
}

Notes readNotes(const QString &path)
{
    Notes notes;
    // Only a regular file is read (a FIFO put there would never end), and one bigger than any
    // journal's note is none.
    int err = 0;
    const int fd = openRegularFile(path, O_RDONLY, &err);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return notes;
    }
    if (file.size() > (qint64(64) << 20) || file.readLine().trimmed() != NotesHeader)
        return notes;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (const QList<QByteArray> fields = line.split('\t'); !line.isEmpty())
            if (std::optional<Noted> noted = parseNoted(fields))
                notes.insert(QFile::decodeName(fields[0]), std::move(*noted));
    return notes;
}

void writeNotes(const QString &path, const Notes &notes)
{
    QStringList names = notes.keys();
    names.sort();
    QByteArray text = QByteArray(NotesHeader) + '\n';
    for (const QString &name : names)
        text += notedLine(name, notes[name]);
    QString why;
    replaceFileAtomically(
        path,
        [&text](const QString &temp, QString *) {
            QFile file(temp);
            // Private as the day files are: it says which of them the console found whole.
            return file.open(QIODevice::WriteOnly) &&
                   file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                   file.write(text) == text.size();
        },
        &why); // a note not written only costs the next check its time
}

qint64 nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Whether the runs of all files, put in the order of their numbers, are one chain from its first
// entry.
bool oneChain(QList<QPair<QString, ChainRun>> &runs)
{
    std::sort(runs.begin(), runs.end(),
              [](const auto &a, const auto &b) { return a.second.first < b.second.first; });
    qint64 last = 0;
    Digest previous{}; // the chain's start: 64 zeros
    for (const auto &[file, run] : runs) {
        if (run.first != last + 1 || run.previous != previous)
            return false;
        last = run.last;
        previous = run.digest;
    }
    return true;
}
} // namespace

JournalCheck verifyJournalWithNotes(const QString &folder, const std::atomic<bool> *stop,
                                    std::chrono::nanoseconds settled)
{
    return checkJournalWithNotes(folder, stop, settled).result();
}

ChainChecker checkJournalWithNotes(const QString &folder, const std::atomic<bool> *stop,
                                   std::chrono::nanoseconds settled)
{
    const bool useNotes = keepsChangeTimes(folder);
    const QString notesPath = QDir(folder).filePath(QLatin1String(CheckNotesName));
    const Notes known = useNotes ? readNotes(notesPath) : Notes();
    const qint64 settledBefore = nowNs() - qint64(settled.count());
    struct Examined {
        QString path, name;
        FileKey key;
        std::optional<QList<ChainRun>> runs;
        bool noted = false;   // the runs are the note's
        bool settled = false; // read, and unchanged while it was and for `settled` before
    };
    std::vector<Examined> files;
    std::vector<size_t> toRead;
    bool whole = true;
    for (const QString &path : journalDayFiles({folder})) {
        const std::optional<FileKey> key = keyOf(path);
        if (!key) {
            whole = false; // not a regular file: the checker says what it is
            continue;
        }
        Examined file{path, QFileInfo(path).fileName(), *key, std::nullopt, false, false};
        if (const auto found = known.constFind(file.name); found != known.cend() && found->key == *key) {
            file.runs = found->runs;
            file.noted = true;
        } else {
            toRead.push_back(files.size());
        }
        files.push_back(std::move(file));
    }
    // The files not noted are read on every core, each file by one.
    std::atomic<size_t> next{0};
    const auto read = [&] {
        for (size_t i; (i = next++) < toRead.size() && !(stop && stop->load());) {
            Examined &file = files[toRead[i]];
            file.runs = chainRunsOf(file.path);
            file.settled = keyOf(file.path) == file.key && file.key.changedNs <= settledBefore &&
                           file.key.modifiedNs <= settledBefore;
        }
    };
    const size_t workers = std::min<size_t>(toRead.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers; // beside this thread
    for (size_t i = 1; i < workers; ++i)
        helpers.emplace_back(read);
    read();
    for (std::thread &helper : helpers)
        helper.join();

    Notes notes;
    bool changed = false;
    QList<QPair<QString, ChainRun>> runs;
    for (const Examined &file : files) {
        if (!file.runs) {
            whole = false;
            continue;
        }
        if (file.noted || file.settled)
            notes.insert(file.name, Noted{file.key, *file.runs});
        changed = changed || (!file.noted && file.settled);
        for (const ChainRun &run : *file.runs)
            runs.append({file.path, run});
    }
    if (useNotes && (changed || notes.size() != known.size()))
        writeNotes(notesPath, notes);
    if (stop && stop->load())
        return {};
    if (!whole || !oneChain(runs))
        return checkJournal({folder});
    return runs.isEmpty() ? ChainChecker()
                          : ChainChecker::resumedAfter(runs.last().first, runs.last().second);
}
