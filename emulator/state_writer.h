#pragma once
#include "emulator/register_state.h"
#include "emulator/state_store.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes the state file. A change of the fiscal memory or the clock is written at once, synced,
// on the caller's thread (writeNow: its answer waits for it). Other changes (lock flags, the busy
// count) are written lazily on a thread of their own, once the register has had no change for a
// moment (or a second after the first change), so that their answers never wait for the disk.
// Only the newest state is written, never an older one after a newer; whatever is pending is
// written by finish().
class StateWriter
{
  public:
    StateWriter(StateStore &store, std::function<void(const QString &error)> complain);
    ~StateWriter();
    StateWriter(const StateWriter &) = delete;
    StateWriter &operator=(const StateWriter &) = delete;

    void post(const RegisterState &state);
    bool writeNow(const RegisterState &state, QString &error);
    // Writes what is pending and stops the thread; false when the last lazy write failed.
    bool finish();

  private:
    static constexpr std::chrono::milliseconds QuietTime{100};
    static constexpr std::chrono::milliseconds LatestAfter{1000};
    void loop();

    StateStore &store_;
    const std::function<void(const QString &)> complain_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<RegisterState> pending_;
    quint64 version_ = 0; // of the newest state posted or written
    quint64 pendingVersion_ = 0;
    bool stopping_ = false;
    bool lastFailed_ = false;
    std::thread thread_;
};
