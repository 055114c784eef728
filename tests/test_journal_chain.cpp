// The journal's chain of digests: what --verify-journal finds in journals made from a genuine
// chain (attacks at either end and inside, damage, genuine journals written under a moved clock,
// a torn write, two writers), the same found through the notes of an earlier check, and an
// «отправлено» entry that outlives a crash.
#include "record/journal.h"
#include "record/journal_chain.h"
#include "record/journal_check_notes.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const QDate FirstDay(2025, 3, 5);
const QString Day0 = QStringLiteral("2025-03-05.jsonl");
const QString Day1 = QStringLiteral("2025-03-06.jsonl");

JournalEntry entryAt(const QDateTime &when, int number)
{
    JournalEntry entry;
    entry.when = when;
    entry.port = QStringLiteral("/dev/ttyUSB0");
    entry.factoryNumber = QStringLiteral("0012345678");
    entry.operation = QStringLiteral("чтение состояния");
    entry.parameters = {{QStringLiteral("номер"), QString::number(number)}};
    entry.durationMs = 400 + number;
    return entry;
}

QList<QByteArray> readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void writeLines(const QString &path, const QList<QByteArray> &lines, bool lastNewline = true)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.join('\n') + (lastNewline ? "\n" : ""));
}

// What a forger with the program's source does after an edit: numbers and links made afresh.
void rechain(QList<QByteArray> &day0, QList<QByteArray> &day1)
{
    QString previous = chainStartDigest();
    qint64 sequence = 0;
    for (QList<QByteArray> *day : {&day0, &day1})
        for (QByteArray &line : *day) {
            std::optional<JournalEntry> entry = parseJournalLine(line);
            QVERIFY(entry);
            entry->sequence = ++sequence;
            entry->previousDigest = previous;
            line = formatJournalLine(*entry);
            previous = lineDigest(line);
        }
}

QByteArray unchained(const QByteArray &line)
{
    std::optional<JournalEntry> entry = parseJournalLine(line);
    entry->sequence = 0;
    entry->previousDigest.clear();
    entry->operation = QStringLiteral("фискализация/перерегистрация");
    return formatJournalLine(*entry);
}

QString breakLine(const JournalBreak &b)
{
    return QStringLiteral("%1:%2: %3").arg(QFileInfo(b.file).fileName()).arg(b.line).arg(breakText(b));
}

int holdLock(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/journal.lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? fd : -1;
}
} // namespace

class TestJournalChain : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void journals_data();
    void journals();
    void commandOutput();
    void journalEnd_data();
    void journalEnd();
    void headTrustedOnlyWhereItStands();
    void notesPlanted_data();
    void notesPlanted();
    void lockHeldElsewhere();
    void sentEntrySurvivesACrash();

  private:
    QTemporaryDir m_dir;
    QString m_pristine; // 100 entries over two days, as the journal wrote them
};

void TestJournalChain::initTestCase()
{
    qputenv("TZ", "MSK-3");
    tzset();
    m_pristine = m_dir.filePath(QStringLiteral("pristine"));
    Journal journal(m_pristine);
    for (int i = 0; i < 100; ++i) {
        const QDateTime when(FirstDay.addDays(i / 50), QTime(9, 0).addSecs(60 * (i % 50)));
        QVERIFY2(journal.append(entryAt(when, i)), qPrintable(journal.lastError()));
    }
    QCOMPARE(journal.days(), (QList<QDate>{FirstDay, FirstDay.addDays(1)}));
}

// The two genuine days as a row finds them (lines without their newlines), for it to attack or
// to replace with a journal written as the console writes it.
struct Days {
    QString folder;
    QList<QByteArray> day0, day1;
    bool lastNewline = true;          // day1's last line ends with a newline
    bool keepModifiedTime = false;    // day0's modification time put back as the notes saw it

    // Both days replaced by a journal that `write` makes in the folder.
    void written(const std::function<void(Journal &)> &write)
    {
        QVERIFY(QFile::remove(folder + u'/' + Day0) && QFile::remove(folder + u'/' + Day1));
        Journal journal(folder);
        write(journal);
        QVERIFY2(journal.backlogSize() == 0, qPrintable(journal.lastError()));
        day0 = readLines(folder + u'/' + Day0);
        day1 = readLines(folder + u'/' + Day1);
    }
};
using Edit = std::function<void(Days &)>;
Q_DECLARE_METATYPE(Edit)

