/*
 * Queues lines under a mutex and writes them in batches from a detached thread. add() only appends
 * or counts a loss, and drain() waits on the state that loop() updates around each write.
 */
#include "emulator/line_output.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

// The thread uses the mutex, the conditions and the queue at once, so thread_ must stay the last
// member declared: members are built in that order.
LineOutput::LineOutput(int fd) : fd_(fd), thread_([this] { loop(); })
{
    thread_.detach();
}

void LineOutput::add(const QByteArray &line)
{
    {
        std::lock_guard lock(mutex_);
        if (queuedBytes_ + line.size() + 1 > MaxBytes) {
            ++lost_;
            ++unreported_;
            return;
        }
        lines_.push_back(line + '\n');
        queuedBytes_ += line.size() + 1;
    }
    wake_.notify_one();
}

bool LineOutput::drain(int ms)
{
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last batch may still be in write(), or the note on lost
    // lines may be due.
    return drained_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return lines_.empty() && !writing_ && unreported_ == 0; });
}

unsigned long LineOutput::lost() const
{
    std::lock_guard lock(mutex_);
    return lost_;
}

void LineOutput::loop()
{
    for (;;) {
        QByteArray text;
        {
            std::unique_lock lock(mutex_);
            drained_.notify_all();
            wake_.wait(lock, [this] { return !lines_.empty() || unreported_ > 0; });
            if (lines_.empty()) {
                // The reader has caught up with what was kept: say once what it missed.
                text = "ornet-emulator: " + QByteArray::number(qulonglong(unreported_)) +
                       " lines of output were lost: nobody read them in time\n";
                unreported_ = 0;
            } else {
                // The size is checked before a line is added, so a batch may pass 64 KiB by one
                // line, and a single long line still goes out.
                while (!lines_.empty() && text.size() < 65536) {
                    text += lines_.front();
                    queuedBytes_ -= lines_.front().size();
                    lines_.pop_front();
                }
            }
            writing_ = true;
        }
        // The lock is not held here, so add() goes on while write() blocks. A write may take only
        // part of the text, hence the loop.
        for (qsizetype done = 0; done < text.size();) {
            const ssize_t n = ::write(fd_, text.constData() + done, size_t(text.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // nobody at the other end: the lines go nowhere
            done += n;
        }
        std::lock_guard lock(mutex_);
        writing_ = false;
    }
}
