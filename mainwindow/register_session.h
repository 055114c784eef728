#pragma once
#include "register_lock.h"
#include "register_snapshot.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// One register's session, from the login that reaches it until another register answers (or the
// inspector turns to the next one): what was read of it, whether it is blocked, the inspector
// password typed for it and which register it is. The pages and the window redraw and re-enable
// from its signals; nothing of one register's session reaches the next one.
class RegisterSession : public QObject
{
    Q_OBJECT
  public:
    const RegisterSnapshot &snapshot() const { return snapshot_; }
    // Every change of what was read goes through here, and is told.
    void update(const std::function<void(RegisterSnapshot &)> &change);

    // A login begins: what it reaches is not known yet. What was read of the register before is
    // put aside, and given back when the state read finds the same factory number.
    void beginLogin();
    // The state read found this factory number. Another register than the session's starts the
    // session afresh (what this same action read, the clock, belongs to it) and says so.
    void adoptFactoryNumber(const QString &number);
    // The inspector turns to the next register: nothing of this one's session is kept.
    void end();
    // Forgets the parts read from the state (not the clock or the day totals).
    void clearState();

    // The register refused the inspector password (145) or reported that lock at the login; an
    // accepted password ends it.
    bool blocked() const { return lock_.inspectorLock; }
    // `code`: what the register answered to the password (none: the login's lock bits said it).
    void setBlocked(bool blocked, std::optional<int> code = std::nullopt);
    // The short status read at the login: its lock bits (nothing: it was not read).
    void setLoginLockFlags(std::optional<std::uint16_t> flags);
    // The lock as read at the login and since.
    const RegisterLock &lock() const { return lock_; }

    // The fiscal inspector's password typed for this register.
    const QString &inspectorPassword() const { return inspectorPassword_; }
    void setInspectorPassword(const QString &password);

    // The user's action now running (a refresh, the reads at show): what it read belongs to the
    // register it finds.
    void beginAction();
    void endAction();
    bool actionRunning() const { return actionStart_.isValid(); }

  signals:
    void changed();
    // The state read found the register by this factory number.
    void identified(const QString &factoryNumber);
    void inspectorPasswordChanged(const QString &password);
    // Another register answered on the port: passwords and inputs meant for the one before must
    // not reach it.
    void registerSwitched(const QString &before, const QString &after);

  private:
    RegisterSnapshot snapshot_;
    RegisterLock lock_;
    bool loginPending_ = false; // a login ran and no state read has found the register since
    QString inspectorPassword_;
    // The register last identified, and what was read of it before this login.
    std::optional<QString> previousFactoryNumber_;
    std::optional<RegisterSnapshot::DayTotals> earlierDayTotals_;
    QDateTime earlierDayTotalsAt_;
    QDateTime actionStart_;
};
