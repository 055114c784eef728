#pragma once
#include "register_identity.h"
#include "register_session.h"
#include "toolkit/operation_run.h"

#include <QByteArray>
#include <QString>

// The administrator password (its Windows-1251 bytes, encoded before the port was opened), as
// archive closing and winter time send it to the session's register (checked first): true when
// accepted, after the pause the register needs before the command it unlocks; otherwise false,
// with why said once the port is closed (the refusal text with the code, then the wrong
// password in a box of its own).
bool AdminPasswordAccepted(OperationRun &run, RegisterSession &session, const QByteArray &password,
                           const QString &refusalText);

// The inspector password typed for the session's register, as the registration, the fiscal
// report and its own submission send it, to that register only (checked first): true when
// accepted (which ends a block); a refusal or no answer is said once the port is closed, and 145
// (the register has locked itself) blocks the operations.
bool InspectorPasswordAccepted(OperationRun &run, RegisterSession &session, RegisterClient::Unlocks unlocks);
