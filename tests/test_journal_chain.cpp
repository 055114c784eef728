// The journal's chain of digests: what --verify-journal finds, and an «отправлено» entry that
// outlives a crash.
#include "record/journal.h"
#include "record/journal_chain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const QDate FirstDay(2025, 3, 5);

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
} // namespace

class TestJournalChain : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void breaksAreNamed_data();
    void breaksAreNamed();
    void commandSaysWhole();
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

void TestJournalChain::breaksAreNamed_data()
{
    QTest::addColumn<int>("day");  // 0 or 1
    QTest::addColumn<int>("line"); // from 1
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("breakLine");
    QTest::addColumn<QString>("words");

    QTest::newRow("untouched") << 0 << 0 << QString() << 0 << QString();
    QTest::newRow("edited") << 0 << 20 << "edit" << 20 << "запись изменена";
    QTest::newRow("edited, the day's last") << 0 << 50 << "edit" << 50 << "запись изменена";
    QTest::newRow("removed") << 1 << 10 << "remove" << 10 << "перед этой записью удалены записи (1)";
    QTest::newRow("removed, the day's first")
        << 1 << 1 << "remove" << 1 << "перед этой записью удалены записи (1)";
    QTest::newRow("inserted") << 0 << 30 << "insert" << 31 << "запись вставлена";
    QTest::newRow("truncated") << 1 << 25 << "truncate" << 25 << "запись оборвана или повреждена";
    QTest::newRow("torn at the end") << 1 << 50 << "tear" << 50 << "запись оборвана или повреждена";
}

void TestJournalChain::breaksAreNamed()
{
    QFETCH(int, day);
    QFETCH(int, line);
    QFETCH(QString, damage);
    QFETCH(int, breakLine);
    QFETCH(QString, words);

    QTemporaryDir dir;
    const QStringList names{QStringLiteral("2025-03-05.jsonl"), QStringLiteral("2025-03-06.jsonl")};
    for (const QString &name : names)
        QVERIFY(QFile::copy(m_pristine + u'/' + name, dir.filePath(name)));
    const QString damaged = dir.filePath(names[day]);
    QList<QByteArray> lines = readLines(damaged);
    QCOMPARE(lines.size(), 50);
    bool lastNewline = true;
    if (damage == QLatin1String("edit"))
        lines[line - 1].replace("\"durationMs\":", "\"durationMs\":1");
    else if (damage == QLatin1String("remove"))
        lines.removeAt(line - 1);
    else if (damage == QLatin1String("insert"))
        lines.insert(line, lines[4]); // a genuine line, where it was not written
    else if (damage == QLatin1String("truncate"))
        lines[line - 1].truncate(lines[line - 1].size() / 2);
    else if (damage == QLatin1String("tear")) {
        lines[line - 1].chop(10);
        lastNewline = false;
    }
    writeLines(damaged, lines, lastNewline);

    const JournalCheck check = verifyJournal({dir.path()});
    QStringList got;
    for (const JournalBreak &b : check.breaks)
        got << QStringLiteral("%1:%2: %3").arg(QFileInfo(b.file).fileName()).arg(b.line).arg(breakText(b));
    const QStringList expected =
        words.isEmpty() ? QStringList{}
                        : QStringList{QStringLiteral("%1:%2: %3").arg(names[day]).arg(breakLine).arg(words)};
    QCOMPARE(got, expected);

    // The other day verifies on its own.
    QVERIFY(verifyJournal({dir.filePath(names[1 - day])}).breaks.isEmpty());
}

void TestJournalChain::commandSaysWhole()
{
    QString text;
    QTextStream out(&text);
    QCOMPARE(runVerifyJournal({m_pristine}, out), 0);
    QVERIFY2(text.contains(QStringLiteral("Записей: 100.")) && text.contains(QStringLiteral("Журнал цел.")),
             qPrintable(text));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("2025-03-05.jsonl"));
    QVERIFY(QFile::copy(m_pristine + QStringLiteral("/2025-03-05.jsonl"), file));
    QList<QByteArray> lines = readLines(file);
    lines[6].replace("чтение", "чтениe"); // one letter swapped for a look-alike
    writeLines(file, lines);
    text.clear();
    QCOMPARE(runVerifyJournal({file}, out), 1);
    QVERIFY2(text.contains(file + QStringLiteral(":7: запись изменена")), qPrintable(text));

    text.clear();
    QCOMPARE(runVerifyJournal({dir.filePath(QStringLiteral("none.jsonl"))}, out), 1);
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
