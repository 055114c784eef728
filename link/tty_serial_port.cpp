#include "link/tty_serial_port.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
OpenFailure failureOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return OpenFailure::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return OpenFailure::AccessDenied;
    case EBUSY: // another program holds it exclusively
        return OpenFailure::InUse;
    case EISDIR:
        return OpenFailure::IsADirectory;
    case ENAMETOOLONG:
        return OpenFailure::NameTooLong;
    case ENOTTY:
        return OpenFailure::NotASerialLine;
    case EIO:
        return OpenFailure::InputOutputError;
    case ENODEV:
    case ENXIO:
        return OpenFailure::DeviceGone;
    default:
        return OpenFailure::Other;
    }
}

// What kind of thing stands at the path, before anything is made for it: only a character device
// can be a port.
OpenFailure kindFailure(const QByteArray &path, int &error)
{
    struct stat st {
    };
    if (::stat(path.constData(), &st) != 0) {
        error = errno;
        return failureOf(error);
    }
    if (S_ISDIR(st.st_mode))
        return OpenFailure::IsADirectory;
    return S_ISCHR(st.st_mode) ? OpenFailure::None : OpenFailure::NotADevice;
}

// What follows the pid in our lock file: the program's name and the host, as Qt's serial ports
// write them, so that Qt programs see the port as taken (they check the name against the pid).
const QByteArray &lockFileTail()
{
    static const QByteArray tail = [] {
        char exe[PATH_MAX] = {};
        char host[256] = {};
        if (::readlink("/proc/self/exe", exe, sizeof exe - 1) < 0)
            exe[0] = '\0';
        ::gethostname(host, sizeof host - 1);
        QByteArray program(exe);
        program = program.mid(program.lastIndexOf('/') + 1);
        return program + '\n' + QByteArray(host) + '\n';
    }();
    return tail;
}

// Larger than any lock file: "%10d\n" or a pid, a program's name and a host name.
constexpr off_t MaxLockFileBytes = 4096;

// Gone: the file went between two looks (another program cleared it): look again.
enum class Lock { Taken, Held, Trap, NotMade, Gone };

struct Holder {
    Lock verdict = Lock::NotMade; // Held: it names `pid`; Trap: not a lock file; NotMade: no pid in it
    pid_t pid = 0;
};

// The pid on a lock file's first line (blanks before it are the classic "%10d" form). The path is
// in a folder every user may write in: whatever stands there is opened without waiting (a FIFO
// would block a plain open for good) and without following a link, and anything but a regular
// file of a lock file's size is a trap, which keeps the port closed.
Holder lockHolder(const QByteArray &file)
{
    const int fd = ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT ? Lock::Gone : errno == EACCES ? Lock::NotMade : Lock::Trap, 0};
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxLockFileBytes) {
        ::close(fd);
        return {Lock::Trap, 0};
    }
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return {};
    const long pid = std::strtol(text, nullptr, 10);
    if (pid <= 0 || pid > INT_MAX)
        return {};
    return {Lock::Held, pid_t(pid)};
}

// A name beside the lock file for a moment's use, unique to this process and call.
QByteArray besideName(const QByteArray &file, const char *what)
{
    static std::atomic<unsigned> serial{0};
    return file + what + QByteArray::number(::getpid()) + '.' + QByteArray::number(++serial);
}

// A lock file judged stale (its process `dead` has ended) is removed, and only that one: it is
// moved aside first, so that what is removed is what was judged, never the lock file another
// program made there meanwhile (which is put back).
void clearStaleLockFile(const QByteArray &file, pid_t dead)
{
    const QByteArray aside = besideName(file, ".stale.");
    if (::rename(file.constData(), aside.constData()) != 0)
        return; // gone already, or not ours to move
    const Holder moved = lockHolder(aside);
    if (moved.verdict == Lock::Held && moved.pid == dead) {
        ::unlink(aside.constData());
        return;
    }
    if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, file.constData(), RENAME_NOREPLACE) != 0)
        ::unlink(aside.constData()); // a newer one stands there: this one was outrun
}

