// The record under hostile and heavy conditions: special files at its paths, an unwritable
// journal, a big day, the «отправлено» entries on the page, the export and the atomic save.
#include "record/file_io.h"
#include "record/journal.h"
#include "record/journal_export.h"
#include "mainwindow/journal_view.h"
#include "mainwindow/protocol.h"
#include "support/xlsx_reader.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The journal keeps one file per date, and the fixtures here aim at this one so that
// dayFilePath(Day) and readDay(Day) meet the same file.
const QDate Day(2025, 3, 5);

// Sequence, link and id stay unset: an entry passed to the journal needs none of them, while
// writeDay, which goes round the journal, has to fill them in itself.
JournalEntry entryAt(const QDateTime &when, const QString &operation = QStringLiteral("чтение состояния"))
{
    JournalEntry entry;
    entry.when = when;
    entry.port = QStringLiteral("/dev/ttyUSB0");
    entry.factoryNumber = QStringLiteral("0012345678");
    entry.operation = operation;
    entry.durationMs = 412;
    return entry;
}

// Local time counted from 09:00, so it depends on the zone set in initTestCase. at(5) is 09:00:05
// and at(53999) is 23:59:59; from 54000 on the result falls on the next date.
QDateTime at(int seconds)
{
    return QDateTime(Day, QTime(9, 0)).addSecs(seconds);
}

// Runs fn on a thread of its own: a call that blocked would fail the test, not hang it.
bool returnsSoon(const std::function<void()> &fn)
{
    // fn runs outside the main thread, so it may touch the journal and files but no widgets.
    // Callers capture their result variables by reference and read them after this returns.
    QThread *thread = QThread::create(fn);
    thread->start();
    const bool done = thread->wait(QDeadlineTimer(10000)); // a guard, far above any normal run
    // Destroying a QThread that is still running aborts the whole program, so a thread that missed
    // the deadline is left as it is and the caller's QVERIFY reports the failure.
    if (done)
        delete thread;
    return done;
}

// Reads the display text of a cell through the model, so no painting is needed. Column 3 holds the
// operation and column 5 the outcome.
QString cell(QTableView *table, int row, int column)
{
    return table->model()->index(row, column).data().toString();
}

// A day of `count` chained entries written at once (no sync per line: a fixture, not the journal).
void writeDay(const QString &path, int count)
{
    // QVERIFY returns from the function it stands in, so a failure here ends writeDay but not its
    // caller; the test is still marked as failed.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The chain is built as the checker expects it: the first entry links to the fixed start
    // digest and has number 1, and each later one links to the digest of the line before it.
    QString previous = chainStartDigest();
    QByteArray block;
    for (int i = 0; i < count; ++i) {
        JournalEntry entry = entryAt(at(i % 86000));
        entry.operation = QStringLiteral("операция %1").arg(i);
        entry.sequence = i + 1;
        entry.previousDigest = previous;
        entry.id = QStringLiteral("fixture-%1").arg(i);
        const QByteArray line = formatJournalLine(entry);
        // The digest covers the line without its newline, which is added after this step. Hashing
        // the line with its newline would break the link of every following entry.
        previous = lineDigest(line);
        block += line + '\n';
    }
    file.write(block);
}
} // namespace

// The slots share no members: each makes its own temporary folder, so they can run singly or in
// any order. What they have in common is process-wide, the time zone set in initTestCase.
class TestJournalRecord : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void folderAsDocumented();
    void specialFiles_data();
    void specialFiles();
    void backlogWrittenInOrder();
    void sentWithoutOutcome();
    void bigDayReadsFromTheEnd();
    void brokenLineIsRed();
    void csvExport();
    void xlsxExport();
    void pageCheckAndProtocolDigest();
    void failedSaveKeepsTheOldFile();
};

void TestJournalRecord::initTestCase()
{
    // POSIX zone strings count westward, so MSK-3 means UTC+3. The expected times in the exports
    // and the +03:00 of the planted line rest on it. tzset makes the C library take up the new
    // value.
    qputenv("TZ", "MSK-3");
    tzset();
}

