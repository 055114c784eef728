/*
 * Turns errno values into Russian sentences, and opens, reads, writes and replaces files through
 * POSIX descriptors. Two line readers work on blocks fetched with pread: one walks back from an
 * offset to collect the last lines, the other goes forward and hands lines to a callback. Because
 * pread leaves the descriptor's own position alone, a caller can read and append through the same
 * descriptor. Replacing a file builds on the checks, the error texts and the folder sync found
 * here. No state is kept between calls, and a returned descriptor is the caller's to close.
 */
#include "record/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString fileErrorText(int err, PathKind kind, const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const QString named =
        (kind == PathKind::Folder ? QStringLiteral("папке ") : QStringLiteral("файлу ")) + native;
    switch (err) {
    // ErrNotRegular is negative, so it cannot collide with an errno. ENXIO joins it because a
    // non-blocking open of a FIFO for writing fails that way when nobody is reading.
    case ErrNotRegular:
    case ENXIO:
        return native + QStringLiteral(" — не обычный файл (канал, устройство или сокет)");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("нет места на диске");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа к ") + named;
    case EROFS:
        return QStringLiteral("диск только для чтения");
    case ENOTDIR:
    case EEXIST:
        return QStringLiteral("путь к ") + named + QStringLiteral(" проходит через файл, а не папку");
    case ELOOP:
        return native + QStringLiteral(" — символическая ссылка, работать через неё нельзя");
    case EISDIR:
        return native + QStringLiteral(" — папка, а не файл");
    case ENOENT:
        return QStringLiteral("нет ") +
               (kind == PathKind::Folder ? QStringLiteral("папки ") : QStringLiteral("файла ")) + native;
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинный путь ") + native;
    case EIO:
        return QStringLiteral("ошибка ввода-вывода диска");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EFBIG:
        return QStringLiteral("файл ") + native + QStringLiteral(" слишком велик");
    default:
        return QStringLiteral("системная ошибка %1 при работе с ").arg(err) + named;
    }
}

// Works upwards by recursion: a missing folder first has its parent made, and the root, being its
// own parent, ends the climb. Folders that already exist keep their mode.
int makePrivateFolder(const QString &folder)
{
    // Cleaning drops a trailing slash, without which the parent taken below would be the folder
    // itself.
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {
    };
    if (::stat(encoded.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(path).path();
    if (parent != path) {
        if (const int err = makePrivateFolder(parent))
            return err;
    }
    // EEXIST is accepted because another process may make the folder between the stat above and
    // this call.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

int openRegularFile(const QString &path, int flags, int *err, int dirFd, mode_t mode)
{
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a FIFO long enough for the type check below to
    // turn it away.
    const int all = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd =
        dirFd >= 0 ? ::openat(dirFd, encoded.constData(), all, mode) : ::open(encoded.constData(), all, mode);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    struct stat st {
    };
    // The type is checked on the open descriptor, not on the path, so the file examined is the
    // file returned. A folder opened for reading gets this far and is reported as EISDIR.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *err = S_ISDIR(st.st_mode) ? EISDIR : ErrNotRegular;
        ::close(fd);
        return -1;
    }
    *err = 0;
    return fd;
}

int openFolder(const QString &path, int *err)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    *err = fd < 0 ? (errno == ENOTDIR ? ELOOP : errno) : 0;
    if (fd < 0 && *err == ELOOP) {
        // ENOTDIR with O_NOFOLLOW is a link (or a file); say which.
        struct stat st {
        };
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISLNK(st.st_mode))
            *err = ENOTDIR;
    }
    return fd;
}

int syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // errno is taken before close, which could overwrite it.
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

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

