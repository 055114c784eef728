#include "emulator/state_store.h"
#include "emulator/state_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
// The process that holds a flock on the file (from /proc/locks); 0 when it cannot be told.
pid_t flockHolder(const struct stat &st)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray file = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(quint64(st.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF"; waiters are marked "->".
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f.at(1) == "FLOCK" && f.at(5) == file)
            return pid_t(f.at(4).toLong());
    }
    return 0;
}

// A temporary of the file is named after it: "state.json" writes "state.json.Ab3xZ9.tmp".
constexpr char TemporaryInfix[] = ".";
constexpr char TemporarySuffix[] = ".tmp";

bool isTemporaryOf(const QByteArray &name, const QByteArray &fileName)
{
    const QByteArray prefix = fileName + TemporaryInfix;
    if (name.size() != prefix.size() + 6 + qsizetype(std::strlen(TemporarySuffix)) ||
        !name.startsWith(prefix) || !name.endsWith(TemporarySuffix))
        return false;
    const QByteArray unique = name.mid(prefix.size(), 6);
    return std::all_of(unique.begin(), unique.end(), [](char c) { return std::isalnum(uchar(c)); });
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}
} // namespace

StateStore::StateStore(QString path, Complain complain)
    : path_(std::move(path)), complain_(std::move(complain))
{
}

StateStore::~StateStore()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QString StateStore::systemError(const QString &what) const
{
    return QStringLiteral("%1: %2: %3").arg(path_, what, QString::fromLocal8Bit(std::strerror(errno)));
}

std::optional<StateStore::Identity> StateStore::identityOf(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{st.st_dev, st.st_ino, st.st_size,
                    qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool StateStore::open(const RegisterState &defaults, RegisterState &out, QString &error)
{
    const QByteArray name = QFile::encodeName(path_);
    int fd = -1;
    bool created = false;
    // The file may be replaced between the open and the lock (by the holder's next write): the
    // lock counts only on the file that is at the path afterwards.
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        // Non-blocking: a FIFO at the path must not hang the start.
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        created = false;
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST)
                continue;
        }
        if (fd < 0) {
            error = systemError(QStringLiteral("cannot open"));
            return false;
        }
        struct stat st {
        };
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            error = QStringLiteral("%1: not a regular file").arg(path_);
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const pid_t holder = errno == EWOULDBLOCK ? flockHolder(st) : 0;
            ::close(fd);
            error = holder > 0 ? QStringLiteral("%1 is in use by another emulator (process %2); one state "
                                                "file serves one register")
                                     .arg(path_)
                                     .arg(holder)
                               : QStringLiteral("%1 is in use by another process; one state file serves "
                                                "one register")
                                     .arg(path_);
            return false;
        }
        struct stat now {
        };
        if (::stat(name.constData(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        error = QStringLiteral("%1: the file keeps changing; cannot hold it").arg(path_);
        return false;
    }
    lockFd_ = fd;
    removeTemporaries();

    out = defaults;
    if (!created) {
        QByteArray text;
        if (!state_file::readOpenFile(fd, path_, text, error))
            return false;
        if (!state_file::parse(text, defaults, out, error)) {
            error = path_ + QStringLiteral(": ") + error;
            return false;
        }
    }
    // Written back at once in full: a new file from the demo state, a hand-written one with
    // every key and its passwords hashed.
    if (!save(out, 0, error)) {
        if (created)
            ::unlink(name.constData()); // an empty file would not load
        return false;
    }
    return true;
}

// The temporaries an emulator killed while writing left beside the file. Taken only once the
// file is held (no other emulator writes them now), and only regular files of our own: whatever
// else bears such a name is not ours to remove.
void StateStore::removeTemporaries() const
{
    const QFileInfo info(path_);
    DIR *dir = ::opendir(QFile::encodeName(info.absolutePath()).constData());
    if (!dir)
        return;
    const QByteArray fileName = QFile::encodeName(info.fileName());
    while (const dirent *entry = ::readdir(dir)) {
        if (!isTemporaryOf(QByteArray(entry->d_name), fileName))
            continue;
        struct stat st {
        };
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// A file that is not as the emulator left it was edited by hand: its fault settings are kept.
void StateStore::takeHandEdit(const RegisterState &current)
{
    const std::optional<Identity> now = identityOf(path_);
    if (!ours_ || !now || *now == *ours_)
        return;
    ours_ = now; // looked at once
    QByteArray text;
    FaultSettings settings;
    QString why;
    if (state_file::readFile(path_, text, why) &&
        state_file::parseFaultSettings(text, current, settings, why)) {
        handWritten_ = settings;
        return;
    }
    if (complain_)
        complain_(QStringLiteral("%1 was changed by another program and cannot be read (%2); it is "
                                 "written over with the register's state")
                      .arg(path_, why));
}

bool StateStore::save(const RegisterState &state, quint64 version, QString &error)
{
    std::lock_guard lock(mutex_);
    if (version != 0 && version <= written_)
        return true; // a newer state is on the disk already
    takeHandEdit(state);
    RegisterState kept = state;
    if (handWritten_)
        handWritten_->applyTo(kept);
    const QByteArray text = state_file::serialize(kept);

    QByteArray temp = QFile::encodeName(path_) + TemporaryInfix + "XXXXXX" + TemporarySuffix;
    const int fd = ::mkostemps(temp.data(), int(std::strlen(TemporarySuffix)), O_CLOEXEC);
    if (fd < 0) {
        error = systemError(QStringLiteral("cannot write the state"));
        return false;
    }
    auto fail = [&](const char *what) {
        error = systemError(QString::fromLatin1(what));
        ::close(fd);
        ::unlink(temp.constData());
        return false;
    };
    struct stat old {
    };
    ::fchmod(fd, lockFd_ >= 0 && ::fstat(lockFd_, &old) == 0 ? old.st_mode & 07777 : 0644);
    if (!writeAll(fd, text))
        return fail("cannot write the state");
    if (::fsync(fd) != 0)
        return fail("cannot sync the state to the disk");
    // Held before it takes the path, so that it is never there unheld.
    ::flock(fd, LOCK_EX | LOCK_NB);
    struct stat st {
    };
    ::fstat(fd, &st);
    if (::rename(temp.constData(), QFile::encodeName(path_).constData()) != 0)
        return fail("cannot replace the state file");
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool renameKept = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0)
        ::close(dir);
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = fd;
    ours_ = Identity{st.st_dev, st.st_ino, st.st_size,
                     qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    if (!renameKept) {
        error = systemError(QStringLiteral("cannot sync the folder of the state file"));
        return false;
    }
    written_ = std::max(written_, version);
    return true;
}

bool StateStore::reloadFaultSettings(const RegisterState &current, FaultSettings &out, QString &error)
{
    std::lock_guard lock(mutex_);
    const std::optional<Identity> seen = identityOf(path_);
    QByteArray text;
    if (!state_file::readFile(path_, text, error))
        return false;
    if (!state_file::parseFaultSettings(text, current, out, error)) {
        error = path_ + QStringLiteral(": ") + error;
        return false;
    }
    handWritten_.reset(); // the register has them now, and writes them itself
    ours_ = seen;
    return true;
}