void TestJournalRecord::folderAsDocumented()
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    // The default folder is derived from the environment. XDG_DATA_HOME takes precedence over
    // ~/.local/share, so it has to be absent for the replaced HOME to decide the result.
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_DATA_HOME");
    QCoreApplication::setApplicationName(QStringLiteral("fininspector"));
    // Both names are set to the same word, yet the expected path has it once: a folder built from
    // organization and application together would repeat it and fail the comparison.
    QCoreApplication::setOrganizationName(QStringLiteral("fininspector"));
    const QString folder = Journal::defaultFolder();
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the later tests with a home folder that is deleted on return.
    qputenv("HOME", oldHome);
    QCOMPARE(folder, home.path() + QStringLiteral("/.local/share/fininspector/journal"));
}

// The kinds fail in different ways: opening a FIFO can block until its other end is opened,
// /dev/zero has no end to read to, a folder cannot be written as a file, and the two links would
// lead a write to a file elsewhere.
void TestJournalRecord::specialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("link to /dev/zero") << "zero";
    QTest::newRow("folder") << "folder";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("link to a file") << "file";
}

void TestJournalRecord::specialFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    // Puts the special file of this row at the given path. It is used twice, for the day file and
    // for the PDF; in the "file" row the second use writes the same three bytes to the target
    // again, after the first check of it is done.
    const auto plant = [&](const QString &path) {
        const QByteArray name = QFile::encodeName(path);
        if (kind == QLatin1String("fifo"))
            return ::mkfifo(name.constData(), 0600) == 0;
        if (kind == QLatin1String("zero"))
            return ::symlink("/dev/zero", name.constData()) == 0;
        if (kind == QLatin1String("folder"))
            return ::mkdir(name.constData(), 0700) == 0;
        if (kind == QLatin1String("dangling"))
            return ::symlink(QFile::encodeName(target).constData(), name.constData()) == 0;
        QFile file(target);
        // The target is closed before the link is made, so its three bytes are on file when
        // targetUntouched looks at the size. The comma expression turns the void close() into a
        // true operand.
        return file.open(QIODevice::WriteOnly) && file.write("old") == 3 && (file.close(), true) &&
               ::symlink(QFile::encodeName(target).constData(), name.constData()) == 0;
    };
    const auto targetUntouched = [&] {
        // A write that followed the link would show here: the existing target would no longer have
        // 3 bytes, or the dangling link's target would have come into being.
        return kind == QLatin1String("file") ? QFileInfo(target).size() == 3 : !QFileInfo::exists(target);
    };

    // The journal's day file.
    Journal journal(dir.filePath(QStringLiteral("journal")));
    // No entry has been written yet, so the folder is made by hand for the special file to be
    // planted in it before the journal first opens that path.
    QVERIFY(QDir().mkpath(journal.folder()));
    const QString dayFile = journal.dayFilePath(Day);
    QVERIFY(plant(dayFile));
    // Both results start as the opposite of what is expected, true and a list of one entry, so the
    // checks below pass only if the calls really set them.
    bool appended = true;
    QList<JournalEntry> read{JournalEntry{}};
    QVERIFY(returnsSoon([&] {
        appended = journal.append(entryAt(at(0)));
        read = journal.readDay(Day);
    }));
    QVERIFY(!appended);
    QVERIFY2(journal.lastError().startsWith(QStringLiteral("Журнал недоступен: ")) &&
                 journal.lastError().contains(dayFile),
             qPrintable(journal.lastError()));
    // The refused entry is not lost: it stays in memory, waiting for a later write.
    QCOMPARE(journal.backlogSize(), 1);
    QVERIFY(read.isEmpty());
    QVERIFY(targetUntouched());

    JournalView view;
    view.setDay(Day);
    view.show();
    view.setJournal(&journal);
    QVERIFY(!view.isLoading());
    auto *state = view.findChild<QLabel *>(QStringLiteral("journalState"));
    if (kind != QLatin1String("dangling")) // a dangling link is a day without a file to read
        QVERIFY2(state->text().startsWith(QStringLiteral("Журнал недоступен: ")), qPrintable(state->text()));
    QCOMPARE(view.findChild<QTableView *>()->model()->rowCount(), 0);

    // The protocol's file.
    const QString pdf = dir.filePath(QStringLiteral("protocol.pdf"));
    QVERIFY(plant(pdf));
    ProtocolInput input;
    input.pcTime = at(0);
    QString error;
    bool saved = true;
    // Saving has its own time limit for the same reason as the journal calls: a FIFO at the target
    // path could hold up an ordinary open for good.
    QVERIFY(returnsSoon([&] { saved = saveProtocolPdf(input, pdf, &error); }));
    QVERIFY(!saved);
    QVERIFY2(error.startsWith(QStringLiteral("Протокол не сохранён: ")) && error.contains(pdf),
             qPrintable(error));
    QVERIFY(targetUntouched());
    // QDir::Hidden is needed because a temporary file whose name starts with a dot would otherwise
    // go unlisted and a leftover would be missed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")),
             QStringList());
}

