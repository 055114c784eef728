#include "link/tty_serial_port.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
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
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return OpenFailure::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return OpenFailure::AccessDenied;
    case EBUSY: // another program holds it exclusively
        return OpenFailure::InUse;
    default:
        return OpenFailure::Other;
    }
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

enum class Lock { Taken, Held, Trap, NotMade };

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
        return {errno == EACCES || errno == ENOENT ? Lock::NotMade : Lock::Trap, 0};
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

// The UUCP lock-file convention that other serial programs keep. A file left by a program that
// has ended is removed; one we cannot read is left alone, and the port's own exclusion decides.
Lock takeLockFile(const QByteArray &file)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const QByteArray content = QByteArray::number(::getpid()) + '\n' + lockFileTail();
            const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
            ::close(fd);
            if (written)
                return Lock::Taken;
            ::unlink(file.constData());
            return Lock::NotMade;
        }
        if (errno != EEXIST)
            return Lock::NotMade; // no lock folder we may write in
        const Holder holder = lockHolder(file);
        if (holder.verdict != Lock::Held)
            return holder.verdict;
        if (::kill(holder.pid, 0) == 0 || errno == EPERM)
            return Lock::Held;
        ::unlink(file.constData());
    }
    return Lock::Held;
}
} // namespace

TtySerialPort::~TtySerialPort()
{
    close();
}

QString TtySerialPort::systemName(const QString &name)
{
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(name);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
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
    if (name.isEmpty())
        return OpenFailure::NotFound;
    const QString path = systemName(name);
    const QByteArray lockFile = lockFilePath(path);
    lastOpenDetail_.clear();
    switch (takeLockFile(lockFile)) {
    case Lock::Held:
    case Lock::Trap:
        lastOpenDetail_ = QString::fromLocal8Bit(lockFile);
        return OpenFailure::InUse;
    case Lock::Taken:
        lockFile_ = lockFile;
        break;
    case Lock::NotMade:
        break;
    }
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        close();
        return failureOf(error);
    }
    if (::tcgetattr(fd_, &saved_) != 0) {
        close(); // not a serial port
        return OpenFailure::Other;
    }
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
    QDeadlineTimer total(totalMs);
    char buf[256];
    while (out.size() < maxBytes && !total.hasExpired()) {
        // Before the first byte wait in slices (the windows repaint between them); after it,
        // for the gap only. The port is read only when poll says there is something: a read
        // that finds nothing makes the terminal driver wait for its receive work to finish.
        const int wait =
            int(std::min<qint64>(out.isEmpty() ? IdleSliceMs : intervalMs, total.remainingTime()));
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            lost_ = true;
            break;
        }
        if (ready == 0) {
            if (!out.isEmpty())
                break; // the gap after the last byte
            idle();
            continue;
        }
        // Never more than was asked: what is left over is purged before the next request.
        const ssize_t n = ::read(fd_, buf, size_t(std::min<qsizetype>(sizeof buf, maxBytes - out.size())));
        if (n > 0)
            out.append(buf, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            lost_ = true; // hung up: an unplugged adapter, the other end of a pty closed
            break;
        }
    }
    return out;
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
        ::unlink(lockFile_.constData());
        lockFile_.clear();
    }
    lost_ = false;
}

void TtySerialPort::sleep(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(IdleSliceMs, deadline.remainingTime())));
        if (!deadline.hasExpired())
            idle();
    }
}
