#include "emulator/pty_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace
{
qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

PtyEndpoint::~PtyEndpoint()
{
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
}

bool PtyEndpoint::open(QString &error)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = systemError("cannot create a pseudo-terminal");
        return false;
    }
    const char *name = ptsname(master_);
    if (!name) {
        error = systemError("ptsname");
        return false;
    }
    path_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    termios t{};
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
        error = systemError("cannot open the pseudo-terminal's slave side");
        return false;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    if (tcsetattr(slave_, TCSANOW, &t) != 0) {
        error = systemError("cannot set the pseudo-terminal raw");
        return false;
    }
    // A console that stops reading must not block the register: what does not fit is lost.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

void PtyServer::run(int controlFd)
{
    for (;;) {
        qint64 now = monotonicNs();
        qint64 wake = now + 1'000'000'000;
        if (!out_.empty())
            wake = std::min(wake, out_.front().atNs);
        if (lastInputNs_ >= 0)
            wake = std::min(wake, lastInputNs_ + GapNs);
        if (const auto ms = model_.msToNextPrintLine())
            wake = std::min(wake, now + *ms * 1'000'000);
        const qint64 waitNs = std::max<qint64>(0, wake - now);
        const timespec timeout{time_t(waitNs / 1'000'000'000), long(waitNs % 1'000'000'000)};

        pollfd fds[2] = {{fd_, POLLIN, 0}, {controlFd, POLLIN, 0}};
        const int ready = ppoll(fds, 2, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            return;
        if ((fds[1].revents & POLLIN) && (!onControl || onControl())) {
            if (model_.takeChanged() && onChange)
                onChange(); // a change whose answer was still going out
            return;
        }
        now = monotonicNs();

        if (ready > 0 && (fds[0].revents & POLLIN)) {
            char buf[512];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                lastInputNs_ = now;
                for (const LineExchange &e : handler_.feed(QByteArray(buf, n))) {
                    schedule(e.answer, now);
                    if (onExchange)
                        onExchange(e);
                }
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // The slave side is held open, so this does not last; do not spin on it.
            ::usleep(1000);
        }
        if (lastInputNs_ >= 0 && now - lastInputNs_ >= GapNs) {
            lastInputNs_ = -1;
            const QByteArray dropped = handler_.gap();
            if (!dropped.isEmpty() && onDropped)
                onDropped(dropped);
        }
        writeDue(monotonicNs());
        model_.tick();
        // The state file is written once the answer has left the line: a slow disk must not
        // hold back the rest of an answer, nor open a gap inside it.
        if (out_.empty() && model_.takeChanged() && onChange)
            onChange();
    }
}

void PtyServer::schedule(const AnswerPlan &plan, qint64 nowNs)
{
    qint64 at = std::max(nowNs, lineFreeAtNs_);
    bool first = true;
    for (const AnswerChunk &chunk : plan) {
        const qint64 takes = chunk.delayUs * 1000 + chunk.bytes.size() * ByteNs;
        at += takes;
        if (!chunk.bytes.isEmpty())
            out_.push_back({at, first ? 0 : takes, chunk.bytes});
        first = first && chunk.bytes.isEmpty();
    }
    lineFreeAtNs_ = at;
    writeDue(monotonicNs());
}

void PtyServer::writeDue(qint64 nowNs)
{
    // One write a chunk: the console's side receives it whole, whenever this process gets to it.
    while (!out_.empty() && out_.front().atNs <= nowNs) {
        const QByteArray bytes = std::move(out_.front().bytes);
        out_.pop_front();
        // Whatever the console's side cannot take now is lost, as on a line nobody listens to.
        const ssize_t written = ::write(fd_, bytes.constData(), std::size_t(bytes.size()));
        (void)written;
        if (!out_.empty() && out_.front().afterPreviousNs > 0) {
            out_.front().atNs = std::max(out_.front().atNs, nowNs + out_.front().afterPreviousNs);
            lineFreeAtNs_ = std::max(lineFreeAtNs_, out_.front().atNs);
        }
    }
}