// Entries that could not be written are kept and go out in the order they were made, ahead of
// later ones. The order matters because each line links to the one before it.
void TestJournalRecord::backlogWrittenInOrder()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("journal"));
    // The unnamed QFile is closed at the end of this statement and leaves an empty regular file. A
    // folder cannot be created at that path, so every append fails until the file is removed.
    QVERIFY(QFile(blocker).open(QIODevice::WriteOnly)); // a file where the folder should be
    Journal journal(blocker);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!journal.append(entryAt(at(i), QStringLiteral("операция %1").arg(i))));
    QCOMPARE(journal.backlogSize(), 3);
    QVERIFY2(journal.warningText().startsWith(journal.lastError()) &&
                 journal.warningText().contains(QStringLiteral("ждут записи: 3")),
             qPrintable(journal.warningText()));
    QVERIFY(!journal.retry());

    QVERIFY(QFile::remove(blocker));
    // One retry empties the whole backlog. The fourth entry is appended after it, so the day must
    // read 0, 1, 2, 3.
    QVERIFY(journal.retry());
    QVERIFY(journal.append(entryAt(at(3), QStringLiteral("операция 3"))));
    QCOMPARE(journal.backlogSize(), 0);
    QVERIFY(journal.warningText().isEmpty());
    QStringList operations;
    for (const JournalEntry &entry : journal.readDay(Day))
        operations << entry.operation;
    QCOMPARE(operations, (QStringList{"операция 0", "операция 1", "операция 2", "операция 3"}));
}

// An irreversible operation leaves two entries, one before the request and one with its outcome.
// The page joins them by id: the words of the first row depend on whether some later entry names
// it in sentId.
void TestJournalRecord::sentWithoutOutcome()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    JournalEntry sent = entryAt(at(0), QStringLiteral("активизация ЭКЛЗ"));
    const QString id = journal.appendSent(sent);
    QVERIFY(!id.isEmpty() && journal.lastError().isEmpty());

    JournalView view;
    view.setDay(Day);
    view.show();
    view.setJournal(&journal);
    auto *table = view.findChild<QTableView *>();
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(cell(table, 0, 5), QStringLiteral("отправлено в ФР, результат неизвестен"));

    JournalEntry outcome = entryAt(at(2), QStringLiteral("активизация ЭКЛЗ"));
    // This is the whole tie between the two entries. It changes row 0 from "результат неизвестен"
    // to plain "отправлено в ФР", while the outcome gets a row of its own.
    outcome.sentId = id;
    QVERIFY(journal.append(outcome));
    view.refresh();
    QCOMPARE(table->model()->rowCount(), 2);
    QCOMPARE(cell(table, 0, 5), QStringLiteral("отправлено в ФР"));
    QCOMPARE(cell(table, 1, 5), QStringLiteral("успешно"));
    QCOMPARE(journal.digestOf(outcome.id), outcome.digest);
    // The tie must also survive being written to the file and parsed back, since the page is
    // filled from the file.
    QCOMPARE(journal.readDay(Day).last().sentId, id);
}

