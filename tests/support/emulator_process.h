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

    // Starts it and waits for its first line; the pty's path, or empty (see error()).
    QString start(int timeoutMs = 5000);
    // What it printed on stdout so far.
    QString output() const;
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
    QString error_;
};
