#pragma once
#include "link/register_reader.h"
#include "record/journal_line.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// What an inspector looks for in the day closings of the fiscal memory: a clock moved back, a day
// closed twice, a long silence, and the record that ended the walk. No widgets: the state page,
// the clipboard, the CSV file and the protocol all take it from here.

// Longer than this between two closings is a silence worth a question.
inline constexpr int LongGapDays = 30;

struct ClosingRow {
    DayClosing closing;
    QList<ClosingMark> marks;
    int gapDays = 0;          // with LongGap
    QString previousDate;     // of the closing before it, with DateBack, SameDate, LongGap
    bool endsTheWalk = false; // the record whose checksum ended the walk
    bool erased = false;      // that record is erased memory: the normal end of the records

    // As the journal keeps it.
    ClosingFound found() const;
    // Each mark in a few words: «дата раньше предыдущего гашения (07.03.2024)».
    QStringList markTexts() const { return found().markTexts(); }
};

// How the walk ended.
enum class WalkEnd {
    ErasedRecord, // the first record not yet written
    BadChecksum,  // a written record whose checksum failed
    TopOfMemory,  // the reads reached the memory's last address
    Stopped,      // the inspector stopped it: there may be more closings
};

struct ClosingsReview {
    QList<ClosingRow> rows; // in the order of the memory, the record that ended the walk last
    WalkEnd end = WalkEnd::TopOfMemory;

    // The valid closings (the record that ended the walk is none).
    int closingCount() const;
    int count(ClosingMark mark) const;
    // Every closing with a mark, in the order of the memory, as the journal keeps it.
    QList<ClosingFound> anomalies() const;
    // «Гашение № 12 от 05.03.2024: дата раньше предыдущего гашения (07.03.2024)», one a line, in the
    // order of the memory.
    QStringList anomalyTexts() const;
    // «не найдено» or «дата назад: 1, повтор даты: 2, перерыв более 30 дней: 1, …».
    QString countsText() const;
    // Why the walk ended, in words.
    QString endText() const;
    // «431» or «не менее 431 (чтение прервано)».
    QString countText() const;
    // «label: value» for the protocol: the count, the first and last closing, the anomalies
    // counted, how the walk ended.
    QList<QPair<QString, QString>> summary() const;
};

// «431», or for a walk the inspector stopped «не менее 431 (чтение прервано)»: never taken for the
// memory's full count.
QString DayTotalCountText(int count, bool stopped);

ClosingsReview ReviewClosings(const QList<DayClosing> &closings, const std::optional<DayClosing> &ending,
                              bool stopped);

// «07.03.2024»; a date word that makes no date shows its values as read: «31.15.2127».
QString ClosingDateText(const DayClosing &closing);