// Our lock file, whole from the moment it appears (written beside it, then linked in place): no
// other program ever reads it empty.
Lock makeLockFile(const QByteArray &file)
{
    const QByteArray draft = besideName(file, ".new.");
    const int fd = ::open(draft.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return Lock::NotMade; // no lock folder we may write in
    const QByteArray content = QByteArray::number(::getpid()) + '\n' + lockFileTail();
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    const bool linked = written && ::link(draft.constData(), file.constData()) == 0;
    const int error = errno;
    ::unlink(draft.constData());
    if (linked)
        return Lock::Taken;
    return written && error == EEXIST ? Lock::Held : Lock::NotMade;
}

// The UUCP lock-file convention that other serial programs keep. A file left by a program that
// has ended is removed; one we cannot read is left alone, and the port's own exclusion decides.
Lock takeLockFile(const QByteArray &file)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const Lock made = makeLockFile(file);
        if (made != Lock::Held)
            return made;
        const Holder holder = lockHolder(file);
        if (holder.verdict == Lock::Gone)
            continue;
        if (holder.verdict != Lock::Held)
            return holder.verdict;
        if (::kill(holder.pid, 0) == 0 || errno == EPERM)
            return Lock::Held;
        clearStaleLockFile(file, holder.pid);
    }
    return Lock::Held;
}

// Our lock file is removed at the close only while it still names us: one that another program
// put there after judging ours stale is theirs.
void releaseLockFile(const QByteArray &file)
{
    const Holder holder = lockHolder(file);
    if (holder.verdict == Lock::Held && holder.pid == ::getpid())
        ::unlink(file.constData());
}
} // namespace

TtySerialPort::~TtySerialPort()
{
    close();
}

QString TtySerialPort::systemName(const QString &name)
{
    // "COMn", in any case, n from 1 to 999 without a leading zero: the n-th serial port. Read by
    // hand: a regular expression here loads and compiles one as the login window is made.
    const QStringView number = QStringView(name).mid(3);
    const bool decimal =
        !number.isEmpty() && number.size() <= 3 && number.front() != u'0' &&
        std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (decimal && name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return QStringLiteral("/dev/ttyS%1").arg(number.toInt() - 1);
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")) ||
        name.startsWith(QLatin1String("../")))
        return name;
    return QStringLiteral("/dev/") + name;
}

QByteArray TtySerialPort::lockFilePath(const QString &path, const QByteArray &dir)
{
    QByteArray name = QFile::encodeName(path);
    if (name.startsWith("/dev/"))
        name = name.mid(5);
    name.replace('/', '_');
    return dir + "/LCK.." + name;
}

OpenFailure TtySerialPort::open(const QString &name)
{
    close();
    lastOpenDetail_.clear();
    if (name.isEmpty())
        return OpenFailure::NotFound;
    const QString path = systemName(name);
    const QByteArray file = QFile::encodeName(path);
    // The system's words for a failure of no known kind, for the message.
    auto failed = [this](OpenFailure failure, int error) {
        close();
        if (failure == OpenFailure::Other)
            lastOpenDetail_ = QString::fromLocal8Bit(std::strerror(error));
        return failure;
    };
    int error = 0;
    if (const OpenFailure kind = kindFailure(file, error); kind != OpenFailure::None)
        return failed(kind, error);
    const QByteArray lockFile = lockFilePath(path);
    switch (takeLockFile(lockFile)) {
    case Lock::Held:
    case Lock::Trap:
        lastOpenDetail_ = QString::fromLocal8Bit(lockFile);
        return OpenFailure::InUse;
    case Lock::Taken:
        lockFile_ = lockFile;
        break;
    case Lock::NotMade:
    case Lock::Gone:
        break;
    }
    fd_ = ::open(file.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = errno;
        return failed(failureOf(error), error);
    }
    struct stat st {
    };
    if (::fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode))
        return failed(OpenFailure::NotADevice, 0); // replaced since it was looked at
    if (::tcgetattr(fd_, &saved_) != 0) {
        error = errno;
        return failed(failureOf(error), error); // ENOTTY: a device, but no serial line
    }
    // A terminal whose other end is gone (a pseudo-terminal whose register has ended) hangs up.
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP))
        return failed(OpenFailure::DeviceGone, 0);
    // flock keeps out the programs that lock so, root's too; TIOCEXCL keeps out every other
    // program's open but root's.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        close();
        return OpenFailure::InUse;
    }
    exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0;
    restore_ = true;
    return OpenFailure::None;
}

