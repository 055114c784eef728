#pragma once
#include <QByteArray>
#include <QString>

// A pseudo-terminal for tests of the real port: the test plays the register on the master side.
class PtyPair
{
  public:
    PtyPair(); // QFAIL-free: check ok()
    ~PtyPair();
    bool ok() const { return master_ >= 0; }
    QString slavePath() const { return path_; }
    int masterFd() const { return master_; }
    // Reads what the console wrote, waiting up to timeoutMs for the first byte and 20 ms for more.
    QByteArray readRequest(int timeoutMs);
    void write(const QByteArray &bytes);

  private:
    int master_ = -1;
    int slaveKeep_ = -1; // held open so the console's close does not hang up the master
    QString path_;
};
