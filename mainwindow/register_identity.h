#pragma once
#include "register_session.h"
#include "toolkit/operation_run.h"

#include <QString>

// Which register is on the line, by one read of its factory number on the connection the run
// holds, against the session's.
struct RegisterOnLine {
    enum Verdict {
        Same,    // the session's, or the session has identified none yet (nothing to compare)
        Other,   // another register: `found` is its number
        Unread,  // the read failed (said once the port is closed)
        Unsure,  // two reads on an unsure line disagree (said once the port is closed)
    } verdict;
    QString found;
};
RegisterOnLine ReadRegisterOnLine(OperationRun &run, const RegisterSession &session);

// Before a request that sends a password or cannot be undone, in the same opening of the port:
// the register on the line is the session's. Another one ends the operation with nothing more
// sent and starts that register's session, as a state read that finds it does: the passwords
// and the pages' inputs cleared, the switch said and journalled. True when the request may go.
bool SessionRegisterOnLine(OperationRun &run, RegisterSession &session);
