#pragma once
#include "emulator/protocol.h"

#include <QString>
#include <deque>
#include <functional>

// The register's end of the line: a pseudo-terminal whose other end the console opens as its
// serial port. The slave side is set raw once and held open, so that the console's close does
// not hang up the line (and Qt's restoring of the terminal settings finds them raw).
class PtyEndpoint
{
  public:
    PtyEndpoint() = default;
    ~PtyEndpoint();
    PtyEndpoint(const PtyEndpoint &) = delete;
    PtyEndpoint &operator=(const PtyEndpoint &) = delete;

    bool open(QString &error);
    QString path() const { return path_; }
    int masterFd() const { return master_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

// Serves the protocol handler on the pty: an answer leaves in one write at the moment the real
// line would have delivered its last byte (its first byte starting as soon as the request's last
// byte is in), so that no pause of this process (a busy processor, SIGSTOP) can open a gap inside
// it; a deliberate pause (the pause fault) splits it in two writes. A quiet line for GapNs
// resynchronises the input.
class PtyServer
{
  public:
    static constexpr qint64 ByteNs = 86'806; // 115200 baud, 10 bits a byte
    static constexpr qint64 GapNs = 5'000'000;

    PtyServer(int masterFd, ProtocolHandler &handler, RegisterModel &model)
        : fd_(masterFd), handler_(handler), model_(model)
    {
    }

    std::function<void(const LineExchange &)> onExchange;
    std::function<void(const QByteArray &dropped)> onDropped; // a partial frame cut off by a gap
    std::function<void()> onChange;                           // the state file must be written
    // `controlFd` became readable (a signal handler wrote to it): true ends the serving.
    std::function<bool()> onControl;

    // Serves until onControl says to stop (without it, until `controlFd` becomes readable).
    void run(int controlFd);

  private:
    void schedule(const AnswerPlan &plan, qint64 nowNs);
    void writeDue(qint64 nowNs);

    struct OutChunk {
        qint64 atNs; // when the line would have delivered its last byte
        // A part after a deliberate pause: at least this long after the part before it has left,
        // however late that was.
        qint64 afterPreviousNs;
        QByteArray bytes;
    };
    int fd_;
    ProtocolHandler &handler_;
    RegisterModel &model_;
    std::deque<OutChunk> out_;
    qint64 lineFreeAtNs_ = 0; // when the last scheduled byte has left
    qint64 lastInputNs_ = -1; // -1: nothing arrived since the last gap
};
