/*
 * Writes a journal entry as one line of JSON and reads it back, and puts clock differences and
 * faulty closings into words. formatJournalLine builds the start of the line by hand in a fixed
 * order and leaves the rest to Qt's JSON writer; parseJournalLine reads the whole in any field
 * order, while peekJournalLine compares the start byte by byte. A change to the head's order or
 * spacing must therefore be made in both the writer and the peek. The key tables serve both
 * directions, so a word once written has to stay in them for old lines to be read.
 */
#include "record/journal_line.h"

#include "record/journal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace
{
// Stable words on disk: the Russian texts may change, old files must still read.
template <class T> struct Key {
    T value;
    const char *key;
};
// Each outcome needs its row here, since keyOf falls back on the first one. On reading, a word not
// in this table makes the whole line no entry.
constexpr Key<Outcome> outcomeKeys[] = {
    {Outcome::Success, "success"},         {Outcome::Refused, "refused"},
    {Outcome::NoAnswer, "noAnswer"},       {Outcome::ShortAnswer, "shortAnswer"},
    {Outcome::PortFailure, "portFailure"}, {Outcome::Cancelled, "cancelled"},
    {Outcome::NotSent, "notSent"},         {Outcome::Unconfirmed, "unconfirmed"},
};
// Other comes first because the first row is what keyOf writes for a value it does not find.
constexpr Key<OperationKind> kindKeys[] = {
    {OperationKind::Other, "other"},
    {OperationKind::Login, "login"},
    {OperationKind::StateRead, "stateRead"},
    {OperationKind::ClockRead, "clockRead"},
    {OperationKind::DayTotals, "dayTotals"},
    {OperationKind::FiscalReport, "fiscalReport"},
    {OperationKind::EklzReport, "eklzReport"},
    {OperationKind::StopPrinting, "stopPrinting"},
    {OperationKind::PasswordSubmission, "passwordSubmission"},
    {OperationKind::Registration, "registration"},
    {OperationKind::Activation, "activation"},
    {OperationKind::ArchiveClosing, "archiveClosing"},
    {OperationKind::WinterTime, "winterTime"},
    {OperationKind::ClockSet, "clockSet"},
    {OperationKind::RegisterSwitched, "registerSwitched"},
    {OperationKind::SessionEnded, "sessionEnded"},
};
constexpr Key<ClosingMark> markKeys[] = {
    {ClosingMark::DateBack, "dateBack"},     {ClosingMark::SameDate, "sameDate"},
    {ClosingMark::LongGap, "longGap"},       {ClosingMark::NoSuchDate, "noSuchDate"},
    {ClosingMark::BadChecksum, "badChecksum"},
};

// The search is linear and the result points to a string literal, so it stays valid for the life
// of the program.
template <class T, size_t N> const char *keyOf(const Key<T> (&keys)[N], T value)
{
    for (const auto &k : keys)
        if (k.value == value)
            return k.key;
    return keys[0].key;
}

// The match is exact, including case. What an unknown word means is left to the caller: an outcome
// refuses the line, a kind becomes Other in the full parse, and a closing mark is dropped.
template <class T, size_t N> std::optional<T> valueOf(const Key<T> (&keys)[N], QByteArrayView key)
{
    for (const auto &k : keys)
        if (key == QByteArrayView(k.key))
            return k.value;
    return std::nullopt;
}

// An array of small objects, not one object keyed by name, because a QJsonObject would sort the
// names and keep just one of two equal ones.
QJsonArray pairsJson(const QList<QPair<QString, QString>> &pairs)
{
    QJsonArray array;
    for (const auto &[name, value] : pairs)
        array.append(QJsonObject{{"name", name}, {"value", value}});
    return array;
}

// A missing or wrongly typed field gives an empty list, which is also how an omitted `state` or
// `closingsSummary` comes back.
QList<QPair<QString, QString>> pairsOf(const QJsonValue &value)
{
    QList<QPair<QString, QString>> pairs;
    for (const QJsonValue &pair : value.toArray())
        pairs.append({pair["name"].toString(), pair["value"].toString()});
    return pairs;
}

QString isoWhen(const QDateTime &when)
{
    // The local time with its offset, so the line says both the inspector's clock and the instant.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QDateTime whenOf(const QJsonValue &value)
{
    // The stored offset fixes the instant, which is then shown in this PC's own zone. A missing or
    // malformed text gives an invalid time, which parseJournalLine tests for.
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs).toLocalTime();
}

QJsonObject clockJson(const ClockFound &clock)
{
    // The five values are stored raw and by position, so that values making no date survive;
    // clockOf has to read them in this same order.
    return QJsonObject{{"values", QJsonArray{clock.day, clock.month, clock.year, clock.hour, clock.minute}},
                       {"pc", isoWhen(clock.pcTime)}};
}

std::optional<ClockFound> clockOf(const QJsonValue &value)
{
    const QJsonArray values = value["values"].toArray();
    // An absent field is not an object, so this is also how an entry without a clock comes back
    // with none. An unreadable PC time does not refuse the clock; it merely leaves minutesAhead
    // without an answer.
    if (!value.isObject() || values.size() != 5)
        return std::nullopt;
    return ClockFound{values[0].toInt(), values[1].toInt(), values[2].toInt(),
                      values[3].toInt(), values[4].toInt(), whenOf(value["pc"])};
}

QJsonObject closingJson(const ClosingFound &closing)
{
    QJsonArray marks;
    for (const ClosingMark mark : closing.marks)
        marks.append(QString::fromLatin1(keyOf(markKeys, mark)));
    QJsonObject object{{"number", closing.number}, {"date", closing.date}, {"marks", marks}};
    // Fields at their defaults are left out from here on; closingOf gets the same defaults back
    // from missing values, so the closing reads back equal.
    if (!closing.previousDate.isEmpty())
        object.insert("previousDate", closing.previousDate);
    if (closing.gapDays)
        object.insert("gapDays", closing.gapDays);
    if (closing.endsTheWalk)
        object.insert("endsTheWalk", true);
    if (closing.erased)
        object.insert("erased", true);
    return object;
}

ClosingFound closingOf(const QJsonValue &value)
{
    ClosingFound closing;
    closing.number = value["number"].toInt();
    closing.date = value["date"].toString();
    // An unknown mark is skipped and the rest of the closing is kept.
    for (const QJsonValue &mark : value["marks"].toArray())
        if (const auto found = valueOf(markKeys, mark.toString().toLatin1()))
            closing.marks.append(*found);
    closing.previousDate = value["previousDate"].toString();
    closing.gapDays = value["gapDays"].toInt();
    closing.endsTheWalk = value["endsTheWalk"].toBool();
    closing.erased = value["erased"].toBool();
    return closing;
}

// A JSON string as the head writes it: quoted and escaped.
QByteArray quoted(const QString &text)
{
    // QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in an
    // array and the two brackets are cut off: [\"A1\"] becomes \"A1\" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}
} // namespace

std::optional<qint64> ClockFound::minutesAhead() const
{
    if (!value().isValid() || !pcTime.isValid())
        return std::nullopt;
    // The register's clock counts whole minutes: a register exactly 8 minutes ahead would read as
    // 7 for all but a second of each minute against the PC's seconds.
    const QDateTime pcMinute(pcTime.date(), QTime(pcTime.time().hour(), pcTime.time().minute()),
                             pcTime.timeSpec());
    // With the register at 10:08 and the PC at 10:00:30, the PC counts as 10:00 and 480 / 60 gives
    // 8; the raw 450 seconds would give 7.
    return pcMinute.secsTo(value()) / 60;
}

// Expects zero or more; differenceInWords takes the sign off first. For 3065 minutes: 3065 / 1440
// is 2 days, 3065 / 60 is 51 and 51 % 24 is 3 hours, 3065 % 60 is 5 minutes. Zero units after the
// first are still written, so 1440 reads as 1 day, 0 hours and 0 minutes.
QString MinutesInWords(qint64 minutes)
{
    if (minutes >= 24 * 60)
        return QStringLiteral("%1 дн. %2 ч %3 мин")
            .arg(minutes / (24 * 60))
            .arg(minutes / 60 % 24)
            .arg(minutes % 60);
    if (minutes >= 60)
        return QStringLiteral("%1 ч %2 мин").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1 мин").arg(minutes);
}

QString ClockFound::differenceInWords() const
{
    const std::optional<qint64> minutes = minutesAhead();
    if (!minutes)
        return QString();
    // Zero is handled before the sign is looked at, so the wording below has just two cases, ahead
    // and behind.
    if (*minutes == 0)
        return QStringLiteral("Часы ФР идут с часами ПК (отличие менее минуты)");
    return (*minutes > 0 ? QStringLiteral("ФР впереди ПК на ") : QStringLiteral("ФР отстаёт от ПК на ")) +
           MinutesInWords(std::abs(*minutes));
}

QString ClockFound::text() const
{
    if (value().isValid())
        return value().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    // Pads to two digits, so day 31, month 2, year 26 at 9:05 is shown as 31.02.26 09:05. The year
    // stays as the register gave it, without the 2000 that value() adds.
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1.%2.%3 %4:%5 (такой даты нет)")
        .arg(two(day), two(month), two(year), two(hour), two(minute));
}

QStringList ClosingFound::markTexts() const
{
    QStringList out;
    for (const ClosingMark mark : marks) {
        switch (mark) {
        case ClosingMark::DateBack:
            out << QStringLiteral("дата раньше предыдущего гашения (%1)").arg(previousDate);
            break;
        case ClosingMark::SameDate:
            out << QStringLiteral("второе гашение за день");
            break;
        case ClosingMark::LongGap:
            out << QStringLiteral("перерыв %1 дн. после гашения %2").arg(gapDays).arg(previousDate);
            break;
        case ClosingMark::NoSuchDate:
            out << QStringLiteral("такой даты нет");
            break;
        case ClosingMark::BadChecksum:
            out << QStringLiteral("контрольная сумма не сошлась: чтение остановлено");
            break;
        }
    }
    // Erased memory is a flag and not a mark, so it is added after the marks and appears even when
    // there are none.
    if (erased)
        out << QStringLiteral("конец записей (память не записана)");
    return out;
}

// The record that ended the walk is called a record and not a closing, since it may be erased
// memory or have failed its checksum.
QString ClosingFound::text() const
{
    const QString what = endsTheWalk ? QStringLiteral("Запись № %1").arg(number)
                                     : QStringLiteral("Гашение № %1").arg(number);
    return QStringLiteral("%1 от %2: %3").arg(what, date, markTexts().join(QStringLiteral("; ")));
}

// The entry's own digest is not written, because a line cannot contain its own hash;
// parseJournalLine computes it from the bytes. previousDigest goes in unescaped and so must be
// plain hex, while visit and factoryNumber pass through quoted().
QByteArray formatJournalLine(const JournalEntry &entry)
{
    QJsonObject object{
        {"when", isoWhen(entry.when)},
        {"port", entry.port},
        {"operation", entry.operation},
        {"parameters", pairsJson(entry.parameters)},
        {"code", entry.code},
        {"detail", entry.detail},
        {"durationMs", entry.durationMs},
        {"id", entry.id},
    };
    // The fields from here on are written when they hold something, and the parser returns their
    // defaults when they are missing.
    if (!entry.sentId.isEmpty())
        object.insert("sentId", entry.sentId);
    if (entry.letIn)
        object.insert("letIn", true);
    // This tests that flags were read, not that they are non-zero: flags of 0 are written too, and
    // the parser checks for the field's presence to tell 0 from nothing.
    if (entry.lockFlags)
        object.insert("lockFlags", *entry.lockFlags);
    if (entry.clock)
        object.insert("clock", clockJson(*entry.clock));
    if (entry.clockBefore)
        object.insert("clockBefore", clockJson(*entry.clockBefore));
    if (!entry.state.isEmpty())
        object.insert("state", pairsJson(entry.state));
    if (!entry.closingsSummary.isEmpty())
        object.insert("closingsSummary", pairsJson(entry.closingsSummary));
    if (!entry.closings.isEmpty()) {
        QJsonArray closings;
        for (const ClosingFound &closing : entry.closings)
            closings.append(closingJson(closing));
        object.insert("closings", closings);
    }
    // The chain's fields lead the line (a line cut short still tells which entry it was), then
    // what sorts a journal into visits.
    QByteArray line = "{\"n\":" + QByteArray::number(entry.sequence) + ",\"prev\":\"" +
                      entry.previousDigest.toLatin1() + "\",\"visit\":" + quoted(entry.visit) +
                      ",\"kind\":\"" + keyOf(kindKeys, entry.kind) +
                      "\",\"factoryNumber\":" + quoted(entry.factoryNumber) +
                      (entry.stage == JournalEntry::Stage::Sent
                           ? QByteArray(",\"stage\":\"sent\",")
                           : ",\"outcome\":\"" + QByteArray(keyOf(outcomeKeys, entry.outcome)) + "\",");
    // The head has already opened the object and ends with a comma, so the opening brace of the
    // second part is dropped. The comma is always followed by a field, because `object` holds
    // eight that are written unconditionally.
    line += QJsonDocument(object).toJson(QJsonDocument::Compact).mid(1);
    return line;
}

std::optional<JournalEntry> parseJournalLine(const QByteArray &line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    JournalEntry entry;
    entry.when = whenOf(object.value("when"));
    // The stage is looked at first because a Sent line has no outcome word and would be refused
    // below. Its `outcome` stays at the default Success, which says nothing about the request.
    if (object.value("stage").toString() == QLatin1String("sent")) {
        entry.stage = JournalEntry::Stage::Sent;
    } else {
        const auto outcome = valueOf(outcomeKeys, object.value("outcome").toString().toLatin1());
        if (!outcome)
            return std::nullopt;
        entry.outcome = *outcome;
    }
    // Besides the outcome, a valid time and a textual operation are required; the remaining fields
    // fall back to defaults.
    if (!entry.when.isValid() || !object.value("operation").isString())
        return std::nullopt;
    entry.port = object.value("port").toString();
    entry.factoryNumber = object.value("factoryNumber").toString();
    entry.kind = valueOf(kindKeys, object.value("kind").toString().toLatin1()).value_or(OperationKind::Other);
    entry.visit = object.value("visit").toString();
    entry.operation = object.value("operation").toString();
    entry.parameters = pairsOf(object.value("parameters"));
    // The default is -1 and not 0, the same value a new entry starts with, so a missing code is
    // not taken for a code of 0.
    entry.code = object.value("code").toInt(-1);
    entry.detail = object.value("detail").toString();
    entry.durationMs = object.value("durationMs").toInteger(0);
    entry.sentId = object.value("sentId").toString();
    entry.letIn = object.value("letIn").toBool();
    if (object.contains("lockFlags"))
        entry.lockFlags = object.value("lockFlags").toInt();
    entry.clock = clockOf(object.value("clock"));
    entry.clockBefore = clockOf(object.value("clockBefore"));
    entry.state = pairsOf(object.value("state"));
    entry.closingsSummary = pairsOf(object.value("closingsSummary"));
    for (const QJsonValue &closing : object.value("closings").toArray())
        entry.closings.append(closingOf(closing));
    entry.id = object.value("id").toString();
    // A line without a number gives 0, which the export shows as an empty cell.
    entry.sequence = object.value("n").toInteger(0);
    entry.previousDigest = object.value("prev").toString();
    // The digest is over the bytes as passed in, not over the entry written anew, so the caller
    // must hand over the line exactly as it is stored.
    entry.digest = lineDigest(line);
    return entry;
}

// The views in the result point into `line`, so its buffer must outlive them. What follows the
// head is not examined: a head returned here does not prove that parseJournalLine would accept the
// line.
std::optional<JournalLineHead> peekJournalLine(QByteArrayView line)
{
    JournalLineHead head;
    qsizetype at = 0;
    // Each of the head's fields in turn: its literal start, then its value up to the next quote.
    const auto literal = [&](QByteArrayView text) {
        // `at` moves forward on a match and stays put otherwise, which lets the caller try another
        // text at the same place.
        if (!line.sliced(at).startsWith(text))
            return false;
        at += text.size();
        return true;
    };
    const auto plain = [&](QByteArrayView *value) {
        // The first quote is taken as the end of the value. If that quote was an escaped one, the
        // value ends in a backslash, so the test for a backslash refuses it and the line is left
        // to the full parse.
        const qsizetype end = line.indexOf('"', at);
        if (end < 0)
            return false;
        *value = line.sliced(at, end - at);
        at = end + 1;
        return !value->contains('\\');
    };
    // The closing brace must be the very last byte, so a line passed with its newline is refused,
    // as is one cut off in the middle of a text.
    if (!line.endsWith('}') || !literal("{\"n\":"))
        return std::nullopt;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at < 24)
        head.sequence = head.sequence * 10 + (line[at++] - '0');
    QByteArrayView previous, kind, outcome;
    // The order of the tests is the order of the fields on disk, and each starts where the one
    // before it stopped. A sequence of 0, or no digits at all, is refused too.
    if (head.sequence <= 0 || !literal(",\"prev\":\"") || !plain(&previous) || !literal(",\"visit\":\"") ||
        !plain(&head.visit) || !literal(",\"kind\":\"") || !plain(&kind) ||
        !literal(",\"factoryNumber\":\"") || !plain(&head.factoryNumber))
        return std::nullopt;
    // An unknown kind gives nothing here, where the full parse would call it Other.
    const std::optional<OperationKind> known = valueOf(kindKeys, kind);
    if (!known)
        return std::nullopt;
    head.kind = *known;
    // When this does not match, `at` has not moved, so the outcome is looked for at the same
    // position. A Sent head leaves `success` false.
    if (literal(",\"stage\":\"sent\",")) {
        head.sent = true;
        return head;
    }
    // An outcome not in the table is refused here as in the full parse, so it cannot pass for a
    // plain failure.
    if (!literal(",\"outcome\":\"") || !plain(&outcome) || !valueOf(outcomeKeys, outcome))
        return std::nullopt;
    head.success = outcome == QByteArrayView("success");
    return head;
}
