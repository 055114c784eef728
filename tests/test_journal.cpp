/*
 * Exercises the journal from disk to screen: entries are appended to a real temporary folder, the
 * resulting day files are inspected as raw bytes, JSON and permission bits, and then read back
 * through the same object. Table-driven rows feed the round trip, the damaged-file test and the
 * duration wording; the last test puts a widget over a journal and reads its table cells. The time
 * zone is shared state: it is fixed before the other tests run, because expected file names,
 * offsets and clock times are written out as literals. Apart from that, a test that touches the
 * disk builds its own folder and shares nothing with the rest.
 */
#include "record/journal.h"
#include "mainwindow/journal_view.h"

#include <QDateEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <sys/stat.h>

namespace
{
// Builds the common entry that tests then adjust. The outcome is left at its default, and the rows
// expecting "успешно" and the key "success" rely on that default being Success.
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

// A fixed local time with non-zero milliseconds, so a format that dropped them would fail the
// round trip. The round trip's literals for the file name and the "when" value repeat this moment,
// so they must change together with it.
QDateTime morningAt()
{
    return QDateTime(QDate(2025, 3, 5), QTime(9, 15, 30, 250));
}

// Returns the raw lines without parsing. Splitting "a\n" gives "a" and an empty piece, so empty
// pieces are removed and the count equals the number of written lines. A file that can't be opened
// gives an empty list, which a size check then catches.
QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// Returns the permission bits, including setuid, setgid and sticky, with the file type masked off,
// so the result compares directly with an octal literal such as 0600. A failed stat gives -1,
// which no masked mode can equal. stat follows links, so for a link this is the mode of its
// target.
int modeOf(const QString &path)
{
    struct stat st {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

// QTest keeps column values in variants, so the entry type must be known to the meta-type system
// before addColumn and QFETCH can use it. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(JournalEntry)

class TestJournal : public QObject
{
    Q_OBJECT
  private slots:
    // QtTest finds the tests through these private slots. It runs initTestCase before the others,
    // and a slot whose name ends in _data fills the rows for the slot without that suffix.
    void initTestCase();
    void entryRoundTrip_data();
    void entryRoundTrip();
    void entriesGoToTheirDay();
    void damagedLinesAreSkipped_data();
    void damagedLinesAreSkipped();
    void privateFilesAndNoSymlinks();
    void unwritableFolderIsReported();
    void durationWords_data();
    void durationWords();
    void viewShowsTheChosenDay();
};

// In a POSIX TZ string the sign is reversed: "MSK-3" means local time is UTC plus three, which is
// where the "+03:00" expected later comes from.
void TestJournal::initTestCase()
{
    // The inspector's clock three hours ahead of UTC, with no tz database needed.
    qputenv("TZ", "MSK-3");
    // Makes the C library take up the changed variable; a zone it had already loaded could
    // otherwise stay in force.
    tzset();
}

// The rows cover the outcomes with their wording and stored key. They all use morningAt(), because
// the test body looks for that one date and time.
void TestJournal::entryRoundTrip_data()
{
    QTest::addColumn<JournalEntry>("entry");
    QTest::addColumn<QString>("outcomeWords");
    QTest::addColumn<QString>("outcomeKey");

    JournalEntry report = entryAt(morningAt(), QStringLiteral("фискальный отчёт"));
    report.parameters = {{QStringLiteral("вид"), QStringLiteral("полный по датам")},
                         {QStringLiteral("с"), QStringLiteral("01.01.2025")},
                         {QStringLiteral("по"), QStringLiteral("05.03.2025")}};
    QTest::newRow("success with parameters")
        << report << QStringLiteral("успешно") << QStringLiteral("success");

    JournalEntry refused = entryAt(morningAt(), QStringLiteral("подача пароля фининспектора"));
    refused.outcome = Outcome::Refused;
    // 145 is 9 * 16 + 1, hence the 0x91 expected in the text beside the decimal value.
    refused.code = 145;
    refused.detail = QStringLiteral("неверный пароль фининспектора");
    QTest::newRow("refused with the code's meaning")
        << refused << QStringLiteral("отказ ФР, код 145 (0x91): неверный пароль фининспектора")
        << QStringLiteral("refused");

    JournalEntry small = refused;
    // 0x0A is decimal 10 and checks that the hex form is padded to two upper-case digits. With the
    // detail cleared, the colon that would introduce it must vanish too.
    small.code = 0x0A;
    small.detail.clear();
    QTest::newRow("refused, one-digit hex, no meaning")
        << small << QStringLiteral("отказ ФР, код 10 (0x0A)") << QStringLiteral("refused");

    JournalEntry port = entryAt(morningAt(), QStringLiteral("вход"));
    port.outcome = Outcome::PortFailure;
    port.detail = QStringLiteral("порт COM3 занят другой программой");
    QTest::newRow("port failure with its cause")
        << port << QStringLiteral("порт не открыт: порт COM3 занят другой программой")
        << QStringLiteral("portFailure");

    JournalEntry silent = entryAt(morningAt());
    silent.outcome = Outcome::NoAnswer;
    QTest::newRow("no answer") << silent << QStringLiteral("ФР не отвечает") << QStringLiteral("noAnswer");

    JournalEntry cut = entryAt(morningAt());
    cut.outcome = Outcome::ShortAnswer;
    QTest::newRow("short answer") << cut << QStringLiteral("неполный ответ ФР")
                                  << QStringLiteral("shortAnswer");

    JournalEntry cancelled = entryAt(morningAt(), QStringLiteral("закрытие архива ЭКЛЗ"));
    cancelled.outcome = Outcome::Cancelled;
    QTest::newRow("cancelled") << cancelled << QStringLiteral("отменено пользователем")
                               << QStringLiteral("cancelled");

    // What a visit found is data of its entries: a protocol is rebuilt from them alone.
    JournalEntry found = entryAt(morningAt(), QStringLiteral("диагностика"));
    found.kind = OperationKind::DayTotals;
    found.visit = QStringLiteral("20250305091530250-4242-1");
    found.letIn = true;
    found.lockFlags = 0x0020;
    found.clock = ClockFound{5, 3, 25, 9, 7, morningAt()};
    // These numbers must come back exactly as stored. Passing them through a date type on the way
    // would lose or alter them.
    found.clockBefore = ClockFound{31, 15, 27, 25, 61, morningAt()}; // values that make no date
    found.state = {{QStringLiteral("Заводской номер"), QStringLiteral("0012345678")}};
    found.closingsSummary = {{QStringLiteral("Гашений в ФП"), QStringLiteral("36")}};
    // The two closings differ in number of marks, in whether the second date is present and in one
    // of the flags, so a field dropped or swapped between them breaks the equality check. The
    // impossible date "31.15.2127" is text and must survive unchanged.
    found.closings = {{6, QStringLiteral("14.10.2024"), {ClosingMark::DateBack}, QStringLiteral("16.10.2024"), 0,
                       false, false},
                      {37, QStringLiteral("31.15.2127"), {ClosingMark::BadChecksum, ClosingMark::NoSuchDate}, {},
                       0, true, false}};
    QTest::newRow("findings as data") << found << QStringLiteral("успешно") << QStringLiteral("success");
}

// Checks one entry in four forms: the JSON on disk, the quick line head, the entry read back and
// its outcome in words. A fault made equally in writing and reading would cancel out in a plain
// round trip; the literal JSON values expose it.
void TestJournal::entryRoundTrip()
{
    QFETCH(JournalEntry, entry);
    QFETCH(QString, outcomeWords);
    QFETCH(QString, outcomeKey);
    QTemporaryDir dir;
    Journal journal(dir.filePath(QStringLiteral("journal")));

    QVERIFY2(journal.append(entry), qPrintable(journal.lastError()));
    QVERIFY(journal.lastError().isEmpty());

    const QList<QByteArray> lines = fileLines(journal.folder() + QStringLiteral("/2025-03-05.jsonl"));
    QCOMPARE(lines.size(), 1);
    const QJsonObject object = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(object.value("outcome").toString(), outcomeKey);
    QCOMPARE(object.value("operation").toString(), entry.operation);
    // The local time with its offset, so the instant is known wherever the file is read.
    QCOMPARE(object.value("when").toString(), QStringLiteral("2025-03-05T09:15:30.250+03:00"));

    // The head that sorts a journal into visits, read without a parse.
    const std::optional<JournalLineHead> head = peekJournalLine(lines[0]);
    QVERIFY(head);
    // The folder is new for each row, so the first entry carries sequence number 1.
    QCOMPARE(head->sequence, 1);
    // Most rows leave the visit empty; the head must still be found and give an empty string for
    // it.
    QCOMPARE(QString::fromUtf8(head->visit.toByteArray()), entry.visit);
    QCOMPARE(head->kind, entry.kind);
    QCOMPARE(QString::fromUtf8(head->factoryNumber.toByteArray()), entry.factoryNumber);
    QCOMPARE(head->success, entry.outcome == Outcome::Success);

    const QList<JournalEntry> read = journal.readDay(QDate(2025, 3, 5));
    QCOMPARE(read.size(), 1);
    QVERIFY(read[0] == entry);
    // QDateTime equality compares instants, so the local wall-clock time is compared separately.
    QCOMPARE(read[0].when.toLocalTime().time(), entry.when.time());
    QCOMPARE(outcomeText(read[0]), outcomeWords);
}

void TestJournal::entriesGoToTheirDay()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    // Starts 100 ms before midnight. Adding 200 ms gives 00:00:00.100 on 6 March and adding 300 ms
    // gives 00:00:00.200, so one entry belongs to the 5th and two to the 6th, in the order
    // appended. A day without a file reads as empty.
    const QDateTime beforeMidnight(QDate(2025, 3, 5), QTime(23, 59, 59, 900));
    QVERIFY(journal.append(entryAt(beforeMidnight, QStringLiteral("первая"))));
    QVERIFY(journal.append(entryAt(beforeMidnight.addMSecs(200), QStringLiteral("вторая"))));
    QVERIFY(journal.append(entryAt(beforeMidnight.addMSecs(300), QStringLiteral("третья"))));

    QCOMPARE(journal.days(), (QList<QDate>{QDate(2025, 3, 5), QDate(2025, 3, 6)}));
    QCOMPARE(journal.readDay(QDate(2025, 3, 5)).size(), 1);
    const QList<JournalEntry> next = journal.readDay(QDate(2025, 3, 6));
    QCOMPARE(next.size(), 2);
    QCOMPARE(next[0].operation, QStringLiteral("вторая"));
    QCOMPARE(next[1].operation, QStringLiteral("третья"));
    QVERIFY(journal.readDay(QDate(2025, 3, 7)).isEmpty());
}

void TestJournal::damagedLinesAreSkipped_data()
{
    // Rows with atEnd false must end in a newline, since they are inserted before a good entry and
    // would otherwise merge with it. The rows with atEnd true leave it out on purpose.
    QTest::addColumn<QByteArray>("damage");
    QTest::addColumn<bool>("atEnd"); // else between the first and the second entry

    QTest::newRow("garbage in the middle") << QByteArray("\x01\xff garbage {{\n") << false;
    QTest::newRow("JSON that is no entry") << QByteArray("{\"x\":1}\n[1,2]\n") << false;
    // Valid JSON with a time and an operation still doesn't count as an entry when the outcome is
    // absent.
    QTest::newRow("entry without its outcome")
        << QByteArray("{\"when\":\"2025-03-05T10:00:00+03:00\",\"operation\":\"вход\"}\n") << false;
    // A crash while writing: the last line stops mid-object, without its newline.
    QTest::newRow("torn last line") << QByteArray("{\"when\":\"2025-03-05T11:00:00.000+03:00\",\"port")
                                    << true;
    // The explicit length is needed because the const char * constructor would stop at the first
    // NUL: 21 characters of text plus 3 NULs make 24.
    QTest::newRow("torn line before a NUL run") << QByteArray("{\"when\":\"2025-03-05T1\0\0\0", 24) << true;
}

// Writes two good entries, damages the file behind the journal's back, then appends a third
// through the same object. All three must read back in order, with nothing added for the damage.
void TestJournal::damagedLinesAreSkipped()
{
    QFETCH(QByteArray, damage);
    QFETCH(bool, atEnd);
    QTemporaryDir dir;
    Journal journal(dir.path());
    QVERIFY(journal.append(entryAt(morningAt(), QStringLiteral("первая"))));
    QVERIFY(journal.append(entryAt(morningAt().addSecs(60), QStringLiteral("вторая"))));

    const QString path = journal.dayFilePath(morningAt().date());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    file.close();
    if (atEnd)
        content += damage;
    else
        content.insert(content.indexOf('\n') + 1, damage);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();

    // The next entry after the damage still reads: a torn line does not swallow it.
    QVERIFY(journal.append(entryAt(morningAt().addSecs(120), QStringLiteral("третья"))));
    QStringList operations;
    for (const JournalEntry &entry : journal.readDay(morningAt().date()))
        operations << entry.operation;
    QCOMPARE(operations,
             (QStringList{QStringLiteral("первая"), QStringLiteral("вторая"), QStringLiteral("третья")}));
}

void TestJournal::privateFilesAndNoSymlinks()
{
    QTemporaryDir dir;
    // Neither "new" nor "journal" exists yet, so append has to create both levels.
    Journal journal(dir.filePath(QStringLiteral("new/journal")));
    QVERIFY(journal.append(entryAt(morningAt())));
    QCOMPARE(modeOf(journal.folder()), 0700);
    QCOMPARE(modeOf(journal.dayFilePath(morningAt().date())), 0600);

    // A link planted in place of the day's file is not written through.
    const QString target = dir.filePath(QStringLiteral("target"));
    // Creates an empty target, closed again when the temporary is destroyed. Its size must still
    // be 0 after the refused append.
    QFile(target).open(QIODevice::WriteOnly);
    const QDate nextDay = morningAt().date().addDays(1);
    QVERIFY(QFile::link(target, journal.dayFilePath(nextDay)));
    QVERIFY(!journal.append(entryAt(morningAt().addDays(1))));
    QVERIFY(journal.lastError().startsWith(QStringLiteral("Журнал недоступен: ")));
    QCOMPARE(QFileInfo(target).size(), 0);
}

void TestJournal::unwritableFolderIsReported()
{
    QTemporaryDir dir;
    // A path through a regular file: no folder can be made there, even by root.
    QFile(dir.filePath(QStringLiteral("afile"))).open(QIODevice::WriteOnly);
    Journal journal(dir.filePath(QStringLiteral("afile/journal")));

    QVERIFY(!journal.append(entryAt(morningAt())));
    QCOMPARE(journal.lastError(), QStringLiteral("Журнал недоступен: путь к папке ") +
                                      dir.filePath(QStringLiteral("afile/journal")) +
                                      QStringLiteral(" проходит через файл, а не папку"));
    // Reading from an unusable folder gives empty results, so callers learn of the trouble from
    // append and lastError.
    QVERIFY(journal.readDay(morningAt().date()).isEmpty());
    QVERIFY(journal.days().isEmpty());
}

void TestJournal::durationWords_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("words");
    QTest::newRow("0") << qint64(0) << QStringLiteral("0 мс");
    QTest::newRow("999") << qint64(999) << QStringLiteral("999 мс");
    QTest::newRow("1000") << qint64(1000) << QStringLiteral("1,0 с");
    // Tenths are cut off, not rounded: 2450 ms gives 2,4 where rounding could give 2,5. For the
    // same reason 59999 ms stays 59,9 and never shows as 60,0 seconds.
    QTest::newRow("2450") << qint64(2450) << QStringLiteral("2,4 с");
    QTest::newRow("59999") << qint64(59999) << QStringLiteral("59,9 с");
    QTest::newRow("60000") << qint64(60000) << QStringLiteral("1 мин 00 с");
    // 125 seconds are 2 * 60 + 5; from one minute up the seconds take two digits and the tenths
    // disappear.
    QTest::newRow("125000") << qint64(125000) << QStringLiteral("2 мин 05 с");
}

void TestJournal::durationWords()
{
    QFETCH(qint64, ms);
    QFETCH(QString, words);
    QCOMPARE(durationText(ms), words);
}

void TestJournal::viewShowsTheChosenDay()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    JournalEntry refused = entryAt(morningAt().addSecs(30), QStringLiteral("подача пароля фининспектора"));
    refused.outcome = Outcome::Refused;
    refused.code = 145;
    refused.detail = QStringLiteral("неверный пароль фининспектора");
    QVERIFY(journal.append(entryAt(morningAt())));
    QVERIFY(journal.append(refused));