void TtySerialPort::configure()
{
    // Failures here are not looked at: a pty refuses the modem lines, and the link works all the same.
    if (fd_ < 0)
        return;
    termios t = saved_;
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN 0 an empty read would return 0 like a hung-up line; with 1 it says EAGAIN
    // (the port is non-blocking), and 0 means the line is gone.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    ::tcsetattr(fd_, TCSANOW, &t);
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIS, &dtr);
    ::ioctl(fd_, TIOCMBIC, &rts);
}

void TtySerialPort::purgeInput()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

void TtySerialPort::write(const QByteArray &bytes)
{
    if (fd_ < 0 || lost_)
        return;
    QDeadlineTimer deadline(2000);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && !deadline.hasExpired()) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, int(deadline.remainingTime()));
            continue;
        }
        if (n < 0 && errno != EAGAIN)
            lost_ = true; // the device is gone; a full driver buffer after 2 s is a stuck line
        return;
    }
}

QByteArray TtySerialPort::read(int maxBytes, int intervalMs, int totalMs)
{
    QByteArray out;
    if (fd_ < 0 || lost_)
        return out;
    const QDeadlineTimer total(totalMs);
    // Before the first byte the read waits for the total; after a byte, for the gap counted from
    // the moment that byte was taken (or the total, when sooner).
    QDeadlineTimer end = total;
    char buf[256];
    while (out.size() < maxBytes && !total.hasExpired()) {
        // Waited in slices, with the windows answering between them, timed to the nanosecond (a
        // wait rounded up to whole milliseconds would end each gap up to a millisecond late).
        // The port is read only when poll says there is something: a read that finds nothing
        // makes the terminal driver wait for its receive work to finish.
        const qint64 waitNs = std::min<qint64>(IdleSliceMs * 1'000'000LL, end.remainingTimeNSecs());
        const timespec wait{time_t(waitNs / 1'000'000'000), long(waitNs % 1'000'000'000)};
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::ppoll(&p, 1, &wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            lost_ = true;
            break;
        }
        if (ready == 0) {
            if (end.hasExpired())
                break; // the gap after the last byte, or the total
            // Bytes found after the hook are read: they may have come within the gap (the driver
            // does not say when), and a busier machine's scheduler would have taken them just as
            // late; ending here would drop them with the purge before the next request.
            idleBefore(end);
            continue;
        }
        // Never more than was asked: what is left over is purged before the next request.
        const ssize_t n = ::read(fd_, buf, size_t(std::min<qsizetype>(sizeof buf, maxBytes - out.size())));
        if (n > 0) {
            out.append(buf, n);
            end = std::min(total, QDeadlineTimer(intervalMs));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            lost_ = true; // hung up: an unplugged adapter, the other end of a pty closed
            break;
        }
    }
    return out;
}

QByteArray TtySerialPort::takeWaiting()
{
    QByteArray out;
    if (fd_ < 0 || lost_)
        return out;
    char buf[256];
    // The port is non-blocking: a read that finds nothing ends with EAGAIN at once. Bounded, for a
    // line that never stops talking.
    for (int i = 0; i < 64; ++i) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
            break;
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray TtySerialPort::watch(int ms)
{
    return read(MaxWatchedBytes, ms, ms);
}

void TtySerialPort::close()
{
    if (fd_ >= 0) {
        if (restore_)
            ::tcsetattr(fd_, TCSANOW, &saved_);
        if (exclusive_)
            ::ioctl(fd_, TIOCNXCL);
        ::close(fd_); // ends the flock too
        fd_ = -1;
    }
    restore_ = false;
    exclusive_ = false;
    if (!lockFile_.isEmpty()) {
        releaseLockFile(lockFile_);
        lockFile_.clear();
    }
    lost_ = false;
}

void TtySerialPort::idleBefore(const QDeadlineTimer &end)
{
    idle(int(std::min<qint64>(IdleSliceMs, end.remainingTimeNSecs() / 1'000'000)));
}

void TtySerialPort::sleep(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(IdleSliceMs, deadline.remainingTime())));
        idleBefore(deadline);
    }
}
