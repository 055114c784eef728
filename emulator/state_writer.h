#pragma once
#include "emulator/register_state.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes the state file on a thread of its own, once the register has had no change for a
// moment (or a second after the first change), so that an answer never waits for the disk (a synced write
// takes milliseconds, the line's next request may come sooner). Only the newest state is written; whatever is
// pending is written before the writer is destroyed.
class StateWriter
{
  public:
    StateWriter(QString path, std::function<void(const QString &error)> complain);
    ~StateWriter();
    StateWriter(const StateWriter &) = delete;
    StateWriter &operator=(const StateWriter &) = delete;

    void post(const RegisterState &state);

  private:
    static constexpr std::chrono::milliseconds QuietTime{100};
    static constexpr std::chrono::milliseconds LatestAfter{1000};
    void loop();

    const QString path_;
    const std::function<void(const QString &)> complain_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<RegisterState> pending_;
    unsigned long posts_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
