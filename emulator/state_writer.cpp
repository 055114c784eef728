#include "emulator/state_writer.h"

StateWriter::StateWriter(StateStore &store, std::function<void(const QString &)> complain)
    : store_(store), complain_(std::move(complain)), thread_([this] { loop(); })
{
}

StateWriter::~StateWriter()
{
    finish();
}

bool StateWriter::finish()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    return !lastFailed_;
}

void StateWriter::post(const RegisterState &state)
{
    {
        std::lock_guard lock(mutex_);
        pending_ = state;
        pendingVersion_ = ++version_;
    }
    wake_.notify_one();
}

bool StateWriter::writeNow(const RegisterState &state, QString &error)
{
    quint64 version = 0;
    {
        std::lock_guard lock(mutex_);
        version = ++version_;
    }
    if (!store_.save(state, version, error))
        return false; // what is pending is still to be written
    std::lock_guard lock(mutex_);
    if (pending_ && pendingVersion_ < version)
        pending_.reset(); // older than what is on the disk now
    return true;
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
            const quint64 seen = version_;
            if (!wake_.wait_for(lock, QuietTime, [&] { return stopping_ || version_ != seen; }) ||
                stopping_ || std::chrono::steady_clock::now() >= latest)
                break;
        }
        if (!pending_) {
            if (stopping_)
                return; // nothing left to write
            continue;   // a synced write took it over
        }
        const RegisterState state = std::move(*pending_);
        const quint64 version = pendingVersion_;
        pending_.reset();
        lock.unlock();
        QString error;
        const bool saved = store_.save(state, version, error);
        lastFailed_ = !saved;
        if (!saved && complain_)
            complain_(error);
    }
}
