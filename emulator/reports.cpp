/*
 * Builds the register's printed reports as lists of text lines, computed from the state and the
 * time passed in; nothing is kept between calls. A report is put together from the common header,
 * its own lines and the common footer. Range reports first turn numbers or dates into a list of
 * closing numbers, which shiftsBody then prints and sums. Single documents are not stored
 * anywhere: their sums are worked out from the shift's total. Callers check shift, KPK and
 * activation beforehand, since these are looked up directly.
 */
#include "emulator/reports.h"
#include "link/cp1251.h"

namespace reports
{
namespace
{
QString money(qint64 kopecks)
{
    // The kopecks are padded to two digits: 1579190 prints as =15791.90, and 1500005 as =15000.05.
    return QStringLiteral("=%1.%2").arg(kopecks / 100).arg(kopecks % 100, 2, 10, QLatin1Char('0'));
}

QString date(const QDate &d)
{
    return d.toString(QStringLiteral("dd.MM.yy"));
}

QString number(int n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

QString text(const QByteArray &bytes)
{
    return cp1251::decode(bytes);
}

QStringList header(const RegisterState &s, const QDateTime &now, const QString &title)
{
    QStringList out{QStringLiteral("           ОРНЕТ-12Ф"),
                    QStringLiteral("ЗН ККМ ") + text(s.factoryNumber)};
    // Without a registration there is no number or INN to show, and back() on the empty list would
    // be undefined; the mode line stands in for both.
    if (s.fiscal()) {
        out << QStringLiteral("РН ККМ ") + text(s.registrations.back().number)
            << QStringLiteral("ИНН ") + text(s.registrations.back().inn);
    } else {
        out << QStringLiteral("НЕФИСКАЛЬНЫЙ РЕЖИМ");
    }
    // The title comes last, so a report's own lines follow directly under it. archiveClosing
    // relies on it being a separate line.
    out << now.toString(QStringLiteral("dd.MM.yy hh:mm")) << title;
    return out;
}

QStringList footer()
{
    return {QStringLiteral("--------------------------------"), QString(), QString()};
}

// Document k of a shift: the shift's total shared out, the remainder on the last one.
qint64 documentSum(const DayTotal &t, int indexInShift)
{
    // Whole kopecks only: a total of 1579190 gives 78959 for each of the first 19 documents and
    // 1579190 - 19 * 78959 = 78969 for the last, so the 20 add up to the total exactly.
    const qint64 share = t.sumKopecks / DocumentsPerShift;
    return indexInShift == DocumentsPerShift - 1 ? t.sumKopecks - share * (DocumentsPerShift - 1) : share;
}

QString shiftLine(const RegisterState &s, int closing)
{
    // Closings count from 1, the vector from 0; at() throws on a number outside the memory.
    const DayTotal &t = s.dayTotals.at(std::size_t(closing - 1));
    return QStringLiteral("СМЕНА %1 %2 %3").arg(number(closing, 4), date(t.date), money(t.sumKopecks));
}

// The shifts in range: one line each in the full form, the sum in both.
QStringList shiftsBody(const RegisterState &s, bool full, const QList<int> &closings)
{
    QStringList out;
    qint64 total = 0;
    for (int c : closings) {
        if (full)
            out << shiftLine(s, c);
        total += s.dayTotals.at(std::size_t(c - 1)).sumKopecks;
    }
    // An empty range still prints a count of 0 and a total of =0.00 below this line.
    if (closings.isEmpty())
        out << QStringLiteral("НЕТ ДАННЫХ");
    out << QStringLiteral("СМЕН: %1").arg(closings.size()) << QStringLiteral("ИТОГ ") + money(total);
    return out;
}

QList<int> closingsBetween(const RegisterState &s, int first, int last)
{
    QList<int> out;
    // Clipped to the closings that exist: with 36 of them, 30 to 50 yields 30 to 36. A range
    // wholly outside, or one that runs backwards, yields an empty list.
    for (int c = std::max(first, 1); c <= std::min<int>(last, int(s.dayTotals.size())); ++c)
        out << c;
    return out;
}

QList<int> closingsOn(const RegisterState &s, const QDate &from, const QDate &to)
{
    QList<int> out;
    // The whole list is scanned and not cut off at the first later date, because the totals may go
    // back in date when the clock was moved back. Both end dates are included.
    for (std::size_t i = 0; i < s.dayTotals.size(); ++i)
        if (s.dayTotals[i].date >= from && s.dayTotals[i].date <= to)
            out << int(i) + 1;
    return out;
}

QString kind(bool full)
{
    return full ? QStringLiteral("ПОЛНЫЙ") : QStringLiteral("СОКРАЩЕННЫЙ");
}
} // namespace

int lastKpk(const RegisterState &s)
{
    // KPK numbers run on through the shifts without gaps, so 36 closings end at 720; with no
    // closings this is 0.
    return int(s.dayTotals.size()) * DocumentsPerShift;
}

QStringList fiscalByNumbers(const RegisterState &s, const QDateTime &now, bool full, int first, int last)
{
    QStringList out = header(s, now, QStringLiteral("ФИСКАЛЬНЫЙ ОТЧЕТ ") + kind(full));
    // The range is printed as it was asked for, while closingsBetween clips what is listed and
    // summed below.
    out << QStringLiteral("СМЕНЫ С %1 ПО %2").arg(number(first, 4), number(last, 4));
    out << QStringLiteral("ПЕРЕРЕГИСТРАЦИЙ: %1").arg(s.registrations.size());
    return out + shiftsBody(s, full, closingsBetween(s, first, last)) + footer();
}

QStringList fiscalByDates(const RegisterState &s, const QDateTime &now, bool full, const QDate &from,
                          const QDate &to)
{
    QStringList out = header(s, now, QStringLiteral("ФИСКАЛЬНЫЙ ОТЧЕТ ") + kind(full));
    out << QStringLiteral("С %1 ПО %2").arg(date(from), date(to));
    out << QStringLiteral("ПЕРЕРЕГИСТРАЦИЙ: %1").arg(s.registrations.size());
    return out + shiftsBody(s, full, closingsOn(s, from, to)) + footer();
}

QStringList eklzByShifts(const RegisterState &s, const QDateTime &now, bool full, int first, int last)
{
    QStringList out = header(s, now, QStringLiteral("ОТЧЕТ ЭКЛЗ ПО СМЕНАМ ") + kind(full));
    out << QStringLiteral("СМЕНЫ С %1 ПО %2").arg(number(first, 4), number(last, 4));
    return out + shiftsBody(s, full, closingsBetween(s, first, last)) + footer();
}

QStringList eklzByDates(const RegisterState &s, const QDateTime &now, bool full, const QDate &from,
                        const QDate &to)
{
    QStringList out = header(s, now, QStringLiteral("ОТЧЕТ ЭКЛЗ ПО ДАТАМ ") + kind(full));
    out << QStringLiteral("С %1 ПО %2").arg(date(from), date(to));
    return out + shiftsBody(s, full, closingsOn(s, from, to)) + footer();
}

QStringList eklzShiftTotals(const RegisterState &s, const QDateTime &now, int shift)
{
    // The shift must be between 1 and the number of day totals; 0 wraps to a huge index and makes
    // at() throw.
    const DayTotal &t = s.dayTotals.at(std::size_t(shift - 1));
    QStringList out = header(s, now, QStringLiteral("ИТОГИ СМЕНЫ ") + number(shift, 4));
    out << QStringLiteral("ДАТА ") + date(t.date) << QStringLiteral("ДОКУМЕНТОВ: %1").arg(DocumentsPerShift)
        << QStringLiteral("ИТОГ ") + money(t.sumKopecks);
    return out + footer();
}

QStringList eklzActivationTotals(const RegisterState &s, const QDateTime &now)
{
    // Needs an activation after the last registration; back() on an empty list is undefined.
    const Activation &a = s.currentActivations().back();
    QStringList out = header(s, now, QStringLiteral("ИТОГИ АКТИВИЗАЦИИ ЭКЛЗ"));
    out << QStringLiteral("ЭКЛЗ ") + text(a.eklzNumber) << QStringLiteral("АКТИВИЗАЦИЯ ") + date(a.date);
    // The activation's lastClosing was made before it, so counting starts one later: with 16
    // closings at activation and 36 now, shifts 17 to 36 are summed. None since then gives an
    // empty list.
    return out + shiftsBody(s, false, closingsBetween(s, a.lastClosing + 1, int(s.dayTotals.size()))) +
           footer();
}

QStringList eklzDocument(const RegisterState &s, const QDateTime &now, int kpk)
{
    // The inverse of the numbering in eklzControlTape. KPK 40 is (39 / 20) + 1 = shift 2, index
    // 19, its last document; KPK 41 opens shift 3 with index 0. The number must be from 1 to
    // lastKpk.
    const int shift = (kpk - 1) / DocumentsPerShift + 1;
    const DayTotal &t = s.dayTotals.at(std::size_t(shift - 1));
    QStringList out = header(s, now, QStringLiteral("ДОКУМЕНТ ПО НОМЕРУ КПК"));
    out << QStringLiteral("КПК ") + number(kpk, 8)
        << QStringLiteral("СМЕНА %1 %2").arg(number(shift, 4), date(t.date))
        << QStringLiteral("ЧЕК ПРОДАЖИ ") + money(documentSum(t, (kpk - 1) % DocumentsPerShift));
    return out + footer();
}

QStringList eklzControlTape(const RegisterState &s, const QDateTime &now, int shift)
{
    const DayTotal &t = s.dayTotals.at(std::size_t(shift - 1));
    QStringList out = header(s, now, QStringLiteral("КОНТРОЛЬНАЯ ЛЕНТА СМЕНЫ ") + number(shift, 4));
    out << QStringLiteral("ДАТА ") + date(t.date);
    for (int i = 0; i < DocumentsPerShift; ++i) {
        // Shift 3 starts at 2 * 20 + 1 = 41 and ends at 60.
        const int kpk = (shift - 1) * DocumentsPerShift + i + 1;
        out << QStringLiteral("КПК %1 ЧЕК %2").arg(number(kpk, 8), money(documentSum(t, i)));
    }
    out << QStringLiteral("ИТОГ ") + money(t.sumKopecks);
    return out + footer();
}

QStringList registration(const RegisterState &s, const QDateTime &now, bool activationOnly)
{
    QStringList out;
    if (activationOnly) {
        out = header(s, now, QStringLiteral("АКТИВИЗАЦИЯ ЭКЛЗ"));
    } else {
        // Called once the new registration is already in the state: the header prints it as the
        // last one, and the count names the title. One registration is the first fiscalisation,
        // three make re-registration number 2.
        const int n = int(s.registrations.size());
        out =
            header(s, now,
                   n == 1 ? QStringLiteral("ФИСКАЛИЗАЦИЯ") : QStringLiteral("ПЕРЕРЕГИСТРАЦИЯ %1").arg(n - 1));
        out << QStringLiteral("АКТИВИЗАЦИЯ ЭКЛЗ");
    }
    out << QStringLiteral("ЭКЛЗ ") + text(s.currentActivations().back().eklzNumber);
    return out + footer();
}

QStringList archiveClosing(const RegisterState &s, const QDateTime &now)
{
    QStringList out = eklzActivationTotals(s, now);
    // The extra line goes directly above the title, found by its exact text; the wording here and
    // in eklzActivationTotals must stay the same.
    out.insert(out.indexOf(QStringLiteral("ИТОГИ АКТИВИЗАЦИИ ЭКЛЗ")), QStringLiteral("ЗАКРЫТИЕ АРХИВА ЭКЛЗ"));
    return out;
}
} // namespace reports