// Each row makes a journal from the genuine chain with its edit (or writes one as the console
// would), then verifies it: the exit code and the breaks named.
void TestJournalChain::journals_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<bool>("expectLast"); // --expect with the genuine last entry's digest
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("breaks");

    const auto at = [](const QString &file, int line, const QString &words) {
        return QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(words);
    };
    const QString removed = QStringLiteral("перед этой записью удалены записи (%1)");
    const QString startMissing =
        QStringLiteral("журнал начинается не с первой записи: перед этой записью нет записей (%1)");
    const QString unprotected =
        QStringLiteral("запись не защищена цепочкой (нет номера или ссылки на предыдущую запись)");
    const QString torn = QStringLiteral("запись оборвана или повреждена");
    const QString edited = QStringLiteral("запись изменена");
    const Edit none = [](Days &) {};
    const auto longer = [](QByteArray &line) { line.replace("\"durationMs\":", "\"durationMs\":1"); };

    QTest::newRow("untouched") << none << false << 0 << QStringList{};
    QTest::newRow("untouched, --expect") << none << true << 0 << QStringList{};
    // Attacks at the ends.
    QTest::newRow("last line removed, --expect")
        << Edit([](Days &d) { d.day1.removeLast(); }) << true << 2 << QStringList{};
    QTest::newRow("newest file removed, --expect")
        << Edit([](Days &d) { d.day1.clear(); }) << true << 2 << QStringList{};
    QTest::newRow("oldest file's first two lines removed")
        << Edit([](Days &d) { d.day0.remove(0, 2); }) << false << 1
        << QStringList{at(Day0, 1, startMissing.arg(2))};
    QTest::newRow("oldest file removed")
        << Edit([](Days &d) { d.day0.clear(); }) << false << 1 << QStringList{at(Day1, 1, startMissing.arg(50))};
    QTest::newRow("unchained line before the first")
        << Edit([](Days &d) { d.day0.prepend(unchained(d.day0[3])); }) << false << 1
        << QStringList{at(Day0, 1, unprotected)};
    QTest::newRow("older day file without links")
        << Edit([](Days &d) {
               writeLines(d.folder + QStringLiteral("/2025-03-04.jsonl"),
                          {unchained(d.day0[0]), unchained(d.day0[1])});
           })
        << false << 1
        << QStringList{at(QStringLiteral("2025-03-04.jsonl"), 1, unprotected),
                       at(QStringLiteral("2025-03-04.jsonl"), 2, unprotected)};
    QTest::newRow("edited, chain recomputed, --expect") << Edit([longer](Days &d) {
        longer(d.day0[19]);
        rechain(d.day0, d.day1);
    }) << true << 2 << QStringList{};
    // Inside.
    QTest::newRow("edited") << Edit([longer](Days &d) { longer(d.day0[19]); }) << false << 1
                            << QStringList{at(Day0, 20, edited)};
    QTest::newRow("edited, same size") << Edit([](Days &d) {
        QTest::qWait(20); // past the tick of the file system's clock that noted the file
        QVERIFY(d.day0[19].contains("\"durationMs\":419"));
        d.day0[19].replace("\"durationMs\":419", "\"durationMs\":418");
        d.keepModifiedTime = true;
    }) << false << 1 << QStringList{at(Day0, 20, edited)};
    QTest::newRow("edited, the day's last")
        << Edit([longer](Days &d) { longer(d.day0[49]); }) << false << 1 << QStringList{at(Day0, 50, edited)};
    QTest::newRow("removed") << Edit([](Days &d) { d.day1.removeAt(9); }) << false << 1
                             << QStringList{at(Day1, 10, removed.arg(1))};
    QTest::newRow("removed, the day's first")
        << Edit([](Days &d) { d.day1.removeAt(0); }) << false << 1 << QStringList{at(Day1, 1, removed.arg(1))};
    QTest::newRow("genuine line copied in") << Edit([](Days &d) { d.day0.insert(30, d.day0[4]); }) << false
                                            << 1 << QStringList{at(Day0, 31, "запись вставлена")};
    QTest::newRow("unchained line inside")
        << Edit([](Days &d) { d.day0.insert(30, unchained(d.day0[4])); }) << false << 1
        << QStringList{at(Day0, 31, unprotected)};
    QTest::newRow("cut in half") << Edit([](Days &d) { d.day1[24].truncate(d.day1[24].size() / 2); })
                                 << false << 1 << QStringList{at(Day1, 25, torn)};
    QTest::newRow("torn at the end") << Edit([](Days &d) {
        d.day1[49].chop(10);
        d.lastNewline = false;
    }) << false << 1 << QStringList{at(Day1, 50, torn)};
    QTest::newRow("nine removed before a torn fragment") << Edit([](Days &d) {
        // Lines 22..30 go; what was written after them follows a fragment of a full disk.
        d.day1.remove(21, 9);
        d.day1.insert(21, "{\"c");
    }) << false << 1 << QStringList{at(Day1, 22, torn), at(Day1, 23, removed.arg(9))};
    // Genuine journals.
    QTest::newRow("time zone moved and back") << Edit([](Days &d) {
        // Sessions at UTC, at UTC+10 (the next day there), then at UTC again.
        const QDateTime evening(FirstDay, QTime(23, 0), Qt::UTC);
        d.written([&](Journal &journal) {
            const QByteArray zones[] = {"UTC0", "<+10>-10", "UTC0"};
            for (int session = 0; session < 3; ++session) {
                qputenv("TZ", zones[session]);
                tzset();
                for (int i = 0; i < 3; ++i)
                    journal.append(entryAt(evening.addSecs(60 * (session * 3 + i)).toLocalTime(), i));
            }
            qputenv("TZ", "MSK-3");
            tzset();
        });
        QCOMPARE(d.day0.size(), 6);
        QCOMPARE(d.day1.size(), 3);
    }) << false << 0 << QStringList{};
    QTest::newRow("clock set back a day") << Edit([](Days &d) {
        d.written([](Journal &journal) {
            for (int i = 0; i < 6; ++i) // the PC's clock goes back a day after the third entry
                journal.append(entryAt(QDateTime(FirstDay.addDays(i < 3 ? 1 : 0), QTime(10, i)), i));
        });
        QCOMPARE(d.day0.size(), 3);
        QCOMPARE(d.day1.size(), 3);
    }) << false << 0 << QStringList{};
    QTest::newRow("torn write cut back") << Edit([](Days &d) {
        d.written([](Journal &journal) {
            for (int i = 0; i < 3; ++i)
                journal.append(entryAt(QDateTime(FirstDay, QTime(10, i)), i));
            QFile file(journal.dayFilePath(FirstDay)); // a write that the disk cut short
            QVERIFY(file.open(QIODevice::Append));
            file.write("{\"n\":4,\"prev\":\"");
            file.close();
            for (int i = 3; i < 6; ++i)
                journal.append(entryAt(QDateTime(FirstDay.addDays(i / 5), QTime(10, i)), i));
        });
        QCOMPARE(d.day0.size(), 5); // the fragment is gone
        for (const QByteArray &line : d.day0)
            QVERIFY(parseJournalLine(line));
    }) << false << 0 << QStringList{};
    QTest::newRow("two writers") << Edit([](Days &d) {
        d.written([&d](Journal &first) {
            Journal second(d.folder);
            for (int i = 0; i < 6; ++i)
                (i % 2 ? second : first).append(entryAt(QDateTime(FirstDay.addDays(i / 3), QTime(10, i)), i));
            QCOMPARE(second.backlogSize(), 0);
        });
    }) << false << 0 << QStringList{};
}

