#pragma once
#include "register_session.h"
#include "toolkit/operation_run.h"

#include <functional>

// A request that cannot be undone (a registration, an EKLZ activation, a clock set, winter time,
// the archive's closing). A page gives its request and its checks; the runner does the rest,
// the one way.
struct IrreversibleSetting {
    OperationInfo info; // the operation as the journal keeps it
    // The inspector's question, asked once the journal can keep the request's record; false
    // ends the operation cancelled (what a cancelled question says is the question's own).
    std::function<bool()> confirm;
    // The password that unlocks the setting (passwords.h), which checks the register on the line
    // first; none: the check alone. False ends the operation, its words said.
    std::function<bool(OperationRun &)> unlock = {};
    std::function<RegisterResult<Done>(RegisterClient &)> request;
    // Says why the request failed (once the port is closed).
    std::function<void(OperationRun &, const RegisterFailure &)> failed;
    // An answer of 0 on a line that was unsure: reads back what was set (the port still open;
    // a read on connections of its own closes it first) and tells whether it shows the
    // setting done; one that does not says so (ReportUnconfirmed).
    std::function<bool(OperationRun &)> readBack;
};

// How an irreversible setting ended, for what the page does after it.
struct SettingEnd {
    bool unlocked = false; // the password was taken: it authorized this request only
    bool sent = false;     // the request went out
    bool done = false;     // answered 0 on a sure line, or confirmed by reading back
    bool readBack = false; // the answer came on an unsure line and was read back
};

// The journal asked whether it can keep the request's record (if not, nothing is asked or
// sent), the question asked, the register on the line checked and the setting unlocked, the
// record «отправлено» made, the request sent, and an answer of 0 on an unsure line read back.
SettingEnd RunIrreversibleSetting(AppContext &app, RegisterSession &session, IrreversibleSetting setting);
