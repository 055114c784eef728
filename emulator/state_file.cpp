/*
 * Reads and writes the register's state as JSON. Loading goes from the file's bytes through parse
 * to fromJson, which lays the keys that are present over a copy of the defaults, checks each value
 * with a Reader and then checks the records against one another. The caller's state is assigned
 * only after all of that has passed, so a refused file leaves it as it was. toJson writes the
 * forms the Reader accepts, passwords as salt and digest. Fault settings take the same path, but
 * keep just the trainer's part of the result.
 */
#include "emulator/state_file.h"
#include "emulator/fiscal_memory.h"
#include "link/app_error.h"
#include "link/cp1251.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace state_file
{
namespace
{
// Reads one value after another and keeps the first error. A value of the wrong type is an error
// that names its key, never taken as empty: a hand-written file that says something else than it
// means must not be loaded as an empty register and then written over the history.
class Reader
{
  public:
    // The error text belongs to the caller and doubles as the state of the reader: empty means
    // good so far. It must be empty at the start and must outlive the reader.
    explicit Reader(QString &error) : error_(error) {}
    bool ok() const { return error_.isEmpty(); }

    void fail(const QString &where, const QString &what)
    {
        // Later errors are dropped, so the message names the first thing wrong and not something
        // that followed from it.
        if (ok())
            error_ = QStringLiteral("%1: %2").arg(where, what);
    }

    // Every key of `o` must be one of `known`.
    void onlyKeys(const QJsonObject &o, const QString &where, std::initializer_list<const char *> known)
    {
        // A misspelt key would otherwise be skipped in silence and its default used in its place.
        for (auto it = o.begin(); it != o.end(); ++it) {
            const bool isKnown = std::any_of(known.begin(), known.end(),
                                             [&](const char *k) { return it.key() == QLatin1String(k); });
            if (!isKnown)
                fail(where.isEmpty() ? it.key() : where + '.' + it.key(), QStringLiteral("unknown key"));
        }
    }

    QJsonObject object(const QJsonValue &v, const QString &where)
    {
        // After a failure an empty object comes back, so the caller can go on without a check of
        // its own; the kept error stops the load at the end.
        if (!v.isObject())
            fail(where, QStringLiteral("expected an object {...}"));
        return v.toObject();
    }

    QJsonArray array(const QJsonValue &v, const QString &where)
    {
        // As with object(), a wrong type gives an empty list, and the loops over it do nothing.
        if (!v.isArray())
            fail(where, QStringLiteral("expected a list [...]"));
        return v.toArray();
    }

    // A whole number, as a JSON number or a text in decimal ("26") or hex ("0x1A").
    qint64 integer(const QJsonValue &v, const QString &where, qint64 min, qint64 max)
    {
        bool good = false;
        qint64 n = 0;
        if (v.isDouble()) {
            const double d = v.toDouble();
            // The limit lies just below 2^53, about 9.007e15, up to which a double holds whole
            // numbers exactly. Converting a double too large for qint64 would be undefined, so it
            // is checked before the cast.
            good = std::abs(d) < 9.0e15; // exact in a double, and safe to convert
            n = good ? static_cast<qint64>(d) : 0;
            // Catches fractions: 2.5 is cut to 2, and 2.0 is not 2.5.
            good = good && static_cast<double>(n) == d;
        } else if (v.isString()) {
            // No sign is allowed in a text, so negative numbers must be JSON numbers. "0x1A" and
            // "26" both give 26; a leading zero does not mean octal, "010" is 10.
            static const QRegularExpression form(QStringLiteral("^(0[xX][0-9a-fA-F]+|[0-9]+)$"));
            const QString text = v.toString().trimmed();
            // Digits too many for 64 bits pass the pattern, but toLongLong then clears `good`.
            if (form.match(text).hasMatch())
                n = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                        ? text.mid(2).toLongLong(&good, 16)
                        : text.toLongLong(&good, 10);
        }
        // A missing key arrives as an undefined value, neither number nor text, and fails here
        // too. The minimum is returned so that the callers' narrowing casts still get a value in
        // range.
        if (!good || n < min || n > max) {
            fail(where, QStringLiteral("expected a whole number from %1 to %2").arg(min).arg(max));
            return min;
        }
        return n;
    }

    std::uint8_t byte(const QJsonValue &v, const QString &where)
    {
        return std::uint8_t(integer(v, where, 0, 255));
    }

    bool boolean(const QJsonValue &v, const QString &where)
    {
        if (!v.isBool())
            fail(where, QStringLiteral("expected true or false"));
        return v.toBool();
    }

    QByteArray text(const QJsonValue &v, const QString &where, int maxBytes)
    {
        if (!v.isString()) {
            fail(where, QStringLiteral("expected a text"));
            return {};
        }
        try {
            // The limit counts Windows-1251 bytes, the form in which the state holds its texts. A
            // character that cannot be encoded makes encode throw, which is turned into an error
            // naming the key.
            const QByteArray bytes = cp1251::encode(v.toString());
            if (bytes.size() > maxBytes)
                fail(where, QStringLiteral("longer than %1 characters").arg(maxBytes));
            return bytes;
        } catch (const AppError &e) {
            fail(where, e.message());
            return {};
        }
    }

    QDate date(const QJsonValue &v, const QString &where)
    {
        // The pattern fixes the length of each part, and isValid() then rejects days that do not
        // exist, such as 2023-02-30. A value that is not a text reads as an empty one and fails as
        // well.
        static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        const QDate d =
            form.match(v.toString()).hasMatch() ? QDate::fromString(v.toString(), Qt::ISODate) : QDate();
        if (!v.isString() || !d.isValid() || !recordYear(d))
            fail(where, QStringLiteral("expected a date YYYY-MM-DD from %1 to %2")
                            .arg(FirstRecordYear)
                            .arg(LastRecordYear));
        return d;
    }

    QDateTime dateTime(const QJsonValue &v, const QString &where)
    {
        // No zone and no fractions of a second are accepted; toJson strips the zone mark for this
        // reason.
        static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"));
        const QDateTime t = form.match(v.toString()).hasMatch()
                                ? QDateTime::fromString(v.toString(), Qt::ISODate)
                                : QDateTime();
        if (!v.isString() || !t.isValid() || !recordYear(t.date())) {
            fail(where, QStringLiteral("expected a time YYYY-MM-DDTHH:MM:SS from %1 to %2")
                            .arg(FirstRecordYear)
                            .arg(LastRecordYear));
            return {};
        }
        // Qt reads a text without a zone as local time. Date and time are carried over unchanged
        // into the form the register's clock uses, not converted.
        return wallClock(t.date(), t.time());
    }

    PasswordHash password(const QJsonValue &v, const QString &where, int maxBytes)
    {
        // A plain text lets a password be typed into the file by hand. It is hashed at once with a
        // new salt, so toJson later writes the object form in its place.
        if (v.isString())
            return PasswordHash::of(text(v, where, maxBytes));
        static const QRegularExpression hexForm(QStringLiteral("^([0-9a-fA-F]{2})*$"));
        const QJsonObject o = object(v, where);
        onlyKeys(o, where, {"salt", "sha256"});
        const QString salt = o.value("salt").toString(), digest = o.value("sha256").toString();
        // fromHex skips characters that are not hex, so a damaged value has to be caught here and
        // not after decoding. The digest must be 64 digits, the 32 bytes of SHA-256; the salt may
        // have any even length.
        if (!o.value("salt").isString() || !hexForm.match(salt).hasMatch() || !o.value("sha256").isString() ||
            digest.size() != 64 || !hexForm.match(digest).hasMatch())
            fail(where, QStringLiteral("expected a text or {\"salt\": hex, \"sha256\": 64 hex digits}"));
        return {QByteArray::fromHex(salt.toLatin1()), QByteArray::fromHex(digest.toLatin1())};
    }

    // The number the EKLZ carries: ten digits, as the register numbers them.
    QByteArray eklzNumber(const QJsonValue &v, const QString &where)
    {
        // Kept as text so that leading zeros survive: 0123456789 has ten digits, but as a number
        // it would lose one.
        static const QRegularExpression form(QStringLiteral("^[0-9]{10}$"));
        if (!v.isString() || !form.match(v.toString()).hasMatch())
            fail(where, QStringLiteral("expected ten digits"));
        return v.toString().toLatin1();
    }

    std::uint8_t commandKey(const QString &key, const QString &where)
    {
        // Keys in JSON are texts, so the command byte goes through the text form of integer().
        // "26" and "0x1A" name the same command; if both are there, the one visited last wins in a
        // map.
        return byte(QJsonValue(key), where + '.' + key);
    }

  private:
    QString &error_;
};

QString hexByte(std::uint8_t b)
{
    // Upper case is applied to the digits alone, which keeps the prefix as 0x: 26 becomes 0x1A.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
}

QString isoDate(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

QJsonObject passwordJson(const PasswordHash &h)
{
    // The characters of the password are not in the state, so the hash is what can be written.
    return {{"salt", QString::fromLatin1(h.salt.toHex())}, {"sha256", QString::fromLatin1(h.digest.toHex())}};
}

QString textOf(const QByteArray &bytes)
{
    return cp1251::decode(bytes);
}

void readFaults(Reader &r, const QJsonObject &o, Faults &f)
{
    // A key that is present replaces its whole set or map, and an absent one leaves `f` as it came
    // in. Nothing is merged entry by entry.
    r.onlyKeys(o, "faults", {"busyNext", "silent", "cut", "pause", "garbage", "refuse"});
    if (o.contains("busyNext"))
        f.busyNext = int(r.integer(o.value("busyNext"), "faults.busyNext", 0, 1000000));
    auto commandSet = [&](const char *key, std::set<std::uint8_t> &out) {
        if (!o.contains(key))
            return;
        const QString where = QStringLiteral("faults.%1").arg(key);
        // Cleared before reading, so an empty list in the file switches off this fault for every
        // command.
        out.clear();
        for (const QJsonValue &v : r.array(o.value(key), where))
            out.insert(r.byte(v, where));
    };
    commandSet("silent", f.silent);
    commandSet("garbage", f.garbage);
    if (o.contains("cut")) {
        f.cutTo.clear();
        const QJsonObject cut = r.object(o.value("cut"), "faults.cut");
        for (auto it = cut.begin(); it != cut.end(); ++it)
            f.cutTo[r.commandKey(it.key(), "faults.cut")] =
                int(r.integer(it.value(), "faults.cut." + it.key(), 0, 255));
    }
    if (o.contains("pause")) {
        f.pauses.clear();
        const QJsonObject pause = r.object(o.value("pause"), "faults.pause");
        for (auto it = pause.begin(); it != pause.end(); ++it) {
            const QString where = "faults.pause." + it.key();
            const QJsonObject p = r.object(it.value(), where);
            r.onlyKeys(p, where, {"afterBytes", "ms"});
            // Both parts must be written out: the defaults in Faults::Pause do not stand in for a
            // missing key, since integer() fails on it.
            f.pauses[r.commandKey(it.key(), "faults.pause")] = {
                int(r.integer(p.value("afterBytes"), where + ".afterBytes", 0, 255)),
                int(r.integer(p.value("ms"), where + ".ms", 0, 60000))};
        }
    }
    if (o.contains("refuse")) {
        f.refuse.clear();
        const QJsonObject refuse = r.object(o.value("refuse"), "faults.refuse");
        for (auto it = refuse.begin(); it != refuse.end(); ++it)
            f.refuse[r.commandKey(it.key(), "faults.refuse")] =
                r.byte(it.value(), "faults.refuse." + it.key());
    }
}

// The fiscal memory writes its records one after another, each dated by the clock that only
// moves forward past them: no record is dated before the one written before it, nor after the
// clock; no record counts more day closings than there are, nor fewer than the one before it.
void checkHistory(Reader &r, const RegisterState &s)
{
    // The register's clock is the host's reading plus the offset. With an offset of -86400 the
    // register is a day behind, and a record dated today by the host is refused.
    const QDate clock = wallClock(QDateTime::currentDateTime()).addSecs(s.clockOffsetSeconds).date();
    struct Record {
        QString name;
        QDate date;
        int lastClosing;
    };
    // In the order the register wrote them: the activations before the first registration, then
    // each registration followed by the activations after it.
    std::vector<Record> records;
    // With two registrations the order is activations[0], registrations[0], activations[1],
    // registrations[1], activations[2]. The lookup at j - 1 needs one list more than there are
    // registrations, which fromJson sets up before the call.
    for (std::size_t j = 0; j < s.activations.size(); ++j) {
        if (j > 0) {
            const Registration &reg = s.registrations.at(j - 1);
            records.push_back({QStringLiteral("registrations[%1]").arg(j - 1), reg.date, reg.lastClosing});
        }
        for (std::size_t k = 0; k < s.activations[j].size(); ++k)
            records.push_back({QStringLiteral("activations[%1][%2]").arg(j).arg(k), s.activations[j][k].date,
                               s.activations[j][k].lastClosing});
    }
    const int closings = int(s.dayTotals.size());
    // Points into `records`, which is complete by now; adding to it inside the loop could leave
    // the pointer dangling.
    const Record *before = nullptr;
    for (const Record &record : records) {
        if (record.date > clock)
            r.fail(record.name + QStringLiteral(".date"),
                   QStringLiteral("%1 is after the register's clock (%2)")
                       .arg(isoDate(record.date), isoDate(clock)));
        // Several records on the same day are fine, only a step back is an error. The same goes
        // for the closing counts below.
        if (before && record.date < before->date)
            r.fail(record.name + QStringLiteral(".date"),
                   QStringLiteral("%1 is before %2 (%3), written before it")
                       .arg(isoDate(record.date), before->name, isoDate(before->date)));
        // A record may count at most the closings there are: with 36 day totals, 36 passes and 37
        // fails.
        if (record.lastClosing > closings)
            r.fail(record.name + QStringLiteral(".lastClosing"),
                   QStringLiteral("%1, but there are %2 day totals").arg(record.lastClosing).arg(closings));
        if (before && record.lastClosing < before->lastClosing)
            r.fail(record.name + QStringLiteral(".lastClosing"),
                   QStringLiteral("%1 is less than that of %2 (%3), written before it")
                       .arg(record.lastClosing)
                       .arg(before->name)
                       .arg(before->lastClosing));
        before = &record;
    }
    for (int n = 0; n < closings; ++n) {
        const QDate date = s.dayTotals[n].date;
        const QString name = QStringLiteral("dayTotals[%1].date").arg(n);
        if (date > clock)
            r.fail(
                name,
                QStringLiteral("%1 is after the register's clock (%2)").arg(isoDate(date), isoDate(clock)));
        // clockMovedBack lifts just this check on the order of the totals; none may lie after the
        // clock even then.
        if (n > 0 && date < s.dayTotals[n - 1].date && !s.clockMovedBack)
            r.fail(name, QStringLiteral("%1 is before dayTotals[%2] (%3), closed before it")
                             .arg(isoDate(date))
                             .arg(n - 1)
                             .arg(isoDate(s.dayTotals[n - 1].date)));
    }
    // The time of the last record keeps the clock from going back behind the records (winter time).
    const QDate last =
        std::max(before ? before->date : QDate(), closings ? s.dayTotals.back().date : QDate());
    // Compared by day, because the records have no time of their own. A null lastRecordAt is let
    // through.
    if (s.lastRecordAt.isValid() && s.lastRecordAt.date() < last)
        r.fail(QStringLiteral("lastRecordAt"), QStringLiteral("%1 is before the last record (%2)")
                                                   .arg(isoDate(s.lastRecordAt.date()), isoDate(last)));
}

QJsonObject faultsJson(const Faults &f)
{
    auto commandList = [](const std::set<std::uint8_t> &s) {
        QJsonArray a;
        for (std::uint8_t c : s)
            a.append(hexByte(c));
        return a;
    };
    QJsonObject cut, pause, refuse;
    for (const auto &[c, k] : f.cutTo)
        cut.insert(hexByte(c), k);
    for (const auto &[c, p] : f.pauses)
        pause.insert(hexByte(c), QJsonObject{{"afterBytes", p.afterBytes}, {"ms", p.ms}});
    for (const auto &[c, code] : f.refuse)
        refuse.insert(hexByte(c), hexByte(code));
    // All six keys are written, empty ones too. Since readFaults replaces what a key names,
    // reading this back gives these faults whatever the defaults hold.
    return {{"busyNext", f.busyNext}, {"silent", commandList(f.silent)},   {"cut", cut},
            {"pause", pause},         {"garbage", commandList(f.garbage)}, {"refuse", refuse}};
}
} // namespace

bool fromJson(const QJsonObject &json, const RegisterState &defaults, RegisterState &out, QString &error)
{
    // The Reader takes an empty text to mean no error, so a message left from an earlier call
    // would make this one fail.
    error.clear();
    Reader r(error);
    r.onlyKeys(json, {},
               {"factoryNumber", "madeOn", "clockOffsetSeconds", "shiftOpen", "statusByte1", "statusByte2",
                "lockFlags", "passwords", "registrations", "activations", "dayTotals", "clockMovedBack",
                "lastRecordAt", "nextEklzNumber", "faults"});
    // Work goes on in a copy, and a key missing from the file keeps its default. It also means
    // `out` may be the same object as `defaults`.
    RegisterState s = defaults;
    if (json.contains("factoryNumber"))
        s.factoryNumber = r.text(json.value("factoryNumber"), "factoryNumber", fm::FactoryNumberBytes);
    if (json.contains("madeOn"))
        s.madeOn = r.date(json.value("madeOn"), "madeOn");
    // About 95 years either way, more than the span of the record years, and small enough for
    // toJson to write as a double without loss.
    if (json.contains("clockOffsetSeconds"))
        s.clockOffsetSeconds = r.integer(json.value("clockOffsetSeconds"), "clockOffsetSeconds",
                                         -3'000'000'000LL, 3'000'000'000LL);
    if (json.contains("shiftOpen"))
        s.shiftOpen = r.boolean(json.value("shiftOpen"), "shiftOpen");
    if (json.contains("statusByte1"))
        s.statusByte1 = r.byte(json.value("statusByte1"), "statusByte1");
    if (json.contains("statusByte2"))
        s.statusByte2 = r.byte(json.value("statusByte2"), "statusByte2");
    if (json.contains("lockFlags"))
        s.lockFlags = std::uint16_t(r.integer(json.value("lockFlags"), "lockFlags", 0, 0xFFFF));

    if (json.contains("passwords")) {
        // Each password is replaced on its own; one that is not named keeps its default hash. The
        // byte limits equal the lengths of the default passwords: 4, 5 and 4.
        const QJsonObject passwords = r.object(json.value("passwords"), "passwords");
        r.onlyKeys(passwords, "passwords", {"authorization", "inspector", "administrator"});
        if (passwords.contains("authorization"))
            s.authorizationPassword =
                r.password(passwords.value("authorization"), "passwords.authorization", 4);
        if (passwords.contains("inspector"))
            s.inspectorPassword = r.password(passwords.value("inspector"), "passwords.inspector", 5);
        if (passwords.contains("administrator"))
            s.administratorPassword =
                r.password(passwords.value("administrator"), "passwords.administrator", 4);
    }

    if (json.contains("registrations")) {
        s.registrations.clear();
        const QJsonArray regs = r.array(json.value("registrations"), "registrations");
        // Too long a list sets the error first, so the loop below does not start.
        if (regs.size() > fm::MaxRegistrations)
            r.fail("registrations", QStringLiteral("at most %1").arg(fm::MaxRegistrations));
        for (int j = 0; j < regs.size() && r.ok(); ++j) {
            const QString where = QStringLiteral("registrations[%1]").arg(j);
            const QJsonObject o = r.object(regs.at(j), where);
            r.onlyKeys(o, where, {"number", "inn", "date", "lastClosing"});
            // The fields inside an entry have no defaults: if any of the four is missing, its read
            // fails and names the key.
            s.registrations.push_back(
                {r.text(o.value("number"), where + ".number", 12), r.text(o.value("inn"), where + ".inn", 12),
                 r.date(o.value("date"), where + ".date"),
                 int(r.integer(o.value("lastClosing"), where + ".lastClosing", 0, 0xFFFF))});
        }
    }
    if (json.contains("registrations") && !json.contains("activations"))
        s.activations.clear(); // those of the defaults belong to the defaults' registrations
    if (json.contains("activations")) {
        s.activations.clear();
        const QJsonArray areas = r.array(json.value("activations"), "activations");
        for (int j = 0; j < areas.size() && r.ok(); ++j) {
            std::vector<Activation> area;
            const QJsonArray list = r.array(areas.at(j), QStringLiteral("activations[%1]").arg(j));
            if (list.size() > fm::MaxActivations)
                r.fail(QStringLiteral("activations[%1]").arg(j),
                       QStringLiteral("at most %1").arg(fm::MaxActivations));
            // The loop ends at the first error, as no later one would be reported.
            for (int k = 0; k < list.size() && r.ok(); ++k) {
                const QString where = QStringLiteral("activations[%1][%2]").arg(j).arg(k);
                const QJsonObject o = r.object(list.at(k), where);
                r.onlyKeys(o, where, {"eklzNumber", "date", "archiveClosed", "lastClosing"});
                area.push_back({r.eklzNumber(o.value("eklzNumber"), where + ".eklzNumber"),
                                r.date(o.value("date"), where + ".date"),
                                r.boolean(o.value("archiveClosed"), where + ".archiveClosed"),
                                int(r.integer(o.value("lastClosing"), where + ".lastClosing", 0, 0xFFFF))});
            }
            s.activations.push_back(std::move(area));
        }
    }
    // One list of activations before the first registration and one after each.
    if (s.activations.size() > s.registrations.size() + 1)
        r.fail("activations", QStringLiteral("one list more than there are registrations, at most"));
    // Fills up with empty lists: two registrations and one list given make three, the last two
    // empty. currentActivations() and checkHistory both index by this rule.
    s.activations.resize(s.registrations.size() + 1);

    if (json.contains("dayTotals")) {
        s.dayTotals.clear();
        const QJsonArray totals = r.array(json.value("dayTotals"), "dayTotals");
        if (totals.size() > fm::MaxDayTotals)
            r.fail("dayTotals", QStringLiteral("at most %1").arg(fm::MaxDayTotals));
        for (int n = 0; n < totals.size() && r.ok(); ++n) {
            const QString where = QStringLiteral("dayTotals[%1]").arg(n);
            const QJsonObject o = r.object(totals.at(n), where);
            // A sum is in kopecks and has at most 48 bits, well inside what a double holds
            // exactly, so it survives being written as a JSON number.
            r.onlyKeys(o, where, {"date", "sum"});
            s.dayTotals.push_back({r.date(o.value("date"), where + ".date"),
                                   r.integer(o.value("sum"), where + ".sum", 0, 0xFFFFFFFFFFFFLL)});
        }
    }
    if (json.contains("clockMovedBack"))
        s.clockMovedBack = r.boolean(json.value("clockMovedBack"), "clockMovedBack");
    if (json.contains("lastRecordAt"))
        s.lastRecordAt = json.value("lastRecordAt").isNull()
                             ? QDateTime()
                             : r.dateTime(json.value("lastRecordAt"), "lastRecordAt");
    // The upper bound itself is allowed: it is the value that says the ten-digit numbers are used
    // up.
    if (json.contains("nextEklzNumber"))
        s.nextEklzNumber = r.integer(json.value("nextEklzNumber"), "nextEklzNumber", 0, NoEklzNumberLeft);
    if (json.contains("faults"))
        readFaults(r, r.object(json.value("faults"), "faults"), s.faults);
    // Run only on values that were read well; after an error lists may be cut short and dates
    // null, and comparing them would mean nothing.
    if (r.ok())
        checkHistory(r, s);

    if (!r.ok())
        return false;
    // The single place where `out` changes; on failure the caller still has its old state and the
    // message in `error`.
    out = std::move(s);
    return true;
}

QJsonObject toJson(const RegisterState &s)
{
    QJsonArray regs;
    for (const Registration &reg : s.registrations)
        regs.append(QJsonObject{{"number", textOf(reg.number)},
                                {"inn", textOf(reg.inn)},
                                {"date", isoDate(reg.date)},
                                {"lastClosing", reg.lastClosing}});
    QJsonArray areas;
    // Empty lists are written as well, since the position of a list says which registration it
    // follows.
    for (const auto &area : s.activations) {
        QJsonArray list;
        for (const Activation &a : area)
            list.append(QJsonObject{{"eklzNumber", textOf(a.eklzNumber)},
                                    {"date", isoDate(a.date)},
                                    {"archiveClosed", a.archiveClosed},
                                    {"lastClosing", a.lastClosing}});
        areas.append(list);
    }
    QJsonArray totals;
    for (const DayTotal &t : s.dayTotals)
        totals.append(QJsonObject{{"date", isoDate(t.date)}, {"sum", double(t.sumKopecks)}});

    // Bytes that serve as flags go out as plain numbers and lockFlags as four hex digits, 16 as
    // 0x0010; integer() reads either form. The casts to double lose nothing within the ranges
    // fromJson accepts.
    QJsonObject json{
        {"factoryNumber", textOf(s.factoryNumber)},
        {"madeOn", isoDate(s.madeOn)},
        {"clockOffsetSeconds", double(s.clockOffsetSeconds)},
        {"shiftOpen", s.shiftOpen},
        {"statusByte1", s.statusByte1},
        {"statusByte2", s.statusByte2},
        {"lockFlags",
         QStringLiteral("0x") + QStringLiteral("%1").arg(s.lockFlags, 4, 16, QLatin1Char('0')).toUpper()},
        {"passwords", QJsonObject{{"authorization", passwordJson(s.authorizationPassword)},
                                  {"inspector", passwordJson(s.inspectorPassword)},
                                  {"administrator", passwordJson(s.administratorPassword)}}},
        {"registrations", regs},
        {"activations", areas},
        {"dayTotals", totals},
        {"lastRecordAt", s.lastRecordAt.isValid()
                             ? QJsonValue(s.lastRecordAt.toString(Qt::ISODate).remove('Z'))
                             : QJsonValue()},
        {"nextEklzNumber", double(s.nextEklzNumber)},
        {"faults", faultsJson(s.faults)}};
    if (s.clockMovedBack) // said only where it is so: every other file stays as it was
        json.insert("clockMovedBack", true);
    return json;
}

bool parse(const QByteArray &text, const RegisterState &defaults, RegisterState &out, QString &error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
    // Valid JSON with a list at the top is refused too, but has no parse error or position to
    // report, hence the two messages.
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        error =
            parse.error != QJsonParseError::NoError
                ? QStringLiteral("not a JSON object (%1 at %2)").arg(parse.errorString()).arg(parse.offset)
                : QStringLiteral("not a JSON object");
        return false;
    }
    return fromJson(doc.object(), defaults, out, error);
}

QByteArray serialize(const RegisterState &state)
{
    return QJsonDocument(toJson(state)).toJson(QJsonDocument::Indented);
}

bool parseFaultSettings(const QByteArray &text, const RegisterState &current, FaultSettings &out,
                        QString &error)
{
    // Starts from the running state with the trainer's settings reset. A setting missing from the
    // text therefore goes back to its healthy value and does not keep the current one: with
    // lockFlags at 0x0010 now and no such key in the text, the result is 0.
    RegisterState healthy = current;
    FaultSettings{}.applyTo(healthy);
    RegisterState edited;
    // The text is checked as a whole state, so an error in a part that is not taken, such as a day
    // total, refuses it as well.
    if (!parse(text, healthy, edited, error))
        return false;
    // Everything else that was read is dropped here; the register's records cannot be changed this
    // way.
    out = FaultSettings::of(edited);
    return true;
}

bool readFile(const QString &path, QByteArray &text, QString &error)
{
    // Non-blocking: a FIFO or a device put where the file should be must not hang the start.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno must be read before another call can overwrite it.
        error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The descriptor is closed on success and failure alike, so the result is held until after
    // that.
    const bool ok = readOpenFile(fd, path, text, error);
    ::close(fd);
    return ok;
}

bool readOpenFile(int fd, const QString &path, QByteArray &text, QString &error)
{
    struct stat st {
    };
    // Asked of the open descriptor and not of the path, so the file checked is the one that is
    // read even if the name is replaced meanwhile. Directories, FIFOs and devices end here. The
    // descriptor stays the caller's to close.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = QStringLiteral("%1: not a regular file").arg(path);
        return false;
    }
    if (st.st_size > MaxFileBytes) {
        error = QStringLiteral("%1: larger than a state file can be (%2 bytes)").arg(path).arg(st.st_size);
        return false;
    }
    text.clear();
    char buf[65536];
    for (off_t at = 0;;) {
        // Reading at an explicit offset starts from the beginning wherever the descriptor stands,
        // and leaves its position alone.
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        // A signal interrupted the read before any data came; the same offset is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (n == 0)
            return true;
        text.append(buf, n);
        // A short read is no error: the next round goes on from what was actually received, and
        // only 0 bytes means the end.
        at += n;
        // Checked again because the file may grow after fstat. On this or a read error `text`
        // holds the part read so far, so it is of use only when the result is true.
        if (text.size() > MaxFileBytes) {
            error = QStringLiteral("%1: larger than a state file can be").arg(path);
            return false;
        }
    }
}

bool load(const QString &path, const RegisterState &defaults, RegisterState &out, QString &error)
{
    QByteArray text;
    if (!readFile(path, text, error))
        return false;
    if (!parse(text, defaults, out, error)) {
        // parse knows nothing of the path, so it is put in front here; the messages from readFile
        // already carry it.
        error = path + QStringLiteral(": ") + error;
        return false;
    }
    return true;
}
} // namespace state_file
