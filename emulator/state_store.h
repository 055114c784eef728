#pragma once
#include "emulator/register_state.h"

#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/types.h>

// The state file on the disk, held by one emulator for its lifetime (an exclusive flock, taken
// again on every new version of the file, since each write renames a new file over the old).
// A write is whole or not at all: a temporary file beside it, synced, renamed over it, the
// folder synced; every failure on that way is reported and leaves the old file as it was. The
// temporaries a killed emulator left are removed when the file is taken.
//
// The trainer may edit the file's fault settings while the emulator runs. A file changed by
// someone else since the emulator's last write keeps its fault settings through the emulator's
// writes, until they are taken in with reloadFaultSettings (SIGUSR1). The file's fault settings
// are the whole truth: a fault it leaves out is no fault.
class StateStore
{
  public:
    using Complain = std::function<void(const QString &)>;
    StateStore(QString path, Complain complain);
    ~StateStore();
    StateStore(const StateStore &) = delete;
    StateStore &operator=(const StateStore &) = delete;

    // Takes the file, loads it over `defaults` (a file that does not exist yet starts from them)
    // and writes it back in full. Fails when another process holds it, naming that process.
    bool open(const RegisterState &defaults, RegisterState &out, QString &error);
    // Writes `state`. Versions count up from 1: an older version than the one on the disk is not
    // written (0: always written).
    bool save(const RegisterState &state, quint64 version, QString &error);
    // The fault settings the file holds now, read over `current`.
    bool reloadFaultSettings(const RegisterState &current, FaultSettings &out, QString &error);

    QString path() const { return path_; }

  private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Identity &) const = default;
    };
    static std::optional<Identity> identityOf(const QString &path);
    void takeHandEdit(const RegisterState &current);
    void removeTemporaries() const;
    QString systemError(const QString &what) const;

    const QString path_;
    const Complain complain_;
    std::mutex mutex_;
    int lockFd_ = -1;
    quint64 written_ = 0;
    std::optional<Identity> ours_; // the file as the emulator last wrote or read it
    std::optional<FaultSettings> handWritten_;
};