void TestJournalChain::journals()
{
    QFETCH(Edit, edit);
    QFETCH(bool, expectLast);
    QFETCH(int, exitCode);
    QFETCH(QStringList, breaks);

    QTemporaryDir dir;
    const QString path0 = dir.filePath(Day0), path1 = dir.filePath(Day1);
    QVERIFY(QFile::copy(m_pristine + u'/' + Day0, path0));
    QVERIFY(QFile::copy(m_pristine + u'/' + Day1, path1));
    Days days{dir.path(), readLines(path0), readLines(path1)};
    QCOMPARE(days.day0.size(), 50);
    const QString lastDigest = lineDigest(days.day1.last());

    // The genuine files noted as whole, as a protocol made before the attack would have noted them.
    QVERIFY(verifyJournalWithNotes(dir.path(), nullptr, {}).breaks.isEmpty());
    QVERIFY(QFile::exists(dir.filePath(QLatin1String(CheckNotesName))));
    struct stat pristine {
    };
    QVERIFY(::stat(QFile::encodeName(path0).constData(), &pristine) == 0);

    edit(days);
    if (QTest::currentTestFailed())
        return;
    if (!days.day0.isEmpty())
        writeLines(path0, days.day0);
    else
        QFile::remove(path0);
    if (!days.day1.isEmpty())
        writeLines(path1, days.day1, days.lastNewline);
    else
        QFile::remove(path1);
    if (days.keepModifiedTime) {
        const timespec times[2] = {{0, UTIME_OMIT}, pristine.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path0).constData(), times, 0) == 0);
    }

    const JournalCheck check = verifyJournal({dir.path()});
    QStringList got;
    for (const JournalBreak &b : check.breaks)
        got << breakLine(b);
    QCOMPARE(got, breaks);
    // The notes of the genuine files vouch for none of it: what they find is what the full check found.
    const JournalCheck noted = verifyJournalWithNotes(dir.path(), nullptr, {});
    QStringList gotNoted;
    for (const JournalBreak &b : noted.breaks)
        gotNoted << breakLine(b);
    QCOMPARE(gotNoted, breaks);
    QCOMPARE(noted.entries, check.entries);
    QCOMPARE(noted.lastDigest, check.lastDigest);
    QCOMPARE(QPair(noted.lastFile, noted.lastLine), QPair(check.lastFile, check.lastLine));

    QString text;
    QTextStream out(&text);
    QStringList arguments;
    if (expectLast)
        arguments << QStringLiteral("--expect") << lastDigest;
    QCOMPARE(runVerifyJournal(arguments << dir.path(), out), exitCode);
}

