#pragma once
#include "register_session.h"
#include "toolkit/app_context.h"

// Reads the register's state (factory number, shift, registrations, activations) into the
// session, a part at a time as it comes; true when it was read whole. Runs as an operation of its
// own, or inside the one the caller holds.
bool ReadRegisterState(AppContext &app, RegisterSession &session);

// What a failed read of the register's state or of its day totals says first.
extern const QString DiagnosticsError;
