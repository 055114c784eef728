/*
 * Opens a pseudo-terminal and plays the far end of a serial line on its master side. The
 * constructor leaves the master at -1 when the pair cannot be set up, which ok() reports.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
        return;
    }
    path_ = QString::fromLocal8Bit(ptsname(master_));
    slaveKeep_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    // Raw mode turns off echo, line buffering and character translation; otherwise bytes written
    // by the test could come back as if the console had sent them.
    termios t{};
    tcgetattr(slaveKeep_, &t);
    cfmakeraw(&t);
    tcsetattr(slaveKeep_, TCSANOW, &t);
}

PtyPair::~PtyPair()
{
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    if (master_ >= 0)
        ::close(master_);
}

QByteArray PtyPair::readRequest(int timeoutMs)
{
    QByteArray out;
    pollfd p{master_, POLLIN, 0};
    int wait = timeoutMs;
    while (::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
        // After the first bytes only a short silence ends the request, so one that arrives in
        // pieces is still returned whole.
        wait = 20;
    }
    return out;
}

void PtyPair::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    // A write may take only part of the bytes, so the rest is offered again from where it stopped.
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += n;
    }
}
