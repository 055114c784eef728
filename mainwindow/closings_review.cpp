/*
 * Turns the day closings read from fiscal memory into rows marked for date anomalies, and puts the
 * result into words. ReviewClosings makes one forward pass, comparing each closing with the one
 * before it, then adds the record that ended the walk, if it is given one, as a last row flagged
 * endsTheWalk. The counts, anomaly lists and texts are all derived from those rows and the end
 * value, so the row order and that flag must be kept.
 */
#include "closings_review.h"

#include <QDate>
#include <tuple>

namespace
{
QDate DateOf(const DayClosing &c)
{
    // The year is an offset from 2000: 24 gives 2024. Values that make no calendar day, such as
    // month 15, give an invalid QDate, which callers must check for.
    return QDate(2000 + c.year, c.month, c.day);
}

// Erased memory reads 0xFF: its date word gives day 31, month 15, year 127.
bool IsErased(const DayClosing &c)
{
    return c.day == 31 && c.month == 15 && c.year == 127;
}

auto Ordered(const DayClosing &c)
{
    // The raw fields are compared, year first, so records that make no calendar day can be ordered
    // too; as QDate, two of those would compare equal.
    return std::tuple(c.year, c.month, c.day);
}
} // namespace

QString ClosingDateText(const DayClosing &closing)
{
    return QStringLiteral("%1.%2.%3")
        .arg(closing.day, 2, 10, QChar('0'))
        .arg(closing.month, 2, 10, QChar('0'))
        .arg(2000 + closing.year);
}

ClosingFound ClosingRow::found() const
{
    return {closing.number, ClosingDateText(closing), marks, previousDate, gapDays, endsTheWalk, erased};
}

ClosingsReview ReviewClosings(const QList<DayClosing> &closings, const std::optional<DayClosing> &ending,
                              bool stopped)
{
    ClosingsReview review;
    review.rows.reserve(closings.size() + 1);
    const DayClosing *previous = nullptr;
    for (const DayClosing &closing : closings) {
        ClosingRow row;
        row.closing = closing;
        const QDate date = DateOf(closing);
        if (!date.isValid())
            row.marks << ClosingMark::NoSuchDate;
        if (previous) {
            row.previousDate = ClosingDateText(*previous);
            if (Ordered(closing) < Ordered(*previous))
                row.marks << ClosingMark::DateBack;
            else if (Ordered(closing) == Ordered(*previous))
                row.marks << ClosingMark::SameDate;
            const QDate before = DateOf(*previous);
            // daysTo needs two valid dates. The limit itself is not a long gap: 01.03.2024 to
            // 31.03.2024 is 30 days and gets no mark, to 01.04.2024 is 31 and does.
            if (date.isValid() && before.isValid() && before.daysTo(date) > LongGapDays) {
                row.marks << ClosingMark::LongGap;
                row.gapDays = int(before.daysTo(date));
            }
        }
        review.rows << row;
        // A marked closing still becomes the one to compare with: after 07.03, 05.03 and 06.03
        // only the second is marked DateBack.
        previous = &closing;
    }
    // A stop wins over an ending record, which then gets no row. With neither, end keeps its
    // default, TopOfMemory.
    if (stopped) {
        review.end = WalkEnd::Stopped;
    } else if (ending) {
        ClosingRow row;
        row.closing = *ending;
        row.endsTheWalk = true;
        row.erased = IsErased(*ending);
        if (!row.erased)
            row.marks << ClosingMark::BadChecksum;
        review.end = row.erased ? WalkEnd::ErasedRecord : WalkEnd::BadChecksum;
        review.rows << row;
    }
    return review;
}

int ClosingsReview::closingCount() const
{
    // Only the last row can be the ending record: three rows with the last one flagged give two
    // closings.
    return int(rows.size()) - (!rows.isEmpty() && rows.last().endsTheWalk ? 1 : 0);
}

int ClosingsReview::count(ClosingMark mark) const
{
    int n = 0;
    for (const ClosingRow &row : rows)
        n += row.marks.contains(mark) ? 1 : 0;
    return n;
}

QList<ClosingFound> ClosingsReview::anomalies() const
{
    QList<ClosingFound> out;
    for (const ClosingRow &row : rows)
        if (!row.marks.isEmpty())
            out << row.found();
    return out;
}

QStringList ClosingsReview::anomalyTexts() const
{
    QStringList out;
    for (const ClosingFound &found : anomalies())
        out << found.text();
    return out;
}

QString ClosingsReview::countsText() const
{
    const struct {
        ClosingMark mark;
        QString words;
    } kinds[] = {
        {ClosingMark::DateBack, QStringLiteral("дата назад")},
        {ClosingMark::SameDate, QStringLiteral("два гашения за день")},
        {ClosingMark::LongGap, QStringLiteral("перерыв более %1 дней").arg(LongGapDays)},
        {ClosingMark::NoSuchDate, QStringLiteral("несуществующая дата")},
        {ClosingMark::BadChecksum, QStringLiteral("повреждённая запись")},
    };
    QStringList parts;
    // Kinds that do not occur are left out. A closing with two marks, say NoSuchDate and DateBack,
    // counts under both.
    for (const auto &kind : kinds)
        if (const int n = count(kind.mark))
            parts << QStringLiteral("%1: %2").arg(kind.words).arg(n);
    return parts.isEmpty() ? QStringLiteral("не найдено") : parts.join(QStringLiteral(", "));
}

QString ClosingsReview::endText() const
{
    switch (end) {
    // For this end and the next, ReviewClosings has appended the ending record, so rows.last()
    // exists.
    case WalkEnd::ErasedRecord:
        return QStringLiteral("чтение дошло до незаписанной памяти (запись № %1)")
            .arg(rows.last().closing.number);
    case WalkEnd::BadChecksum:
        return QStringLiteral("чтение остановила запись № %1 с неверной контрольной суммой")
            .arg(rows.last().closing.number);
    case WalkEnd::TopOfMemory:
        return QStringLiteral("чтение дошло до конца фискальной памяти");
    case WalkEnd::Stopped:
        return QStringLiteral("чтение прервано: записи после гашения № %1 не прочитаны")
            .arg(rows.isEmpty() ? 0 : rows.last().closing.number);
    }
    return QString();
}

QString DayTotalCountText(int count, bool stopped)
{
    return stopped ? QStringLiteral("не менее %1 (чтение прервано)").arg(count) : QString::number(count);
}

QString ClosingsReview::countText() const
{
    return DayTotalCountText(closingCount(), end == WalkEnd::Stopped);
}

QList<QPair<QString, QString>> ClosingsReview::summary() const
{
    QList<QPair<QString, QString>> out{{QStringLiteral("Гашений в ФП"), countText()}};
    // Closings take the indexes 0 to n - 1; an ending record sits at n and is never named as the
    // last closing.
    const int n = closingCount();
    const auto named = [this](int at) {
        const DayClosing &c = rows.at(at).closing;
        return QStringLiteral("№ %1 от %2").arg(c.number).arg(ClosingDateText(c));
    };
    if (n > 0) {
        out.append({QStringLiteral("Первое гашение"), named(0)});
        out.append({end == WalkEnd::Stopped ? QStringLiteral("Последнее прочитанное гашение")
                                            : QStringLiteral("Последнее гашение"),
                    named(n - 1)});
    }
    out.append({QStringLiteral("Отклонения"), countsText()});
    out.append({QStringLiteral("Конец чтения"), endText()});
    return out;
}
