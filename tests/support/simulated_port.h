#pragma once
#include "link/serial_port.h"

#include <QList>
#include <functional>
#include <map>
#include <vector>

// A port for tests: the peer is a function from request to timed answer, the clock is virtual
// (a 7 s time-out costs nothing), and every call is recorded.
class SimulatedPort : public SerialPort
{
  public:
    // Part of an answer: `bytes` start arriving `delayUs` after the previous part ended
    // (the first part: after the request was written).
    struct Chunk {
        qint64 delayUs = 0;
        QByteArray bytes;
    };
    using Answer = std::vector<Chunk>;
    using Peer = std::function<Answer(const QByteArray &request)>;

    struct Event {
        // Stray: bytes taken outside an answer's read (waiting before a request, or following an
        // answer); recorded only when some came, so a clean exchange's events stay as they were.
        enum Kind { Open, OpenFailed, Close, Purge, Write, Read, Sleep, Stray } kind;
        qint64 atUs;
        QByteArray bytes; // written or read
        int ms = 0;       // Sleep
    };

    // Time one byte takes on the line (115200 baud, 10 bits a byte), for realistic timing.
    static constexpr qint64 WireByteUs = 87;

    void setPeer(Peer peer) { peer_ = std::move(peer); }
    const Peer &peer() const { return peer_; }
    // Answers this request so, before the peer or its script is asked (a register's record that
    // stays as it is, read before every operation under test).
    void setStandingAnswer(const QByteArray &request, Answer answer)
    {
        standingRequest_ = request;
        standingAnswer_ = std::move(answer);
    }
    // A peer that answers the n-th request with the n-th answer of the list, then stays silent.
    void setScript(QList<Answer> answers);
    // Plain answers of a script, each arriving at once.
    static Answer bytes(const QByteArray &answer) { return {{0, answer}}; }
    static Answer silence() { return {}; }

    void setOpenFailure(OpenFailure failure, const QString &detail = QString())
    {
        openFailure_ = failure;
        openDetail_ = detail;
    }
    QString lastOpenDetail() const override
    {
        return openFailure_ == OpenFailure::None ? QString() : openDetail_;
    }
    void setByteTimeUs(qint64 us) { byteTimeUs_ = us; }
    // Bytes waiting in the receive buffer now, as a late answer of an earlier request would.
    void injectInput(const QByteArray &bytes);
    // The other end hangs up after `writes` more writes: reads end at once with nothing.
    void hangUpAfterWrites(int writes) { hangUpAfter_ = writes; }

    qint64 nowUs() const { return nowUs_; }
    bool isOpen() const { return open_; }
    QString openedName() const { return openedName_; }
    const std::vector<Event> &events() const { return events_; }
    QList<QByteArray> writes() const;
    QList<int> sleeps() const;
    int openCount() const;
    void clearEvents() { events_.clear(); }

    OpenFailure open(const QString &name) override;
    void configure() override {}
    void purgeInput() override;
    void write(const QByteArray &bytes) override;
    QByteArray read(int maxBytes, int intervalMs, int totalMs) override;
    QByteArray takeWaiting() override;
    QByteArray watch(int ms) override;
    void close() override;
    void sleep(int ms) override;

  private:
    struct Pending {
        qint64 atUs;
        char byte;
    };
    Peer peer_;
    QList<Answer> script_;
    QByteArray standingRequest_;
    Answer standingAnswer_;
    std::vector<Pending> pending_;
    std::vector<Event> events_;
    OpenFailure openFailure_ = OpenFailure::None;
    QString openDetail_;
    qint64 nowUs_ = 0;
    qint64 byteTimeUs_ = 0;
    int hangUpAfter_ = -1;
    bool hungUp_ = false;
    bool open_ = false;
    QString openedName_;
};
