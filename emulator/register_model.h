#pragma once
#include "emulator/printer.h"
#include "emulator/register_state.h"

#include <QByteArray>
#include <QDateTime>
#include <functional>
#include <optional>
#include <utility>

// The register: its state and what each command does to it. Requests come in whole, with a
// good checksum (the protocol handler sees to that); every request gets an answer.
class RegisterModel
{
  public:
    // The host's clock; the register's clock runs as an offset to it. Tests give their own.
    using HostClock = std::function<QDateTime()>;
    using PrintSink = std::function<void(const QString &line)>;
    // Keeps a new state on the disk, synced; false when it could not (it says why itself).
    using Keeper = std::function<bool(const RegisterState &next)>;

    static HostClock systemClock();

    explicit RegisterModel(RegisterState state, HostClock clock = systemClock());

    QByteArray execute(const QByteArray &frame);

    const RegisterState &state() const { return state_; }
    // The register's clock now (wall-clock time, see register_state.h).
    QDateTime now() const;
    const QByteArray &fiscalMemory() const { return image_; }

    void setHostClock(HostClock clock) { clock_ = std::move(clock); }
    // Where printed lines go; they come out on tick().
    void setPrintSink(PrintSink sink) { sink_ = std::move(sink); }
    // A change of the fiscal memory or of the clock is kept by the keeper before its answer; when
    // it cannot be kept the command is refused with 0x8D, as by a register whose memory fails.
    void setKeeper(Keeper keeper) { keeper_ = std::move(keeper); }
    // The trainer's new fault settings, taken while the register runs.
    void applyFaultSettings(const FaultSettings &settings);
    // Hands the lines printed by now to the sink.
    void tick();
    bool printing() const;
    // Host milliseconds until the next printed line, if a report is printing.
    std::optional<qint64> msToNextPrintLine() const;

    // Takes one request of the "busy" fault: true when the request is to be answered 0xA3.
    bool takeBusyFault();
    // True once after every change that the state file must keep.
    bool takeChanged() { return std::exchange(changed_, false); }

  private:
    QByteArray stopPrinting();
    QByteArray stateCheck() const;
    QByteArray shortStatus() const;
    QByteArray closeArchive(bool adminAccepted);
    QByteArray eklzReport(const QByteArray &data);
    QByteArray authorize(const QByteArray &data) const;
    QByteArray readClock() const;
    QByteArray winterTime(bool adminAccepted);
    QByteArray setClock(const QByteArray &data);
    QByteArray inspectorPassword(const QByteArray &data);
    QByteArray registerOrActivate(const QByteArray &data, bool inspectorAccepted);
    QByteArray fiscalReport(std::uint8_t command, const QByteArray &data, bool inspectorAccepted);
    QByteArray readMemory(std::uint8_t command, const QByteArray &data) const;
    QByteArray adminPassword(const QByteArray &data);

    qint64 hostMs() const { return clock_().toMSecsSinceEpoch(); }
    void print(const QStringList &lines);
    std::optional<Activation> newActivation(const RegisterState &s) const;
    void changed();
    // Makes `next` the register's state once the keeper has it on the disk.
    bool commit(RegisterState next);

    RegisterState state_;
    HostClock clock_;
    PrintSink sink_;
    Keeper keeper_;
    Printer printer_;
    QByteArray image_;
    bool changed_ = false;
    // An accepted password opens the one command that follows it, whatever that is.
    bool inspectorAccepted_ = false;
    bool adminAccepted_ = false;
};
