/*
 * Reads the register's short status through one operation run, whose callback fills an optional
 * that stays empty otherwise.
 */
#include "login/short_status.h"
#include "toolkit/operation_run.h"

std::optional<RegisterResult<StatusBytes>> QueryShortStatus(AppContext &app)
{
    std::optional<RegisterResult<StatusBytes>> status;
    OperationRun::Run(app, std::nullopt, [&](OperationRun &run) { status = run.client().readShortStatus(); },
                      {QString(), [](const QString &) {}});
    return status;
}
