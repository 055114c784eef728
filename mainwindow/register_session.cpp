/*
 * Keeps what is known of one register and decides, when a factory number arrives, whether it still
 * belongs to that register. A login empties the snapshot and the lock but sets the number and day
 * totals aside; adoptFactoryNumber then either gives the totals back or starts afresh. The login's
 * lock flags must therefore be set after beginLogin, which would wipe them, and before the number
 * is adopted.
 */
#include "register_session.h"

void RegisterSession::update(const std::function<void(RegisterSnapshot &)> &change)
{
    change(snapshot_);
    emit changed();
}

void RegisterSession::beginLogin()
{
    // A second login before any state read finds the snapshot empty; the number and totals set
    // aside by the first one then stay.
    if (snapshot_.factoryNumber)
        previousFactoryNumber_ = snapshot_.factoryNumber;
    if (snapshot_.dayTotals) {
        earlierDayTotals_ = snapshot_.dayTotals;
        earlierDayTotalsAt_ = snapshot_.dayTotalsReadAt;
    }
    snapshot_ = RegisterSnapshot();
    lock_ = RegisterLock();
    loginPending_ = true;
    emit changed();
}

void RegisterSession::adoptFactoryNumber(const QString &number)
{
    const std::optional<QString> before = previousFactoryNumber_;
    previousFactoryNumber_ = number;
    // With no earlier number this is a first identification, not a switch: the password and lock
    // stay.
    if (before && *before != number) {
        // What this same action read (the clock) is this register's; nothing else is.
        const bool clockOfThisAction =
            snapshot_.clock && actionStart_.isValid() && snapshot_.clockReadAt >= actionStart_;
        RegisterSnapshot fresh;
        if (clockOfThisAction) {
            fresh.clock = snapshot_.clock;
            fresh.clockReadAt = snapshot_.clockReadAt;
        }
        snapshot_ = fresh;
        earlierDayTotals_.reset();
        // Another register: the lock its login read is its own; one read before is the other's.
        if (loginPending_) {
            lock_.inspectorLock = lock_.loginFlags && (*lock_.loginFlags & lock::WrongInspectorPassword);
            lock_.refusalCode.reset();
        } else {
            lock_ = RegisterLock();
        }
        // Set before the signals below, so that their receivers already see the new number in the
        // snapshot.
        snapshot_.factoryNumber = number;
        setInspectorPassword(QString());
        emit registerSwitched(*before, number);
    } else if (earlierDayTotals_ && !snapshot_.dayTotals) {
        // The same register after a new login (a re-registration): its day totals still hold.
        snapshot_.dayTotals = earlierDayTotals_;
        snapshot_.dayTotalsReadAt = earlierDayTotalsAt_;
    }
    // The totals set aside serve one identification only; a later one must not bring them back.
    earlierDayTotals_.reset();
    loginPending_ = false;
    snapshot_.factoryNumber = number;
    emit identified(number);
    emit changed();
}

void RegisterSession::end()
{
    snapshot_ = RegisterSnapshot();
    // Without a previous number the next register is identified without registerSwitched.
    previousFactoryNumber_.reset();
    earlierDayTotals_.reset();
    lock_ = RegisterLock();
    setInspectorPassword(QString());
    emit changed();
}

void RegisterSession::clearState()
{
    // Kept so that the next state read can still tell another register from this one.
    if (snapshot_.factoryNumber)
        previousFactoryNumber_ = snapshot_.factoryNumber;
    snapshot_.clearState();
    emit changed();
}

void RegisterSession::setBlocked(bool blocked, std::optional<int> code)
{
    lock_.inspectorLock = blocked;
    if (blocked) {
        // A block reported without a code leaves an earlier refusal code standing.
        if (code)
            lock_.refusalCode = code;
    } else {
        // An accepted password ends the lock the login read too.
        lock_.refusalCode.reset();
        if (lock_.loginFlags)
            lock_.loginFlags = static_cast<std::uint16_t>(*lock_.loginFlags & ~lock::WrongInspectorPassword);
    }
    emit changed();
}

void RegisterSession::setLoginLockFlags(std::optional<std::uint16_t> flags)
{
    lock_.loginFlags = flags;
    lock_.loginTime = QDateTime::currentDateTime();
    emit changed();
}

void RegisterSession::setInspectorPassword(const QString &password)
{
    // Setting the same password again emits nothing, which also stops a receiver that writes it
    // back from looping.
    if (password == inspectorPassword_)
        return;
    inspectorPassword_ = password;
    emit inspectorPasswordChanged(password);
}

void RegisterSession::beginAction()
{
    actionStart_ = QDateTime::currentDateTime();
}

void RegisterSession::endAction()
{
    actionStart_ = QDateTime();
}
