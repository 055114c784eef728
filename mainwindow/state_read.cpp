#include "link/register_reader.h"
#include "tform2.h"
#include "toolkit/operation_run.h"

#include <QScopeGuard>

// The register's state as the console reads it: its factory number, shift, registrations and
// EKLZ activations, from the fiscal memory, into the snapshot.
namespace
{
// The register stays busy while it prints; a read that keeps hearing so gives up in the end.
constexpr int MaxBusyRestarts = 20;

const QString DiagnosticsError = QStringLiteral("Ошибка диагностики! Код: ");
} // namespace

void TForm2::ShowRegisterState()
{
    statePage.showState(snapshot_);
}

// The state read found this factory number: a register other than the one read before means
// that nothing read before belongs to it, but what this same action read (the clock) does.
void TForm2::AdoptFactoryNumber(const QString &number)
{
    const std::optional<QString> before = previousFactoryNumber_;
    previousFactoryNumber_ = number;
    snapshot_.factoryNumber = number;
    // The operations since the login that went out before the register was known (the login
    // itself) went to this one: the protocol of this register lists them. The journal on disk
    // keeps what was known when each was written.
    const QString unknown = RegisterSnapshot().factoryNumberOrUnknown();
    for (auto entry = sessionEntries_.rbegin();
         entry != sessionEntries_.rend() && entry->factoryNumber == unknown; ++entry) {
        entry->factoryNumber = number;
        if (entry->operation == LoginOperationName)
            break;
    }
    if (!before || *before == number)
        return;
    const RegisterSnapshot::Clock *clock = snapshot_.clock ? &*snapshot_.clock : nullptr;
    const bool clockOfThisAction = clock && actionStart_.isValid() && snapshot_.clockReadAt >= actionStart_;
    const std::optional<RegisterSnapshot::Clock> keptClock =
        clockOfThisAction ? snapshot_.clock : std::nullopt;
    const QDateTime keptClockAt = clockOfThisAction ? snapshot_.clockReadAt : QDateTime();
    snapshot_ = RegisterSnapshot();
    snapshot_.factoryNumber = number;
    snapshot_.clock = keptClock;
    snapshot_.clockReadAt = keptClockAt;
}

// A value the read does not reach (a second register with no registrations, a read that stops
// half-way) must not stay from the register read before.
void TForm2::ClearDeviceState()
{
    if (snapshot_.factoryNumber)
        previousFactoryNumber_ = snapshot_.factoryNumber;
    snapshot_.clearState();
    ShowRegisterState();
}

void TForm2::ReadDeviceState()
{
    const bool ownAction = !actionStart_.isValid();
    if (ownAction)
        actionStart_ = QDateTime::currentDateTime();
    const auto actionEnds = qScopeGuard([this, ownAction] {
        if (ownAction)
            actionStart_ = QDateTime();
        UpdateActions();
        UpdateRegisterLabel();
    });

    // One pass from the factory number on; each part read is shown as it comes.
    const auto readState = [this](OperationRun &run) -> StateReader::End {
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
        AdoptFactoryNumber(*factory);
        ShowRegisterState();

        snapshot_.shiftOpen = reader.shiftOpen();
        if (!snapshot_.shiftOpen)
            return stopped();
        ShowRegisterState();
        if (*snapshot_.shiftOpen)
            run.tell(QStringLiteral("Для работы с программой фининспектора необходимо закрыть смену!"));

        snapshot_.fiscal = reader.fiscal();
        if (!snapshot_.fiscal)
            return stopped();
        ShowRegisterState();

        snapshot_.registrations = reader.registrations();
        if (!snapshot_.registrations)
            return stopped();
        ShowRegisterState();

        snapshot_.activations = reader.activations(snapshot_.registrations->count);
        if (!snapshot_.activations)
            return stopped();
        snapshot_.stateReadAt = QDateTime::currentDateTime();
        ShowRegisterState();

        run.closePort();
        ui.BitBtn8->setEnabled(true);
        return StateReader::Done;
    };

    // The register answers busy while it prints: the read starts again, a bounded number of times.
    for (int restarts = 0;; ++restarts) {
        ClearDeviceState();
        StateReader::End end = StateReader::Stopped;
        OperationRun::Run(app_, std::nullopt, [&](OperationRun &run) { end = readState(run); });
        if (end != StateReader::Busy)
            return;
        if (restarts == MaxBusyRestarts) {
            app_.dialogs.ShowMessage(texts::Busy);
            return;
        }
    }
}
