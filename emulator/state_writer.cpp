#include "emulator/state_writer.h"
#include "emulator/state_file.h"

StateWriter::StateWriter(QString path, std::function<void(const QString &)> complain)
    : path_(std::move(path)), complain_(std::move(complain)), thread_([this] { loop(); })
{
}

StateWriter::~StateWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StateWriter::post(const RegisterState &state)
{
    {
        std::lock_guard lock(mutex_);
        pending_ = state;
        ++posts_;
    }
    wake_.notify_one();
}

void StateWriter::loop()
{
    for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        // Once the register has been still for a while (a second at the most): the write's own
        // work (the whole fiscal memory as text, a synced file) must not take the processor
        // from the next answers.
        const auto latest = std::chrono::steady_clock::now() + LatestAfter;
        for (;;) {
            const unsigned long seen = posts_;
            if (!wake_.wait_for(lock, QuietTime, [&] { return stopping_ || posts_ != seen; }) || stopping_ ||
                std::chrono::steady_clock::now() >= latest)
                break;
        }
        if (!pending_)
            return; // stopping, nothing left to write
        const RegisterState state = std::move(*pending_);
        pending_.reset();
        lock.unlock();
        QString error;
        if (!state_file::save(path_, state, error) && complain_)
            complain_(error);
    }
}