// Whatever stands where the check's notes go is no reason to hang or to pass a broken journal.
void TestJournalChain::notesPlanted_data()
{
    QTest::addColumn<QString>("plant");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to a device") << "link";
    QTest::newRow("garbage") << "garbage";
}

void TestJournalChain::notesPlanted()
{
    QFETCH(QString, plant);
    QTemporaryDir dir;
    for (const QString &name : {Day0, Day1})
        QVERIFY(QFile::copy(m_pristine + u'/' + name, dir.filePath(name)));
    const QByteArray notes = QFile::encodeName(dir.filePath(QLatin1String(CheckNotesName)));
    if (plant == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(notes.constData(), 0600) == 0);
    } else if (plant == QLatin1String("link")) {
        QVERIFY(::symlink("/dev/zero", notes.constData()) == 0);
    } else {
        QFile file(dir.filePath(QLatin1String(CheckNotesName)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("fininspector journal check 1\n" + Day0.toUtf8() + "\t1\t2\t3\tx\t\t1:zz:\n\x01\xff\n");
    }
    QCOMPARE(verifyJournalWithNotes(dir.path(), nullptr, {}).entries, 100);
    QList<QByteArray> day1 = readLines(dir.filePath(Day1));
    day1.removeAt(9);
    writeLines(dir.filePath(Day1), day1);
    QCOMPARE(verifyJournalWithNotes(dir.path(), nullptr, {}).breaks.size(), 1);
}

// The words of the command: whole, broken, the expected entry with what follows it, a path that
// is text (never a format), a digest given without --expect, a folder that is not there.
void TestJournalChain::commandOutput()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("журнал %1 %2"));
    QVERIFY(QDir().mkpath(folder));
    for (const QString &name : {Day0, Day1})
        QVERIFY(QFile::copy(m_pristine + u'/' + name, folder + u'/' + name));
    const QByteArray sixtieth = readLines(folder + u'/' + Day1)[9];

    QString text;
    QTextStream out(&text);
    QCOMPARE(runVerifyJournal({QStringLiteral("--expect"), lineDigest(sixtieth), folder}, out), 0);
    QVERIFY2(text.contains(QStringLiteral("Записей: 100. Последняя: № 100, ") + folder + u'/' + Day1 +
                           QStringLiteral(":50")),
             qPrintable(text));
    QVERIFY2(text.contains(
                 QStringLiteral("в цепочке: № 60, ") + folder + u'/' + Day1 +
                 QStringLiteral(":10; за ней записей: 40. От первой записи журнала до неё цепочка цела.")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Журнал цел.")), qPrintable(text));

    text.clear();
    QCOMPARE(runVerifyJournal({lineDigest(sixtieth)}, out), 4);
    QVERIFY2(text.contains(QStringLiteral("--verify-journal --expect ") + lineDigest(sixtieth)),
             qPrintable(text));

    text.clear();
    QCOMPARE(runVerifyJournal({dir.filePath(QStringLiteral("none"))}, out), 3);
    QVERIFY2(text.startsWith(QStringLiteral("Нет файла или папки журнала: ")), qPrintable(text));
}

// The end of a journal the console wrote (its head beside it) and the command given wrong: what
// the chain alone cannot show, the head does; the words and the exit code of each.
void TestJournalChain::journalEnd_data()
{
    QTest::addColumn<QString>("make");
    QTest::addColumn<QStringList>("arguments"); // before the folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    QTest::newRow("untouched") << "none" << QStringList{} << 0 << "Журнал цел.";
    QTest::newRow("last line removed")
        << "dropLast" << QStringList{} << 1
        << Day1 + ":2: после этой записи удалены записи (1): по journal.head последняя — № 6, " + Day1;
    QTest::newRow("newest file removed")
        << "dropDay1" << QStringList{} << 1 << Day0 + ":3: после этой записи удалены записи (3)";
    QTest::newRow("every day file removed") << "dropAll" << QStringList{} << 1 << "удалены все записи (6)";
    QTest::newRow("last line edited") << "editLast" << QStringList{} << 1 << Day1 + ":3: запись изменена";
    QTest::newRow("a linked entry appended by hand")
        << "appendLinked" << QStringList{} << 1
        << Day1 + ":4: запись дописана не журналом: по journal.head последняя — № 6";
    QTest::newRow("blank line inserted")
        << "blank" << QStringList{} << 1 << Day0 + ":2: пустая строка вставлена (журнал таких не пишет)";
    QTest::newRow("head damaged") << "garbleHead" << QStringList{} << 1
                                  << "journal.head: journal.head повреждён: конец журнала не сверен";
    QTest::newRow("no head (files copied)") << "dropHead" << QStringList{} << 0 << "Журнал цел.";
    QTest::newRow("no day files") << "empty" << QStringList{} << 3
                                  << "Нет записей: файлов журнала (*.jsonl) нет в";
    QTest::newRow("unknown option") << "none" << QStringList{"--bogus"} << 4
                                    << "Неизвестный параметр «--bogus».";
    const QString digest(64, u'a');
    QTest::newRow("--expect twice") << "none" << QStringList{"--expect", digest, "--expect", digest} << 4
                                    << "--expect дан дважды";
    QTest::newRow("direction marks in the path")
        << "rtlFolder" << QStringList{} << 0 << "журнал<U+202E>lsnoj.<U+2066>";
}

void TestJournalChain::journalEnd()
{
    QFETCH(QString, make);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    QTemporaryDir dir;
    const QString folder = make == QLatin1String("rtlFolder")
                               ? dir.filePath(QStringLiteral("журнал\u202Elsnoj.\u2066"))
                               : dir.filePath(QStringLiteral("journal"));
    Journal journal(folder);
    if (make != QLatin1String("empty"))
        for (int i = 0; i < 6; ++i)
            QVERIFY(journal.append(entryAt(QDateTime(FirstDay.addDays(i / 3), QTime(10, i)), i)));
    else
        QVERIFY(QDir().mkpath(folder));
    const QString path0 = folder + u'/' + Day0, path1 = folder + u'/' + Day1;
    const QString head = folder + QStringLiteral("/journal.head");
    QList<QByteArray> day0 = readLines(path0), day1 = readLines(path1);

    if (make == QLatin1String("dropLast")) {
        writeLines(path1, day1.mid(0, 2));
    } else if (make == QLatin1String("dropDay1")) {
        QVERIFY(QFile::remove(path1));
    } else if (make == QLatin1String("dropAll")) {
        QVERIFY(QFile::remove(path0) && QFile::remove(path1));
    } else if (make == QLatin1String("editLast")) {
        day1[2].replace("\"durationMs\":", "\"durationMs\":1");
        writeLines(path1, day1);
    } else if (make == QLatin1String("appendLinked")) {
        std::optional<JournalEntry> forged = parseJournalLine(day1[2]);
        forged->sequence = 7;
        forged->previousDigest = lineDigest(day1[2]);
        writeLines(path1, day1 << formatJournalLine(*forged));
    } else if (make == QLatin1String("blank")) {
        day0.insert(1, "");
        writeLines(path0, day0);
    } else if (make == QLatin1String("garbleHead")) {
        QFile file(head);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("7 not-a-digest 2025-03-06.jsonl 10\n");
    } else if (make == QLatin1String("dropHead")) {
        QVERIFY(QFile::remove(head));
    }

    QString text;
    QTextStream out(&text);
    QCOMPARE(runVerifyJournal(arguments << folder, out), exitCode);
    out.flush();
    QVERIFY2(text.contains(said), qPrintable(text));
    for (const QChar mark : {QChar(0x202E), QChar(0x2066)})
        QVERIFY2(!text.contains(mark), qPrintable(text));
    // The notes of an earlier check never vouch for a line the full check reports.
    if (make == QLatin1String("blank"))
        QCOMPARE(verifyJournalWithNotes(folder, nullptr, {}).breaks.size(), 1);
}

// A head that names the right file and size but another digest (stale, forged) is not linked to:
// the next entry follows the chain's true end. The check's notes are as private as the day files.
void TestJournalChain::headTrustedOnlyWhereItStands()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    for (int i = 0; i < 3; ++i)
        QVERIFY(journal.append(entryAt(QDateTime(FirstDay, QTime(10, i)), i)));
    QFile head(dir.filePath(QStringLiteral("journal.head")));
    QVERIFY(head.open(QIODevice::ReadWrite));
    QByteArray bytes = head.readAll();
    const qsizetype digestAt = bytes.indexOf(' ') + 1;
    bytes.replace(digestAt, 64, QByteArray(64, '5'));
    QVERIFY(head.seek(0) && head.write(bytes) == bytes.size());
    head.close();

    QVERIFY(journal.append(entryAt(QDateTime(FirstDay, QTime(10, 3)), 3)));
    const JournalCheck check = verifyJournal({dir.path()});
    QVERIFY(check.breaks.isEmpty());
    QCOMPARE(check.entries, 4);
    QVERIFY(endAgainstHead(dir.path(), check).isEmpty());

    QVERIFY(verifyJournalWithNotes(dir.path(), nullptr, {}).breaks.isEmpty());
    struct stat notes {
    };
    QVERIFY(::stat(QFile::encodeName(dir.filePath(QLatin1String(CheckNotesName))).constData(), &notes) == 0);
    QCOMPARE(notes.st_mode & 0777, mode_t(0600));
}

