/*
 * Runs the emulator as a child process for tests, with its output and errors going to files in a
 * temporary directory. start() waits for the first full line of output, the pty path, and returns
 * it, or returns an empty string and sets error_. Signals, limits and stopping then act on the
 * running child.
 */
#include "emulator_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

EmulatorProcess::EmulatorProcess(const QString &stateFile, const QStringList &extraArgs)
{
    if (!stateFile.isEmpty())
        args_ << QStringLiteral("--state") << stateFile;
    args_ << extraArgs;
}

EmulatorProcess::~EmulatorProcess()
{
    stop();
}

void EmulatorProcess::limitFileSize(qint64 bytes)
{
    // Needs a running child: processId() is 0 otherwise, which prlimit() takes as the calling
    // process.
    const rlimit r{rlim_t(bytes), rlim_t(bytes)};
    ::prlimit(pid_t(process_.processId()), RLIMIT_FSIZE, &r, nullptr);
}

void EmulatorProcess::setStandardOutputFd(int fd)
{
    stdoutFd_ = fd;
}

QString EmulatorProcess::start(int timeoutMs)
{
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("stdout")));
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr")));
    // Runs in the child before the program is loaded. An ignored signal stays ignored across exec,
    // so a write past the size limit fails with an error instead of killing the emulator. The
    // descriptor must be set before start().
    process_.setChildProcessModifier([out = stdoutFd_] {
        ::signal(SIGXFSZ, SIG_IGN); // for limitFileSize
        if (out >= 0)
            ::dup2(out, STDOUT_FILENO);
    });
    process_.start(QStringLiteral(FIN_BIN_DIR "/ornet-emulator"), args_);
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("cannot start %1: %2").arg(process_.program(), process_.errorString());
        return {};
    }
    if (stdoutFd_ >= 0)
        return {}; // the caller reads the first line itself
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QString out = output();
        const qsizetype end = out.indexOf('\n');
        // Only a line with its newline counts, as the file may be read while the path is half
        // written.
        if (end >= 0)
            return out.left(end);
        // The wait is also the pause of 10 ms between two looks at the file.
        if (process_.state() == QProcess::NotRunning || process_.waitForFinished(10))
            break;
    }
    error_ = QStringLiteral("no pty path from the emulator; stderr: %1")
                 .arg(readAll(dir_.filePath(QStringLiteral("stderr"))));
    return {};
}

QString EmulatorProcess::output() const
{
    return readAll(dir_.filePath(QStringLiteral("stdout")));
}

QString EmulatorProcess::errors() const
{
    return readAll(dir_.filePath(QStringLiteral("stderr")));
}

void EmulatorProcess::signal(int sig)
{
    // With no child the id is 0, and kill(0, …) would signal the tests' own process group.
    if (process_.state() != QProcess::NotRunning)
        ::kill(pid_t(process_.processId()), sig);
}

int EmulatorProcess::waitForExit(int timeoutMs)
{
    // -1 stands both for a timeout, with the child still running, and for a crash.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs))
        return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int EmulatorProcess::stop(int timeoutMs)
{
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    process_.terminate(); // SIGTERM
    // A child that ignores SIGTERM is killed and waited for again, so this can take twice
    // timeoutMs; the result is then -1.
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(timeoutMs);
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}
