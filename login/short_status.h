#pragma once
#include "link/register_client.h"
#include "mainwindow/register_lock.h"
#include "toolkit/app_context.h"

#include <cstdint>
#include <optional>

// Asks the register for its short status in a connection of its own: nothing when the port did
// not open (said to no one: the login goes on without it), else what the register answered. Bytes
// of a short code-0 answer that did not arrive count as 0.
std::optional<RegisterResult<StatusBytes>> QueryShortStatus(AppContext &app);