    // Declared after the journal it is given a pointer to, so it is destroyed first.
    JournalView view;
    view.setDay(morningAt().date());
    view.setJournal(&journal);
    view.show();
    auto *table = view.findChild<QTableView *>(QStringLiteral("journalTable"));
    auto *empty = view.findChild<QLabel *>(QStringLiteral("journalEmpty"));
    QVERIFY(table && empty);
    QVERIFY(!table->accessibleName().isEmpty());
    const auto cell = [table](int row, int column) {
        return table->model()->index(row, column).data().toString();
    };
    QCOMPARE(table->model()->rowCount(), 2);
    // 09:15:30.250 plus 30 seconds is 09:16:00.250; the column shows whole seconds.
    QCOMPARE(cell(1, 0), QStringLiteral("09:16:00")); // newest last
    QCOMPARE(cell(1, 3), QStringLiteral("подача пароля фининспектора"));
    QCOMPARE(cell(1, 5), QStringLiteral("отказ ФР, код 145 (0x91): неверный пароль фининспектора"));
    QCOMPARE(cell(0, 6), QStringLiteral("412 мс"));
    QVERIFY(!table->model()->index(1, 5).data(Qt::ToolTipRole).isValid()); // the details pane says it all
    // isHidden reports the label's own state, so the result doesn't depend on whether the window
    // has been exposed on screen.
    QVERIFY(empty->isHidden());

    // The selected entry in full below the table.
    table->selectRow(1);
    const QString details = view.findChild<QPlainTextEdit *>(QStringLiteral("journalDetails"))->toPlainText();
    QVERIFY2(details.contains(
                 QStringLiteral("Результат: отказ ФР, код 145 (0x91): неверный пароль фининспектора")),
             qPrintable(details));

    // Changes the date through the edit widget, as a user would, and not through setDay; the table
    // must follow and the empty-day label must appear.
    view.findChild<QDateEdit *>(QStringLiteral("journalDay"))->setDate(morningAt().date().addDays(-1));
    QCOMPARE(table->model()->rowCount(), 0);
    QVERIFY(!empty->isHidden());

    view.setDay(morningAt().date());
    QVERIFY(journal.append(entryAt(morningAt().addSecs(90), QStringLiteral("фискальный отчёт"))));
    // The new entry was appended directly to the journal, so the view is asked to read the day
    // again before the third row is expected.
    view.refresh();
    QCOMPARE(table->model()->rowCount(), 3);
    QCOMPARE(cell(2, 3), QStringLiteral("фискальный отчёт"));
}

// With the widgets module in use this macro creates a QApplication, which the view test needs. The
// moc output is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestJournal)
#include "test_journal.moc"
