#pragma once
#include "emulator/register_state.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

// The texts the register prints. Day closings are numbered from 1 in the order of the fiscal
// memory; each shift holds DocumentsPerShift documents, numbered on (the KPK numbers).
namespace reports
{
inline constexpr int DocumentsPerShift = 20;

int lastKpk(const RegisterState &s);

// Closings [first, last] (1-based, already within the memory).
QStringList fiscalByNumbers(const RegisterState &s, const QDateTime &now, bool full, int first, int last);
QStringList fiscalByDates(const RegisterState &s, const QDateTime &now, bool full, const QDate &from,
                          const QDate &to);
QStringList eklzByShifts(const RegisterState &s, const QDateTime &now, bool full, int first, int last);
QStringList eklzByDates(const RegisterState &s, const QDateTime &now, bool full, const QDate &from,
                        const QDate &to);
QStringList eklzShiftTotals(const RegisterState &s, const QDateTime &now, int shift);
QStringList eklzActivationTotals(const RegisterState &s, const QDateTime &now);
QStringList eklzDocument(const RegisterState &s, const QDateTime &now, int kpk);
QStringList eklzControlTape(const RegisterState &s, const QDateTime &now, int shift);
QStringList registration(const RegisterState &s, const QDateTime &now, bool activationOnly);
QStringList archiveClosing(const RegisterState &s, const QDateTime &now);
} // namespace reports