void TestJournalRecord::bigDayReadsFromTheEnd()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    // Sized for three reads: the newest EntriesAtOnce entries, as many again before them, and a
    // last short read of 100 that reaches the start of the day.
    const int count = 2 * JournalView::EntriesAtOnce + 100;
    writeDay(journal.dayFilePath(Day), count);

    JournalView view;
    view.setDay(Day);
    view.setJournal(&journal);
    QCOMPARE(view.findChild<QTableView *>()->model()->rowCount(), 0); // nothing read while hidden
    view.show();
    auto *table = view.findChild<QTableView *>();
    auto *earlier = view.findChild<QPushButton *>(QStringLiteral("journalEarlier"));
    // The read of a big day ends some time after show() returns, so the row count is polled while
    // the event loop runs.
    QTRY_COMPARE(table->model()->rowCount(), JournalView::EntriesAtOnce);
    // The first read takes the end of the file: its bottom row is the day's last entry, numbered
    // count - 1 because the fixture counts from 0.
    QCOMPARE(cell(table, JournalView::EntriesAtOnce - 1, 3), QStringLiteral("операция %1").arg(count - 1));
    QVERIFY(!earlier->isHidden());

    earlier->click();
    QTRY_COMPARE(table->model()->rowCount(), 2 * JournalView::EntriesAtOnce);
    view.showEarlier();
    QTRY_COMPARE(table->model()->rowCount(), count);
    QCOMPARE(cell(table, 0, 3), QStringLiteral("операция 0"));
    // With the first entry on the page there is nothing earlier to ask for, so the button goes
    // away.
    QVERIFY(earlier->isHidden());
    // No break is seen where the reads met.
    for (int row = 0; row < count; ++row)
        QVERIFY2(!table->model()->index(row, 0).data(Qt::ForegroundRole).isValid(),
                 qPrintable(QString::number(row)));

    // An append adds its row.
    QVERIFY(journal.append(entryAt(at(50000), QStringLiteral("последняя"))));
    view.refresh();
    QCOMPARE(table->model()->rowCount(), count + 1);
    QCOMPARE(cell(table, count, 3), QStringLiteral("последняя"));
    // A foreground colour marks a broken entry. Its absence shows that the journal linked the new
    // entry to the last line of a file it had not written itself.
    QVERIFY(!table->model()->index(count, 0).data(Qt::ForegroundRole).isValid());
}

void TestJournalRecord::brokenLineIsRed()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    for (int i = 0; i < 5; ++i)
        QVERIFY(journal.append(entryAt(at(i))));
    QFile file(journal.dayFilePath(Day));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray content = file.readAll();
    const qsizetype third = content.indexOf('\n', content.indexOf('\n') + 1) + 1;
    content.replace(content.indexOf("\"durationMs\":412", third), 16, "\"durationMs\":999");
    file.resize(0);
    // readAll left the position at the old end, and resize does not move it back. Writing from
    // there would put a run of zero bytes before the content.
    file.seek(0);
    file.write(content);
    file.close();

    JournalView view;
    view.setDay(Day);
    view.show();
    view.setJournal(&journal);
    auto *table = view.findChild<QTableView *>();
    QCOMPARE(table->model()->rowCount(), 5);
    // The mismatch is discovered through the link in the fourth line, but the colour belongs to
    // the line that was edited, not to the one that holds the link.
    for (int row = 0; row < 5; ++row)
        QCOMPARE(table->model()->index(row, 0).data(Qt::ForegroundRole).isValid(), row == 2);
    table->selectRow(2);
    QVERIFY(view.findChild<QPlainTextEdit *>()->toPlainText().startsWith(
        QStringLiteral("Целостность: запись изменена")));
    QVERIFY(view.findChild<QLabel *>(QStringLiteral("journalState"))
                ->text()
                .contains(QStringLiteral("--verify-journal")));
}

