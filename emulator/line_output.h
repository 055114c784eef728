#pragma once
#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Lines to a file descriptor (the emulator's standard output) written by a thread of their own,
// so that a reader who stops reading never holds up the register: beyond MaxBytes waiting, lines
// are dropped and counted, and once the reader catches up one line says how many were lost.
// The object is never destroyed while its thread may be blocked in a write: make it with new and
// let it go with the process.
class LineOutput
{
  public:
    static constexpr qsizetype MaxBytes = 1 << 20;

    explicit LineOutput(int fd);
    void add(const QByteArray &line); // without its newline
    // Waits up to `ms` for what is queued to be written; false if the reader still does not read.
    bool drain(int ms);
    unsigned long lost() const;

  private:
    void loop();

    const int fd_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, drained_;
    std::deque<QByteArray> lines_;
    qsizetype queuedBytes_ = 0;
    bool writing_ = false;
    unsigned long lost_ = 0;       // in all
    unsigned long unreported_ = 0; // not said yet
    std::thread thread_;
};
