#pragma once
#include <QByteArray>
#include <QDate>

// Emulator state files for the runs (JSON; keys left out keep the demo register's values).
namespace benchstate
{
inline constexpr int Registrations = 5;
inline constexpr int Activations = 20; // after the last registration

// Five registrations and twenty EKLZ activations after the last, forty day totals, the last
// fiscal-memory record three days old (so the winter-time switch is allowed many times over).
QByteArray fullRegister(const QDate &today);
// The same register with `dayTotals` day totals, one a day up to three days ago.
QByteArray withDayTotals(const QDate &today, int dayTotals);
} // namespace benchstate