namespace
{
// Fills the whole range or fails; reaching the end of the file early counts as failure, as when
// the file shrank meanwhile.
bool readAt(int fd, char *to, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, to + done, size_t(size - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
constexpr qint64 Block = 256 * 1024;
} // namespace

// Collects lines newest first and turns them round at the end. For "a\nbb\nc" with end 6, the
// block lacks a final newline, so lastTorn is set and right is 6; the newline at 4 yields "c", the
// one at 1 yields "bb", and the start of the file yields "a".
TailLines readLinesBefore(int fd, qint64 end, int maxLines, qint64 maxLineBytes)
{
    TailLines out;
    out.start = end;
    QByteArray buf; // the file's bytes [pos, pos + buf.size()) not yet made lines
    qint64 pos = end;
    qsizetype right = -1; // where the line being looked for ends in buf (its newline excluded)
    QList<QByteArray> reversed;
    qint64 block = 16 * 1024; // small first: the last entry alone is what an append looks for
    while (reversed.size() < maxLines) {
        // With right at 0 the search would start from -1, which Qt takes as the last byte, and
        // newlines already passed would be found again.
        const qsizetype newline = right > 0 ? buf.lastIndexOf('\n', right - 1) : -1;
        if (newline >= 0) {
            reversed.append(buf.mid(newline + 1, right - newline - 1));
            out.start = pos + newline + 1;
            right = newline;
            continue;
        }
        if (pos == 0) {
            if (right >= 0) {
                reversed.append(buf.left(right));
                out.start = 0;
            }
            break;
        }
        // The unfinished line is dropped, not returned in part; start stays at the oldest line
        // collected.
        if (right > maxLineBytes)
            break;
        const qint64 n = std::min(block, pos);
        // Blocks grow from 16 to 64 to 256 KiB and stay there.
        block = std::min(block * 4, Block);
        QByteArray bytes(n, Qt::Uninitialized);
        if (!readAt(fd, bytes.data(), n, pos - n))
            break;
        pos -= n;
        if (right < 0) { // the first block: the last line may lack its newline
            buf = bytes;
            out.lastTorn = !buf.endsWith('\n');
            right = out.lastTorn ? buf.size() : buf.size() - 1;
        } else {
            // Only the unfinished line's bytes are kept behind the new block, so its end moves by
            // n.
            buf = bytes + buf.left(right);
            right += n;
        }
    }
    for (auto it = reversed.crbegin(); it != reversed.crend(); ++it)
        out.lines.append(*it);
    out.reachedStart = out.start == 0;
    return out;
}

bool forEachLine(int fd, qint64 from, const std::function<bool(const QByteArray &, bool)> &line)
{
    return forEachLineAt(
        fd, from, [&line](const QByteArray &text, bool complete, qint64) { return line(text, complete); });
}

// A line spanning blocks gathers in carry until its newline comes. A callback that stops the
// reading still gives true, since false is kept for a failed read.
bool forEachLineAt(int fd, qint64 from, const std::function<bool(const QByteArray &, bool, qint64)> &line)
{
    constexpr qsizetype MaxLine = 1 << 20;
    QByteArray carry;
    bool skipping = false; // the rest of a line too long to be an entry
    QByteArray block(Block, Qt::Uninitialized);
    qint64 offset = from;
    qint64 lineStart = from; // of the line in `carry`
    for (;;) {
        const ssize_t n = ::pread(fd, block.data(), size_t(Block), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        qsizetype begin = 0;
        for (;;) {
            const qsizetype newline = block.indexOf('\n', begin);
            // The buffer keeps its full size after a short read, so a newline at or past n is left
            // over from an earlier block.
            if (newline < 0 || newline >= n)
                break;
            if (skipping) {
                skipping = false;
            } else {
                carry.append(block.constData() + begin, newline - begin);
                if (!line(carry, true, lineStart))
                    return true;
            }
            carry.clear();
            begin = newline + 1;
            lineStart = offset + begin;
        }
        offset += n;
        if (!skipping)
            carry.append(block.constData() + begin, n - begin);
        // Checked only between blocks: with full reads, a line of 1100000 bytes from offset 0
        // still arrives whole, as carry holds exactly 1048576 after four blocks and the newline is
        // in the fifth. Beyond the limit, the first MaxLine bytes go out as incomplete and the
        // rest is skipped.
        if (carry.size() > MaxLine) {
            if (!line(carry.left(MaxLine), false, lineStart))
                return true;
            carry.clear();
            skipping = true;
        }
    }
    if (!carry.isEmpty() && !skipping)
        line(carry, false, lineStart);
    return true;
}

QString unsafeTargetText(const QString &path)
{
    struct stat st {
    };
    // lstat looks at a link itself, not at what it points to. Nothing at the path gives an empty
    // text, so a new file can be created.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return fileErrorText(ELOOP, PathKind::File, path);
    if (S_ISDIR(st.st_mode))
        return fileErrorText(EISDIR, PathKind::File, path);
    if (!S_ISREG(st.st_mode))
        return fileErrorText(ErrNotRegular, PathKind::File, path);
    return {};
}

bool replaceFileAtomically(const QString &path,
                           const std::function<bool(const QString &temp, QString *why)> &write, QString *why)
{
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (QString unsafe = unsafeTargetText(path); !unsafe.isEmpty())
        return fail(unsafe);
    const QFileInfo target(path);
    // The temporary file shares the target's folder because rename cannot cross file systems.
    const QString folder = target.absolutePath();
    QString temp;
    int fd = -1;
    // O_EXCL refuses a name already taken; that alone draws another random one, up to 16 times.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = folder + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
               QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp");
        fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
        if (fd < 0 && errno != EEXIST)
            return fail(fileErrorText(errno, PathKind::File, path));
    }
    if (fd < 0)
        return fail(fileErrorText(EEXIST, PathKind::File, path));
    ::close(fd);
    const QByteArray tempName = QFile::encodeName(temp);
    const auto discard = [&](const QString &text) {
        ::unlink(tempName.constData());
        return fail(text);
    };

    QString written;
    if (!write(temp, &written))
        return discard(written);
    int err = 0;
    // Reopened by name, since the callback wrote through its own descriptor; it must have flushed
    // its buffers by now. Syncing before the rename keeps a crash from leaving the target's name
    // on unwritten data.
    fd = openRegularFile(temp, O_RDONLY, &err);
    if (fd < 0)
        return discard(fileErrorText(err, PathKind::File, temp));
    err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (err)
        return discard(fileErrorText(err, PathKind::File, path));
    // A link planted while the file was written is refused too (rename would replace the link).
    if (QString unsafe = unsafeTargetText(path); !unsafe.isEmpty())
        return discard(unsafe);
    // The error text is built from errno before discard calls unlink, which could change it.
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0)
        return discard(fileErrorText(errno, PathKind::File, path));
    syncFolder(folder); // the file is whole either way; only its name may wait for the disk
    return true;
}
