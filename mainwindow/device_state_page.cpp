#include "link/cp1251.h"
#include "link/frame_crc.h"
#include "link/request_frame.h"
#include "tform2.h"
#include "toolkit/busy_indicator.h"
#include "toolkit/conversions.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QStyle>

namespace
{
// Fiscal-memory addresses count two-byte units: a record of L bytes takes L / 2 of them.
constexpr std::uint16_t FactoryNumberAddress = 0xBF00;
constexpr int FactoryNumberLength = 12;
constexpr std::uint16_t ShiftFlagAddress = 0x1030;
constexpr int ShiftFlagLength = 2;
constexpr int FirstRegistrationAddress = 0xC000;
constexpr int RegistrationStride = 0x100;
constexpr int RegistrationLength = 36;
constexpr int MaxRegistrations = 5;
constexpr int FirstActivationAddress = 0xC018; // behind registration j - 1; 0xBF18 when there is none
constexpr int ActivationStride = 8;
constexpr int ActivationLength = 16;
constexpr int MaxActivations = 20;
constexpr int DayTotalStride = 16;
constexpr int DayTotalLength = 32;
constexpr int LastAddress = 0xFFFF;
constexpr std::uint8_t EmptyRecordMark = 0xFF;
// The register stays busy while it prints; a read that keeps hearing so gives up in the end.
constexpr int MaxBusyRestarts = 20;

// The walk reads a record per closed day, some 23 ms each on the line: it tells how far it has
// come, and takes a click on «Прервать», every few records (about 0.1 s).
constexpr int ProgressEveryRecords = 4;

const QString DiagnosticsError = QStringLiteral("Ошибка диагностики! Код: ");
const QString DiagnosticsWaiting = QStringLiteral("Идет диагностика ФР! Подождите...");
const QString DiagnosticsStopped = QStringLiteral("Диагностика прервана пользователем");

QByteArray MemoryRequest(const Command &command, int length, int address)
{
    return RequestFrame(command.code)
        .byte(static_cast<std::uint8_t>(length))
        .wordLE(static_cast<std::uint16_t>(address))
        .finish();
}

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

int DayOf(std::uint16_t packed)
{
    return packed & 0x1F;
}
int MonthOf(std::uint16_t packed)
{
    return (packed >> 5) & 0x0F;
}
int YearOf(std::uint16_t packed)
{
    return (packed >> 9) & 0x7F;
}

// How far the walk has come, in the terms of the page (the day totals, as Edit39 will count them).
QString WalkProgress(int dayTotals, std::uint16_t lastDate)
{
    return QStringLiteral("Прочитано итогов дня: %1, последний: %2.%3.%4")
        .arg(dayTotals)
        .arg(TwoDigits(DayOf(lastDate)), TwoDigits(MonthOf(lastDate)))
        .arg(2000 + YearOf(lastDate));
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

// An activation record's date word: bit 15 is the archive flag, so the year has bits 9 to 14.
constexpr std::uint16_t ArchiveClosedBit = 0x8000;
int ActivationYearOf(std::uint16_t packed)
{
    return (packed >> 9) & 0x3F;
}
} // namespace

void TForm2::connectDeviceStatePage()
{
    state.BitBtn11->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    OnClick(state.BitBtn11, app_.dialogs, [this] { BitBtn11Click(); });
    BusyIndicator::AllowStop(state.StopDiagnosticsButton); // the one input a running walk takes
    for (QLineEdit *edit :
         {state.Edit27, state.Edit28, state.Edit29, state.Edit32, state.Edit38, state.Edit40})
        stateDesignTexts_.append({edit, edit->text()});
    for (QLabel *label : {state.Label35, state.Label36, state.Label8, state.Label9, state.Label11})
        stateDesignTexts_.append({label, label->text()});
}

// A value the read does not reach (a second register with no registrations, a read that stops
// half-way) must not stay from the register read before.
void TForm2::ClearDeviceState()
{
    stateRead_ = false;
    factoryNumber_.clear();
    for (const auto &[widget, text] : std::as_const(stateDesignTexts_)) {
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            edit->setText(text);
        else
            static_cast<QLabel *>(widget)->setText(text);
    }
}

void TForm2::ReadDeviceState()
{
    enum class PassEnd { Done, Busy, Stopped };

    // One pass from the factory number on, in a connection of its own.
    const auto pass = [this]() -> PassEnd {
        ClearDeviceState();
        Connection conn(app_.link);
        if (!PortOpened(conn))
            return PassEnd::Stopped;
        PassEnd end = PassEnd::Done;
        // One block of memory; nothing when the pass cannot go on (busy, refused, silent).
        const auto read = [&](const Command &command, int address, int length) -> std::optional<QByteArray> {
            const Answer answer = app_.link.Exchange(MemoryRequest(command, length, address), command.read);
            if (answer.empty()) {
                conn.close();
                app_.dialogs.ShowMessage(texts::NoAnswer);
                end = PassEnd::Stopped;
                return std::nullopt;
            }
            if (answer.code() == rc::Busy) {
                end = PassEnd::Busy;
                return std::nullopt;
            }
            if (answer.code() != rc::Ok) {
                conn.close();
                app_.dialogs.ShowMessage(Explained(WithCode(DiagnosticsError, answer.code()), answer.code()));
                end = PassEnd::Stopped;
                return std::nullopt;
            }
            // A record cut short by the line is no record of the register's: the page would
            // show too few registrations or activations as if they were all.
            if (answer.count() < 1 + length) {
                conn.markShortAnswer();
                conn.close();
                app_.dialogs.ShowMessage(texts::ShortAnswer);
                end = PassEnd::Stopped;
                return std::nullopt;
            }
            return answer.bytes().mid(1, length);
        };

        const std::optional<QByteArray> factory =
            read(cmd::ReadMemory, FactoryNumberAddress, FactoryNumberLength);
        if (!factory)
            return end;
        state.Edit27->setText(TextField(*factory, 0, FactoryNumberLength));
        factoryNumber_ = state.Edit27->text();

        const std::optional<QByteArray> shift = read(cmd::ReadShiftFlag, ShiftFlagAddress, ShiftFlagLength);
        if (!shift)
            return end;
        if (ByteAt(*shift, 0) == 0 && ByteAt(*shift, 1) == 0) {
            state.Label35->setText(QStringLiteral("ЗАКРЫТА"));
        } else {
            state.Label35->setText(QStringLiteral("ОТКРЫТА"));
            app_.dialogs.ShowMessage(
                QStringLiteral("Для работы с программой фининспектора необходимо закрыть смену!"));
        }

        const std::optional<QByteArray> first =
            read(cmd::ReadMemory, FirstRegistrationAddress, RegistrationLength);
        if (!first)
            return end;
        state.Label36->setText(RecordValid(*first, RegistrationLength) ? QStringLiteral("ФИСКАЛЬНЫЙ")
                                                                       : QStringLiteral("НЕ фискальный"));

        // The fields show the last non-empty record read, even one whose checksum ended the loop.
        int j = 0;
        for (;;) {
            const std::optional<QByteArray> record =
                read(cmd::ReadMemory, FirstRegistrationAddress + j * RegistrationStride, RegistrationLength);
            if (!record)
                return end;
            if (ByteAt(*record, 0) != EmptyRecordMark) {
                state.Edit40->setText(TextField(*record, 9, 12));
                state.Edit38->setText(TextField(*record, 21, 12));
                const std::uint16_t date = WordLE(*record, 7);
                state.Label8->setText(DateText(DayOf(date), MonthOf(date), YearOf(date)));
            }
            if (!RecordValid(*record, RegistrationLength) || ++j == MaxRegistrations)
                break;
        }
        state.Edit28->setText(QString::number(j));
        state.Label4->setVisible(j != 0);
        state.Label8->setVisible(j != 0);

        // Activations follow the last valid registration (for j = 0 this gives 0xBF18 on).
        const int activations = FirstActivationAddress + (j - 1) * RegistrationStride;
        int k = 0;
        for (;;) {
            const std::optional<QByteArray> record =
                read(cmd::ReadMemory, activations + k * ActivationStride, ActivationLength);
            if (!record)
                return end;
            if (ByteAt(*record, 0) != EmptyRecordMark) {
                state.Edit32->setText(TextField(*record, 0, 10));
                const std::uint16_t date = WordLE(*record, 12);
                state.Label9->setText(DateText(DayOf(date), MonthOf(date), ActivationYearOf(date)));
                state.Label11->setText((date & ArchiveClosedBit) ? QStringLiteral("ЗАКРЫТ")
                                                                 : QStringLiteral("ОТКРЫТ"));
            }
            if (!RecordValid(*record, ActivationLength) || ++k == MaxActivations)
                break;
        }
        state.Edit29->setText(QString::number(k));
        for (QLabel *label : {state.Label7, state.Label9, state.Label10, state.Label11})
            label->setVisible(k != 0);

        conn.close();
        ui.BitBtn8->setEnabled(true);
        stateRead_ = true;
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

    // Record 0 is no day total; each valid record after it is one.
    int valid = 0;
    std::uint16_t lastDate = 0;
    for (int address = 0; address <= LastAddress; address += DayTotalStride) {
        if (stopAsked) {
            // The count so far is no count of the memory: the edits keep what they showed.
            app_.link.markCancelled();
            conn.close();
            state.Panel5->setText(DiagnosticsStopped);
            return;
        }
        const Answer answer =
            app_.link.Exchange(MemoryRequest(cmd::ReadMemory, DayTotalLength, address), cmd::ReadMemory.read);
        if (answer.empty()) {
            conn.close();
            state.Panel5->setText(texts::NoAnswer);
            return;
        }
        if (answer.code() != rc::Ok) {
            conn.close();
            state.Panel5->setText(WithCode(DiagnosticsError, answer.code()));
            return;
        }
        if (answer.count() < 1 + DayTotalLength) {
            conn.markShortAnswer();
            conn.close();
            state.Panel5->setText(texts::ShortAnswer); // a count that stopped here would be too low
            return;
        }
        const QByteArray record = answer.bytes().mid(1, DayTotalLength);
        if (!RecordValid(record, DayTotalLength))
            break;
        lastDate = WordLE(record, 3);
        ++valid;
        if (valid % ProgressEveryRecords == 0) {
            state.Panel5->setText(DiagnosticsWaiting + '\n' + WalkProgress(valid - 1, lastDate));
            // Paints the panel and takes a click on «Прервать» (the busy indicator drops all
            // other input while the port is open).
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    const int dayTotals = std::max(valid - 1, 0);
    state.Edit39->setText(QString::number(dayTotals));
    if (dayTotals != 0) {
        state.Edit41->setText(QString::number(DayOf(lastDate)));
        state.Edit42->setText(QString::number(MonthOf(lastDate)));
        state.Edit43->setText(QString::number(YearOf(lastDate)));
    }
    conn.close();
    dayTotalsRead_ = true;
    state.Panel5->setVisible(false);
    stop->setVisible(false);
    repaint();
}
