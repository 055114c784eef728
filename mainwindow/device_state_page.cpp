#include "link/cp1251.h"
#include "link/fiscal_memory_map.h"
#include "link/frame_crc.h"
#include "link/register_client.h"
#include "tform2.h"
#include "toolkit/busy_indicator.h"
#include "toolkit/conversions.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"
#include "toolkit/inputs.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QStyle>

namespace
{
using namespace fm;
// The register stays busy while it prints; a read that keeps hearing so gives up in the end.
constexpr int MaxBusyRestarts = 20;

// The walk reads a record per closed day, some 23 ms each on the line: it tells how far it has
// come every few records (about 0.1 s).
constexpr int ProgressEveryRecords = 4;

const QString DiagnosticsError = QStringLiteral("Ошибка диагностики! Код: ");
const QString DiagnosticsWaiting = QStringLiteral("Идет диагностика ФР! Подождите...");
const QString DiagnosticsStopped = QStringLiteral("Диагностика прервана пользователем");

std::uint8_t ByteAt(const QByteArray &record, int offset)
{
    return static_cast<std::uint8_t>(record.at(offset));
}

std::uint16_t WordLE(const QByteArray &record, int offset)
{
    return static_cast<std::uint16_t>(ByteAt(record, offset) | ByteAt(record, offset + 1) << 8);
}

// Complete, and its last two bytes (high byte first) are the checksum of the bytes before them.
bool RecordValid(const QByteArray &record, int length)
{
    return record.size() == length && crcValid(record);
}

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


// How far the walk has come, in the terms of the page (the day totals, as Edit39 will count them).
QString WalkProgress(int dayTotals, std::uint16_t lastDate)
{
    return QStringLiteral("Прочитано итогов дня: %1, последний: %2.%3.%4")
        .arg(dayTotals)
        .arg(TwoDigits(dayOf(lastDate)), TwoDigits(monthOf(lastDate)))
        .arg(2000 + yearOf(lastDate));
}

// Panel5 held, while the walk counts, at the size its widest progress text takes: a new count then
// repaints the panel alone, where a panel that changes its size lays the whole window out again
// (some 5 ms an update, a twentieth of the walk; measured). Released when the walk ends.
class ProgressPanelHold
{
  public:
    explicit ProgressPanelHold(QLabel *panel) : panel_(panel)
    {
        // The walk reads at most 0x1000 records; figures and dates all have the same width.
        panel_->setText(DiagnosticsWaiting + '\n' + WalkProgress(4095, 0xFFFF));
        panel_->hide();
        panel_->show(); // lays the window out at once
        panel_->setFixedSize(panel_->size());
    }
    ~ProgressPanelHold()
    {
        panel_->setMinimumSize(0, 0);
        panel_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    ProgressPanelHold(const ProgressPanelHold &) = delete;
    ProgressPanelHold &operator=(const ProgressPanelHold &) = delete;

  private:
    QLabel *panel_;
};

} // namespace

void TForm2::connectDeviceStatePage()
{
    state.BitBtn11->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    OnClick(state.BitBtn11, app_.dialogs, [this] { BitBtn11Click(); });
    BusyIndicator::AllowStop(state.StopDiagnosticsButton); // the one input a running walk takes
    for (QLineEdit *edit : {state.Edit27, state.Edit28, state.Edit29, state.Edit32, state.Edit38, state.Edit40,
                            state.Edit39, state.Edit41, state.Edit42, state.Edit43, state.Edit33, state.Edit34,
                            state.Edit35, state.Edit36, state.Edit37})
    {
        stateDesignTexts_.insert(edit, edit->text());
        ShowAsValue(edit); // readable, though it takes no input
    }
    for (QLabel *label : {state.Label35, state.Label36, state.Label8, state.Label9, state.Label11})
        stateDesignTexts_.insert(label, label->text());
}

// The state page drawn from the snapshot: a part not read shows its design caption, never a
// value of an earlier read or of another register.
void TForm2::ShowRegisterState()
{
    const RegisterSnapshot &s = snapshot_;
    const auto put = [this](QWidget *widget, const std::optional<QString> &value) {
        const QString text = value.value_or(stateDesignTexts_.value(widget));
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            ShowWhole(edit, text);
        else
            static_cast<QLabel *>(widget)->setText(text);
    };
    const auto known = [](bool has, const QString &text) { return has ? std::optional(text) : std::nullopt; };
    put(state.Edit27, s.factoryNumber);
    put(state.Label35, known(s.shiftOpen.has_value(), s.shiftOpen.value_or(false) ? QStringLiteral("ОТКРЫТА")
                                                                                   : QStringLiteral("ЗАКРЫТА")));
    put(state.Label36, known(s.fiscal.has_value(), s.fiscal.value_or(false) ? QStringLiteral("ФИСКАЛЬНЫЙ")
                                                                           : QStringLiteral("НЕ фискальный")));

    const auto &r = s.registrations;
    const bool registration = r && !r->date.isEmpty();
    put(state.Edit28, known(r.has_value(), r ? QString::number(r->count) : QString()));
    put(state.Edit40, known(registration, r ? r->number : QString()));
    put(state.Edit38, known(registration, r ? r->inn : QString()));
    put(state.Label8, known(registration, r ? r->date : QString()));
    if (r) {
        state.Label4->setVisible(r->count != 0);
        state.Label8->setVisible(r->count != 0);
    }

    const auto &a = s.activations;
    const bool activation = a && !a->date.isEmpty();
    put(state.Edit29, known(a.has_value(), a ? QString::number(a->count) : QString()));
    put(state.Edit32, known(activation, a ? a->eklzNumber : QString()));
    put(state.Label9, known(activation, a ? a->date : QString()));
    put(state.Label11, known(activation && a->archiveClosed.has_value(),
                             a && a->archiveClosed.value_or(false) ? QStringLiteral("ЗАКРЫТ") : QStringLiteral("ОТКРЫТ")));
    if (a) {
        for (QLabel *label : {state.Label7, state.Label9, state.Label10, state.Label11})
            label->setVisible(a->count != 0);
    }

    const auto &t = s.dayTotals;
    put(state.Edit39, known(t.has_value(), t ? QString::number(t->count) : QString()));
    const bool closing = t && t->count != 0;
    put(state.Edit41, known(closing, t ? QString::number(t->day) : QString()));
    put(state.Edit42, known(closing, t ? QString::number(t->month) : QString()));
    put(state.Edit43, known(closing, t ? QString::number(t->year) : QString()));

    // The register's own clock values, faulty ones too.
    const auto &c = s.clock;
    put(state.Edit33, known(c.has_value(), QString::number(c ? c->day : 0)));
    put(state.Edit34, known(c.has_value(), QString::number(c ? c->month : 0)));
    put(state.Edit35, known(c.has_value(), QString::number(c ? c->year : 0)));
    put(state.Edit36, known(c.has_value(), QString::number(c ? c->hour : 0)));
    put(state.Edit37, known(c.has_value(), QString::number(c ? c->minute : 0)));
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
    for (auto entry = sessionEntries_.rbegin(); entry != sessionEntries_.rend() && entry->factoryNumber == unknown;
         ++entry) {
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
    const auto pass = [this]() -> PassEnd {
        ClearDeviceState();
        Connection conn(app_.link);
        if (!PortOpened(conn))
            return PassEnd::Stopped;
        PassEnd end = PassEnd::Done;
        RegisterClient client(app_.link);
        // The block a read gave; nothing when the pass cannot go on (busy, refused, silent, cut).
        const auto read = [&](const RegisterResult<QByteArray> &block) -> std::optional<QByteArray> {
            if (block)
                return *block;
            const RegisterFailure &failure = block.failure();
            if (failure.kind == RegisterFailure::Busy) {
                end = PassEnd::Busy;
                return std::nullopt;
            }
            // A record cut short by the line is no record of the register's: the page would
            // show too few registrations or activations as if they were all.
            if (failure.kind == RegisterFailure::ShortAnswer)
                conn.markShortAnswer();
            conn.close();
            end = PassEnd::Stopped;
            if (failure.kind == RegisterFailure::NoAnswer)
                app_.dialogs.ShowMessage(texts::NoAnswer);
            else if (failure.kind == RegisterFailure::ShortAnswer)
                app_.dialogs.ShowMessage(texts::ShortAnswer);
            else
                app_.dialogs.ShowMessage(Explained(WithCode(DiagnosticsError, failure.code), failure.code));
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
            app_.dialogs.ShowMessage(
                QStringLiteral("Для работы с программой фининспектора необходимо закрыть смену!"));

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

        conn.close();
        ui.BitBtn8->setEnabled(true);
        return PassEnd::Done;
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

void TForm2::BitBtn11Click()
{
    // «Прервать» asks the walk to stop before its next read; it is seen only while a walk runs.
    bool stopAsked = false;
    QPushButton *stop = state.StopDiagnosticsButton;
    const QMetaObject::Connection stopClick =
        connect(stop, &QAbstractButton::clicked, this, [&stopAsked] { stopAsked = true; });
    const auto stopGone = qScopeGuard([&] {
        disconnect(stopClick);
        stop->setVisible(false);
    });
    stop->setVisible(true);
    const ProgressPanelHold panelHold(state.Panel5);
    state.Panel5->setText(DiagnosticsWaiting);
    repaint(); // the panel must be seen before the window blocks in the walk
    Connection conn(app_.link,
                    {QStringLiteral("диагностика"), {}, QStringLiteral("Диагностика ФП завершена")});
    if (!conn.opened()) {
        state.Panel5->setText(PortFailureText());
        return;
    }

    RegisterClient client(app_.link);
    // Record 0 is no day total; each valid record after it is one.
    int valid = 0;
    std::uint16_t lastDate = 0;
    for (int address = 0; address <= LastAddress; address += DayTotalBytes / 2) {
        if (stopAsked) {
            // The count so far is no count of the memory: the edits keep what they showed.
            app_.link.markCancelled();
            conn.close();
            state.Panel5->setText(DiagnosticsStopped);
            return;
        }
        const RegisterResult<QByteArray> block =
            client.readMemory(static_cast<std::uint16_t>(address), DayTotalBytes);
        if (!block) {
            const RegisterFailure &failure = block.failure();
            if (failure.kind == RegisterFailure::ShortAnswer)
                conn.markShortAnswer();
            conn.close();
            // A count that stopped at a short record would be too low.
            state.Panel5->setText(failure.kind == RegisterFailure::NoAnswer ? texts::NoAnswer
                                  : failure.kind == RegisterFailure::ShortAnswer
                                      ? texts::ShortAnswer
                                      : WithCode(DiagnosticsError, failure.code));
            return;
        }
        const QByteArray &record = *block;
        if (!RecordValid(record, DayTotalBytes))
            break;
        lastDate = WordLE(record, daytotal::DateAt);
        ++valid;
        if (valid % ProgressEveryRecords == 0)
            state.Panel5->setText(DiagnosticsWaiting + '\n' + WalkProgress(valid - 1, lastDate));
        // Between two reads the window paints, takes a click on «Прервать» and answers a screen
        // reader (the busy indicator drops all other input while the port is open): a look at
        // the window waits one read at most, not the whole walk.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    RegisterSnapshot::DayTotals dayTotals;
    dayTotals.count = std::max(valid - 1, 0);
    if (dayTotals.count != 0) {
        dayTotals.day = dayOf(lastDate);
        dayTotals.month = monthOf(lastDate);
        dayTotals.year = yearOf(lastDate);
    }
    conn.close();
    snapshot_.dayTotals = dayTotals;
    snapshot_.dayTotalsReadAt = QDateTime::currentDateTime();
    ShowRegisterState();
    state.Panel5->setVisible(false);
    stop->setVisible(false);
    repaint();
}
