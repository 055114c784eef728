/*
 * Times the emulator's answers to the short status request with plain system calls on its
 * terminal. Each round drops stale input, writes the request, then polls and reads until the whole
 * answer is in, storing one first-byte and one last-byte sample. The first failure sets out.error,
 * which ends the rounds but keeps the samples taken so far.
 */
#include "bench/emulator_latency.h"
#include "link/commands.h"
#include "link/request_frame.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace
{
double nowUs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}
} // namespace

LatencySamples MeasureEmulatorLatency(const QString &port, int count)
{
    LatencySamples out;
    const int fd = ::open(port.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        out.error =
            QStringLiteral("cannot open %1: %2").arg(port, QString::fromLocal8Bit(std::strerror(errno)));
        return out;
    }
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        // Raw mode keeps the terminal layer from echoing, translating or line-buffering the binary
        // frames.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    const QByteArray request = RequestFrame(cmd::ShortStatus.code).finish();
    constexpr int AnswerBytes = cmd::ShortStatus.read;
    for (int i = 0; i < count && out.error.isEmpty(); ++i) {
        // Late bytes of an earlier answer would otherwise count as the start of this one.
        tcflush(fd, TCIFLUSH);
        if (::write(fd, request.constData(), size_t(request.size())) != request.size()) {
            out.error = QStringLiteral("write failed");
            break;
        }
        const double sent = nowUs();
        int got = 0;
        while (got < AnswerBytes) {
            pollfd p{fd, POLLIN, 0};
            // Zero is the time-out and a negative value an error; the break leaves only this loop,
            // and out.error then stops the outer one.
            if (::poll(&p, 1, 1000) <= 0) {
                out.error =
                    QStringLiteral("no answer within 1 s (request %1, %2 bytes came)").arg(i).arg(got);
                break;
            }
            const double at = nowUs();
            char buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                continue;
            // When the whole answer arrives in one read, both samples get the same time.
            if (got == 0)
                out.firstByteUs.push_back(at - sent);
            got += int(n);
            if (got >= AnswerBytes)
                out.lastByteUs.push_back(at - sent);
        }
        ::usleep(2000); // a quiet line between requests, as between a console's exchanges
    }
    ::close(fd);
    return out;
}
