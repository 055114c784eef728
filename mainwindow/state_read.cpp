#include "link/cp1251.h"
#include "link/fiscal_memory_map.h"
#include "link/register_client.h"
#include "memory_records.h"
#include "tform2.h"
#include "toolkit/conversions.h"
#include "toolkit/operation_run.h"

#include <QScopeGuard>

// The register's state as the console reads it: its factory number, shift, registrations and
// EKLZ activations, from the fiscal memory, into the snapshot.
namespace
{
using namespace fm;
// The register stays busy while it prints; a read that keeps hearing so gives up in the end.
constexpr int MaxBusyRestarts = 20;

const QString DiagnosticsError = QStringLiteral("Ошибка диагностики! Код: ");

// A character field, up to its first zero byte.
QString TextField(const QByteArray &bytes, int offset, int width)
{
    QByteArray field = bytes.mid(offset, width);
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return cp1251::decode(field);
}

// A packed date as "DD MM YYYY" (years past 2099 too: the word has room up to 2127).
QString DateText(int day, int month, int year)
{
    return TwoDigits(day) + ' ' + TwoDigits(month) + ' ' + QString::number(2000 + year);
}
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

namespace
{
// One pass of the state read, in a connection of its own: the records it reads, and how it ended.
class StatePass
{
  public:
    enum End { Done, Busy, Stopped };
    explicit StatePass(OperationRun &run) : run_(run), client_(run.client()) {}
    End end() const { return end_; }

    // The block a read gave; nothing when the pass cannot go on (busy, refused, silent, cut).
    std::optional<QByteArray> read(const RegisterResult<QByteArray> &block)
    {
        if (block)
            return *block;
        const RegisterFailure &failure = block.failure();
        end_ = failure.kind == RegisterFailure::Busy ? Busy : Stopped;
        // A record cut short by the line is no record of the register's: the page would show too
        // few registrations or activations as if they were all.
        if (end_ == Stopped)
            run_.fail(failure, {DiagnosticsError});
        return std::nullopt;
    }
    std::optional<QByteArray> readMemory(std::uint16_t address, int bytes)
    {
        return read(client_.readMemory(address, bytes));
    }
    std::optional<QByteArray> readWorkingMemory(std::uint16_t address, int bytes)
    {
        return read(client_.readWorkingMemory(address, bytes));
    }

    // The registrations from the first on, up to the first invalid one. The fields show the last
    // non-empty record read, even one whose checksum ended the loop.
    std::optional<RegisterSnapshot::Registrations> registrations()
    {
        RegisterSnapshot::Registrations registrations;
        int j = 0;
        for (;;) {
            const std::optional<QByteArray> record = readMemory(registrationAddress(j), RegistrationBytes);
            if (!record)
                return std::nullopt;
            if (ByteAt(*record, 0) != EmptyRecordMark) {
                registrations.number = TextField(*record, registration::NumberAt, registration::NumberWidth);
                registrations.inn = TextField(*record, registration::InnAt, registration::InnWidth);
                const std::uint16_t date = WordLE(*record, registration::DateAt);
                registrations.date = DateText(dayOf(date), monthOf(date), yearOf(date));
            }
            if (!RecordValid(*record, RegistrationBytes) || ++j == MaxRegistrations)
                break;
        }
        registrations.count = j;
        return registrations;
    }

    // The activations that follow registration `j`, the last valid one (for 0: those before the
    // first registration).
    std::optional<RegisterSnapshot::Activations> activations(int j)
    {
        RegisterSnapshot::Activations activations;
        int k = 0;
        for (;;) {
            const std::optional<QByteArray> record = readMemory(activationAddress(j, k), ActivationBytes);
            if (!record)
                return std::nullopt;
            if (ByteAt(*record, 0) != EmptyRecordMark) {
                activations.eklzNumber = TextField(*record, activation::NumberAt, activation::NumberWidth);
                const std::uint16_t date = WordLE(*record, activation::DateAt);
                activations.date = DateText(dayOf(date), monthOf(date), activationYearOf(date));
                activations.archiveClosed = (date & activation::ArchiveClosedBit) != 0;
            }
            if (!RecordValid(*record, ActivationBytes) || ++k == MaxActivations)
                break;
        }
        activations.count = k;
        return activations;
    }

  private:
    OperationRun &run_;
    RegisterClient client_;
    End end_ = Done;
};
} // namespace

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
    const auto readState = [this](OperationRun &run) -> StatePass::End {
        StatePass pass(run);
        const std::optional<QByteArray> factory = pass.readMemory(FactoryNumberAddress, FactoryNumberBytes);
        if (!factory)
            return pass.end();
        AdoptFactoryNumber(TextField(*factory, 0, FactoryNumberBytes));
        ShowRegisterState();

        const std::optional<QByteArray> shift = pass.readWorkingMemory(ShiftFlagAddress, ShiftFlagBytes);
        if (!shift)
            return pass.end();
        snapshot_.shiftOpen = !(ByteAt(*shift, 0) == 0 && ByteAt(*shift, 1) == 0);
        ShowRegisterState();
        if (*snapshot_.shiftOpen)
            run.tell(QStringLiteral("Для работы с программой фининспектора необходимо закрыть смену!"));

        const std::optional<QByteArray> first = pass.readMemory(registrationAddress(0), RegistrationBytes);
        if (!first)
            return pass.end();
        snapshot_.fiscal = RecordValid(*first, RegistrationBytes);
        ShowRegisterState();

        const std::optional<RegisterSnapshot::Registrations> registrations = pass.registrations();
        if (!registrations)
            return pass.end();
        snapshot_.registrations = registrations;
        ShowRegisterState();

        const std::optional<RegisterSnapshot::Activations> activations =
            pass.activations(registrations->count);
        if (!activations)
            return pass.end();
        snapshot_.activations = activations;
        snapshot_.stateReadAt = QDateTime::currentDateTime();
        ShowRegisterState();

        run.closePort();
        ui.BitBtn8->setEnabled(true);
        return StatePass::Done;
    };

    // The register answers busy while it prints: the read starts again, a bounded number of times.
    for (int restarts = 0;; ++restarts) {
        ClearDeviceState();
        StatePass::End end = StatePass::Stopped;
        OperationRun::Run(app_, std::nullopt, [&](OperationRun &run) { end = readState(run); });
        if (end != StatePass::Busy)
            return;
        if (restarts == MaxBusyRestarts) {
            app_.dialogs.ShowMessage(texts::Busy);
            return;
        }
    }
}
