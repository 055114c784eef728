#pragma once
#include "link/register_client.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The registrations read from the fiscal memory, up to the first invalid record.
struct RegistrationsRead {
    int count = 0;  // valid records
    QString number; // of the last non-empty record read
    QString inn;
    QString date; // "DD MM YYYY", or empty when no record was written
};

// The EKLZ activations that follow the last valid registration.
struct ActivationsRead {
    int count = 0;
    QString eklzNumber; // of the last non-empty record read
    QString date;       // "DD MM YYYY", or empty when no record was written
    std::optional<bool> archiveClosed;
};

// The register's state read from its memory, a part a call, on the connection the caller holds.
// A part that could not be read is nothing, and `end` and `failure` say why.
class StateReader
{
  public:
    enum End { Done, Busy, Stopped };
    explicit StateReader(DeviceLink &link) : client_(link) {}
    End end() const { return end_; }
    // Why the read stopped (Stopped: silent, refused, cut short).
    const std::optional<RegisterFailure> &failure() const { return failure_; }

    std::optional<QString> factoryNumber();
    std::optional<bool> shiftOpen();
    // The register is fiscal: its first registration record holds.
    std::optional<bool> fiscal();
    // The registrations from the first on, up to the first invalid one. The fields hold the last
    // non-empty record read, even one whose checksum ended the loop.
    std::optional<RegistrationsRead> registrations();
    // The activations that follow registration `j`, the last valid one (for 0: those before the
    // first registration).
    std::optional<ActivationsRead> activations(int j);

  private:
    std::optional<QByteArray> read(const RegisterResult<QByteArray> &block);
    RegisterClient client_;
    End end_ = Done;
    std::optional<RegisterFailure> failure_;
};

// One day closing as the walk read it: its record's number (1 is the first closing), its date,
// and whether its checksum held (the first that fails ends the walk).
struct DayClosing {
    int number = 0;
    int day = 0, month = 0, year = 0; // year: two digits
    bool checksumHeld = true;
};

// The walk over the day-total records of the fiscal memory, a read a record. Record 0 is the
// memory's header, no day total; the first record whose checksum fails ends the walk.
class DayTotalWalk
{
  public:
    enum class Step { Record, Finished, Failed };
    explicit DayTotalWalk(DeviceLink &link) : client_(link) {}
    // Reads the next record: a closing (Record), the end of the records (Finished; the record
    // that ended it is `ending`), or a failure (Failed; `failure` says which).
    Step next();
    // The valid closings read so far, in the order of the memory.
    const QList<DayClosing> &closings() const { return closings_; }
    // The record that ended the walk (its checksum failed), or none.
    const std::optional<DayClosing> &ending() const { return ending_; }
    const std::optional<RegisterFailure> &failure() const { return failure_; }

  private:
    RegisterClient client_;
    int record_ = 0;
    QList<DayClosing> closings_;
    std::optional<DayClosing> ending_;
    std::optional<RegisterFailure> failure_;
};