void TestJournalRecord::csvExport()
{
    QTemporaryDir dir;
    Journal journal(dir.filePath(QStringLiteral("journal")));
    JournalEntry hostile = entryAt(at(0), QStringLiteral("=HYPERLINK(\"x\")"));
    hostile.parameters = {{QStringLiteral("с"), QStringLiteral("a;b\nc\u202e")}};
    hostile.port = QStringLiteral("-1+2");
    hostile.factoryNumber = QStringLiteral("x,=1+2,y");
    QVERIFY(journal.append(hostile));
    QVERIFY(!journal.appendSent(entryAt(at(5), QStringLiteral("активизация ЭКЛЗ"))).isEmpty());
    // Two days later, outside the exported range of Day to Day + 1, so this entry must not appear
    // in the file.
    QVERIFY(journal.append(entryAt(QDateTime(Day.addDays(2), QTime(10, 0)), QStringLiteral("позже"))));
    // A line put in by hand: no number, no link.
    const QByteArray planted =
        R"({"when":"2025-03-05T09:00:09.000+03:00","operation":"вставка","outcome":"success"})";
    QFile day(journal.dayFilePath(Day));
    QVERIFY(day.open(QIODevice::Append));
    day.write(planted + '\n');
    day.close();
    const QList<JournalEntry> written = journal.readDay(Day);
    QCOMPARE(written.size(), 3);

    const QString path = dir.filePath(QStringLiteral("out.csv"));
    QString error;
    QVERIFY2(exportJournalCsv(journal, Day, Day.addDays(1), path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // Rows end in CRLF, and a newline inside a value has been turned into text, so splitting on
    // CRLF cannot cut a row in two.
    const QStringList lines =
        QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Row 2 has an empty duration because a sent entry has no outcome yet, whereas the planted
    // line, which lacks the field too, shows 0. The planted line also has an empty number, and its
    // last column says why the chain does not cover it.
    QCOMPARE(
        lines,
        (QStringList{
            "№ записи;Время;Порт;Заводской №;Операция;Параметры;Результат;\"Длительность, мс\";SHA-256 "
            "записи;Целостность",
            "1;05.03.2025 09:00:00;\"'-1+2\";\"x,=1+2,y\";\"'=HYPERLINK(\"\"x\"\")\";\"с: a;b\\nc\\u202e\";"
            "успешно;412;" +
                written[0].digest + ";цела",
            "2;05.03.2025 09:00:05;/dev/ttyUSB0;0012345678;активизация ЭКЛЗ;;"
            "\"отправлено в ФР, результат неизвестен\";;" +
                written[1].digest + ";цела",
            ";05.03.2025 09:00:09;;;вставка;;успешно;0;" + written[2].digest +
                ";запись не защищена цепочкой (нет номера или ссылки на предыдущую запись)",
        }));
    // A range whose end comes before its start is refused rather than exported as an empty table.
    QVERIFY(!exportJournalCsv(journal, Day.addDays(1), Day, path, &error));
}

// The spreadsheet keeps its cells: the factory number as text with its zeros, the time a
// date-time, the number and the duration numbers, the digest text; one sheet.
void TestJournalRecord::xlsxExport()
{
    QTemporaryDir dir;
    Journal journal(dir.filePath(QStringLiteral("journal")));
    JournalEntry first = entryAt(at(0));
    // Digits with leading zeros, as in the ИНН below: stored as a number, 0012004567 would come
    // back as 12004567.
    first.factoryNumber = QStringLiteral("0012004567");
    first.parameters = {{QStringLiteral("ИНН"), QStringLiteral("007712345678")}};
    QVERIFY(journal.append(first));
    QVERIFY(!journal.appendSent(entryAt(at(5), QStringLiteral("активизация ЭКЛЗ"))).isEmpty());
    const QList<JournalEntry> written = journal.readDay(Day);
    QCOMPARE(written.size(), 2);

    const QString path = dir.filePath(QStringLiteral("out.xlsx"));
    QString error;
    QVERIFY2(exportJournal(journal, Day, Day, path, &error), qPrintable(error));
    const XlsxRead read = readXlsx(path);
    if (read.readerMissing)
        QSKIP("python3-openpyxl is not installed (scripts/bootstrap installs it): the .xlsx cannot be read "
              "back");
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.sheets, QStringList{QStringLiteral("Журнал")});
    QCOMPARE(read.rows.size(), 3);
    QCOMPARE(read.rows[0].first(), QStringLiteral("str:№ записи"));
    // The reader puts the cell's type before its value, so a number stored as text, or the
    // reverse, fails here even if it looks the same on screen. A cell without a value comes back
    // as an empty string with no type.
    QCOMPARE(read.rows[1], (QStringList{"int:1", "datetime:05.03.2025 09:00:00", "str:/dev/ttyUSB0",
                                        "str:0012004567", "str:чтение состояния", "str:ИНН: 007712345678",
                                        "str:успешно", "int:412", "str:" + written[0].digest, "str:цела"}));
    QCOMPARE(read.rows[2],
             (QStringList{"int:2", "datetime:05.03.2025 09:00:05", "str:/dev/ttyUSB0", "str:0012345678",
                          "str:активизация ЭКЛЗ", "", "str:отправлено в ФР, результат неизвестен", "",
                          "str:" + written[1].digest, "str:цела"}));
}

// The page says what its check proves, and answers a digest copied from a paper protocol (spaces
// and line breaks in it) as the command's --expect does.
void TestJournalRecord::pageCheckAndProtocolDigest()
{
    QTemporaryDir dir;
    Journal journal(dir.filePath(QStringLiteral("journal")));
    for (int i = 0; i < 3; ++i)
        QVERIFY(journal.append(entryAt(at(i))));
    const QString second = journal.readDay(Day)[1].digest;

    JournalView view;
    view.setDay(Day);
    view.show();
    view.setJournal(&journal);
    QVERIFY2(
        view.findChild<QLabel *>(QStringLiteral("journalState"))
            ->text()
            .startsWith(QStringLiteral("Цепочка записей цела от первой записи журнала до последней (№ 3)")),
        qPrintable(view.findChild<QLabel *>(QStringLiteral("journalState"))->text()));
    QVERIFY(view.findChild<QPushButton *>(QStringLiteral("journalByDigest")));
    auto *answer = view.findChild<QLabel *>(QStringLiteral("journalDigestAnswer"));

    // The spy is attached before the first request so that no answer is missed. Each wait() below
    // then waits for a new signal, one per request.
    QSignalSpy checked(&view, &JournalView::digestChecked);
    // The 64 digits are split in half by blanks and a line break, and the second half is in
    // capitals; the page has to undo both before comparing. Entry 2 of 3 is found, so one entry
    // follows it.
    view.checkAgainstDigest(second.left(32) + QStringLiteral(" \n ") + second.mid(32).toUpper());
    QVERIFY(checked.wait());
    QVERIFY2(answer->isVisible() &&
                 answer->text().startsWith(QStringLiteral("Запись из протокола в журнале, журнал цел.\n")) &&
                 answer->text().contains(QStringLiteral("в цепочке: № 2, ")) &&
                 answer->text().contains(
                     QStringLiteral("за ней записей: 1. От первой записи журнала до неё цепочка цела.")),
             qPrintable(answer->text()));
    // Well formed but in no entry, so it is searched for in the journal and gets the "not found"
    // answer, unlike the short input below.
    view.checkAgainstDigest(QString(64, u'a'));
    QVERIFY(checked.wait());
    QVERIFY2(answer->text().startsWith(QStringLiteral("Записи из протокола в журнале нет.")),
             qPrintable(answer->text()));
    // 40 of the 64 digits are turned down on length alone. The answer is there as soon as the call
    // returns, so no signal is awaited.
    view.checkAgainstDigest(second.left(40)); // a line of the protocol missed
    QVERIFY2(answer->text().contains(QStringLiteral("введено знаков: 40")), qPrintable(answer->text()));
}

void TestJournalRecord::failedSaveKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("protocol.pdf"));
    ProtocolInput input;
    input.pcTime = at(0);
    QString error;
    QVERIFY2(saveProtocolPdf(input, path, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();

    // A write that fails halfway (a full disk) leaves the earlier file as it was, and no temporary.
    QVERIFY(!replaceFileAtomically(
        path,
        [](const QString &temp, QString *why) {
            // The callback gets the temporary path, not the target, and reports failure after
            // writing part of the content. Its message must reach the caller's error unchanged.
            QFile half(temp);
            half.open(QIODevice::WriteOnly);
            half.write("%PDF-1.4 half");
            *why = QStringLiteral("нет места на диске");
            return false;
        },
        &error));
    QCOMPARE(error, QStringLiteral("нет места на диске"));
    // Opened again by name, so it reads whatever file now stands at the path, even if the old one
    // had been replaced.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), first);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("protocol.pdf")});

    // A save over it replaces it whole.
    input.inspectorName = QStringLiteral("Иванова А. Б.");
    QVERIFY2(saveProtocolPdf(input, path, &error), qPrintable(error));
    QVERIFY(QFileInfo(path).size() > 0);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("protocol.pdf")});
}

// Widgets are shown here, so a full QApplication is needed; a main without a GUI would not do.
QTEST_MAIN(TestJournalRecord)
#include "test_journal_record.moc"
