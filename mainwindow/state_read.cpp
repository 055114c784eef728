#include "state_read.h"
#include "link/register_reader.h"
#include "register_session.h"
#include "toolkit/operation_run.h"

#include <QScopeGuard>

// The register's state as the console reads it: its factory number, shift, registrations and
// EKLZ activations, from the fiscal memory, into the snapshot.
namespace
{
// The register stays busy while it prints; a read that keeps hearing so gives up in the end.
constexpr int MaxBusyRestarts = 20;
} // namespace

const QString DiagnosticsError = QStringLiteral("Ошибка диагностики! Код: ");

bool ReadRegisterState(AppContext &app, RegisterSession &session)
{
    const bool ownAction = !session.actionRunning();
    if (ownAction)
        session.beginAction();
    const auto actionEnds = qScopeGuard([&session, ownAction] {
        if (ownAction)
            session.endAction();
    });

    // One pass from the factory number on; each part read is shown as it comes.
    const auto readState = [&session](OperationRun &run) -> StateReader::End {
        StateReader reader(run.link());
        const auto stopped = [&] {
            // A record cut short by the line is no record of the register's: the page would show
            // too few registrations or activations as if they were all.
            if (reader.end() == StateReader::Stopped)
                run.fail(*reader.failure(), {DiagnosticsError});
            return reader.end();
        };
        const std::optional<QString> factory = reader.factoryNumber();
        if (!factory)
            return stopped();
        session.adoptFactoryNumber(*factory);

        const std::optional<bool> shiftOpen = reader.shiftOpen();
        if (!shiftOpen)
            return stopped();
        session.update([&](RegisterSnapshot &s) { s.shiftOpen = shiftOpen; });
        if (*shiftOpen)
            run.tell(QStringLiteral("Для работы с программой фининспектора необходимо закрыть смену!"));

        const std::optional<bool> fiscal = reader.fiscal();
        if (!fiscal)
            return stopped();
        session.update([&](RegisterSnapshot &s) { s.fiscal = fiscal; });

        const std::optional<RegistrationsRead> registrations = reader.registrations();
        if (!registrations)
            return stopped();
        session.update([&](RegisterSnapshot &s) { s.registrations = registrations; });

        const std::optional<ActivationsRead> activations = reader.activations(registrations->count);
        if (!activations)
            return stopped();
        session.update([&](RegisterSnapshot &s) {
            s.activations = activations;
            s.stateReadAt = QDateTime::currentDateTime();
        });
        run.closePort();
        return StateReader::Done;
    };

    // The register answers busy while it prints: the read starts again, a bounded number of times.
    for (int restarts = 0;; ++restarts) {
        // A value the read does not reach (a second register with no registrations, a read that
        // stops half-way) must not stay from the register read before.
        session.clearState();
        StateReader::End end = StateReader::Stopped;
        OperationRun::Run(app, std::nullopt, [&](OperationRun &run) { end = readState(run); });
        if (end != StateReader::Busy)
            return end == StateReader::Done;
        if (restarts == MaxBusyRestarts) {
            app.dialogs.ShowMessage(texts::Busy);
            return false;
        }
    }
}
