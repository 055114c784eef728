#pragma once
#include "toolkit/operation_run.h"

#include <QByteArray>
#include <QString>

// The administrator password (its Windows-1251 bytes, encoded before the port was opened), as
// archive closing and winter time send it: true when accepted, after the pause the register
// needs before the command it unlocks; otherwise false, with why said once the port is closed
// (the refusal text with the code).
bool AdminPasswordAccepted(OperationRun &run, const QByteArray &password, const QString &refusalText);
