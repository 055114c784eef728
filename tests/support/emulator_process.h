#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The emulator program for end-to-end tests: started with QProcess, ready once it has printed
// its pty's path as its first line; stopped with SIGTERM when the object goes. Its output goes
// to a file, so a report printed while nobody reads cannot block it.
class EmulatorProcess
{
  public:
    // `stateFile` empty: the demo state. `extraArgs` follow the state option (e.g. --trace).
    explicit EmulatorProcess(const QString &stateFile = {}, const QStringList &extraArgs = {});
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    // After start(): the emulator may write no file larger than `bytes` from now on (a write
    // beyond fails with EFBIG instead of killing it), as on a full disk.
    void limitFileSize(qint64 bytes);
    // Before start(): its standard output goes to this descriptor (say, a pipe nobody reads).
    void setStandardOutputFd(int fd);

    // Starts it and waits for its first line; the pty's path, or empty (see error()).
    QString start(int timeoutMs = 5000);
    // What it printed on stdout so far (with setStandardOutputFd: nothing).
    QString output() const;
    // What it printed on stderr so far.
    QString errors() const;
    // Sends it a signal.
    void signal(int sig);
    // Waits for it to end; its exit code, or -1 when it was killed or is still running.
    int waitForExit(int timeoutMs = 3000);
    // Why start() failed, with what the program wrote on stderr.
    QString error() const { return error_; }
    // For a test that pulls the plug (SIGKILL) while the console waits on the line.
    qint64 processId() const { return process_.processId(); }
    // SIGTERM; its exit code, or -1 when it crashed or did not end within timeoutMs.
    int stop(int timeoutMs = 3000);

  private:
    QTemporaryDir dir_;
    QProcess process_;
    QStringList args_;
    int stdoutFd_ = -1;
    QString error_;
};
