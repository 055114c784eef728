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

void TForm2::ReadDeviceState()
{
    enum class PassEnd { Done, Busy, Stopped };
    const bool ownAction = !actionStart_.isValid();
    if (ownAction)
        actionStart_ = QDateTime::currentDateTime();
    const auto actionEnds = qScopeGuard([this, ownAction] {
        if (ownAction)
            actionStart_ = QDateTime();
        UpdateActions();
        UpdateRegisterLabel();
    });

    // One pass from the factory number on, in a connection of its own.
    const auto readState = [this](OperationRun &run) -> PassEnd {
        PassEnd end = PassEnd::Done;
        RegisterClient client = run.client();
        // The block a read gave; nothing when the pass cannot go on (busy, refused, silent, cut).
        const auto read = [&](const RegisterResult<QByteArray> &block) -> std::optional<QByteArray> {
            if (block)
                return *block;
            const RegisterFailure &failure = block.failure();
            end = failure.kind == RegisterFailure::Busy ? PassEnd::Busy : PassEnd::Stopped;
            // A record cut short by the line is no record of the register's: the page would
            // show too few registrations or activations as if they were all.
            if (end == PassEnd::Stopped)
                run.fail(failure, {DiagnosticsError});
            return std::nullopt;
        };

        const std::optional<QByteArray> factory =
            read(client.readMemory(FactoryNumberAddress, FactoryNumberBytes));
        if (!factory)
            return end;
        AdoptFactoryNumber(TextField(*factory, 0, FactoryNumberBytes));
        ShowRegisterState();

        const std::optional<QByteArray> shift =
            read(client.readWorkingMemory(ShiftFlagAddress, ShiftFlagBytes));
        if (!shift)
            return end;
        snapshot_.shiftOpen = !(ByteAt(*shift, 0) == 0 && ByteAt(*shift, 1) == 0);
        ShowRegisterState();
        if (*snapshot_.shiftOpen)
            run.tell(QStringLiteral("Для работы с программой фининспектора необходимо закрыть смену!"));

        const std::optional<QByteArray> first =
            read(client.readMemory(registrationAddress(0), RegistrationBytes));
        if (!first)
            return end;
        snapshot_.fiscal = RecordValid(*first, RegistrationBytes);
        ShowRegisterState();

        // The fields show the last non-empty record read, even one whose checksum ended the loop.
        RegisterSnapshot::Registrations registrations;
        int j = 0;
        for (;;) {
            const std::optional<QByteArray> record =
                read(client.readMemory(registrationAddress(j), RegistrationBytes));
            if (!record)
                return end;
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
        snapshot_.registrations = registrations;
        ShowRegisterState();

        // Activations follow the last valid registration (for j = 0: those before the first).
        RegisterSnapshot::Activations activations;
        int k = 0;
        for (;;) {
            const std::optional<QByteArray> record =
                read(client.readMemory(activationAddress(j, k), ActivationBytes));
            if (!record)
                return end;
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
        snapshot_.activations = activations;
        snapshot_.stateReadAt = QDateTime::currentDateTime();
        ShowRegisterState();

        run.closePort();
        ui.BitBtn8->setEnabled(true);
        return PassEnd::Done;
    };

    const auto pass = [this, &readState]() -> PassEnd {
        ClearDeviceState();
        PassEnd end = PassEnd::Stopped;
        OperationRun::Run(app_, std::nullopt, [&](OperationRun &run) { end = readState(run); });
        return end;
    };
    for (int restarts = 0;; ++restarts) {
        if (pass() != PassEnd::Busy)
            return;
        if (restarts == MaxBusyRestarts) {
            app_.dialogs.ShowMessage(texts::Busy);
            return;
        }
    }
}