// Another console holds the journal: the entry waits, the status says so, and it is written
// (into the one chain) once the journal is free.
void TestJournalChain::lockHeldElsewhere()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    journal.setLockWaitMs(50);
    QVERIFY(journal.append(entryAt(QDateTime(FirstDay, QTime(9, 0)), 0)));
    const int other = holdLock(dir.path());
    QVERIFY(other >= 0);
    QVERIFY(!journal.append(entryAt(QDateTime(FirstDay, QTime(9, 1)), 1)));
    QVERIFY2(journal.warningText().contains(QStringLiteral("журнал занят другой программой")),
             qPrintable(journal.warningText()));
    QCOMPARE(readLines(dir.filePath(Day0)).size(), 1);
    ::close(other);
    QVERIFY(journal.retry());
    QCOMPARE(readLines(dir.filePath(Day0)).size(), 2);
    QVERIFY(verifyJournal({dir.path()}).breaks.isEmpty());
}

// The request goes out after appendSent returns: a kill at that moment still leaves the entry.
void TestJournalChain::sentEntrySurvivesACrash()
{
    QTemporaryDir dir;
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        Journal journal(dir.path());
        JournalEntry sent = entryAt(QDateTime::currentDateTime(), 1);
        sent.operation = QStringLiteral("активизация ЭКЛЗ");
        const QString id = journal.appendSent(sent);
        const QByteArray said = id.toLatin1() + '\n';
        if (!journal.lastError().isEmpty() || ::write(ready[1], said.constData(), size_t(said.size())) < 0)
            ::_exit(1);
        for (;;)
            ::pause(); // the request would be on the line now
    }
    ::close(ready[1]);
    char buffer[128] = {};
    const ssize_t got = ::read(ready[0], buffer, sizeof buffer - 1); // blocks until the entry is on disk
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(got > 0);
    QVERIFY(WIFSIGNALED(status));

    const QList<JournalEntry> entries = Journal(dir.path()).readDay(QDate::currentDate());
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].stage, JournalEntry::Stage::Sent);
    QCOMPARE(entries[0].operation, QStringLiteral("активизация ЭКЛЗ"));
    QCOMPARE(entries[0].id + u'\n', QString::fromLatin1(buffer, int(got)));
}

QTEST_GUILESS_MAIN(TestJournalChain)
#include "test_journal_chain.moc"
