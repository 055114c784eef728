#include "link/frame_crc.h"
#include "link/request_frame.h"
#include "mainwindow/closings_table.h"
#include "support/console_fixture.h"
#include "support/emulator_peer.h"
#include "support/login_fixture.h"
#include "support/xlsx_reader.h"

#include <QClipboard>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>
#include <algorithm>

// What an inspector checks: the closings of the fiscal memory with their anomalies, the lock and
// the clock in plain sight, and a busy register said as busy.

namespace
{
QByteArray DayTotalRecord(const QDate &date)
{
    const auto word = static_cast<std::uint16_t>(date.day() | date.month() << 5 | (date.year() - 2000) << 9);
    return withCrc(QByteArray(3, '\0') + char(word & 0xFF) + char(word >> 8) + QByteArray(25, '\0'));
}

// A date as the register may hold it, also one the calendar has not: «31.02.25».
QByteArray DayTotalRecord(const QString &ddmmyy)
{
    const QStringList parts = ddmmyy.split(u'.');
    const auto word =
        static_cast<std::uint16_t>(parts[0].toInt() | parts[1].toInt() << 5 | parts[2].toInt() << 9);
    return withCrc(QByteArray(3, '\0') + char(word & 0xFF) + char(word >> 8) + QByteArray(25, '\0'));
}

QByteArray DayTotalRead(int record)
{
    return RequestFrame(0x97).byte(32).wordLE(std::uint16_t(record * 16)).finish();
}

// The fiscal memory's day totals as the walk reads them: the header (record 0), the closings,
// then erased memory, or a written record whose checksum fails.
struct ClosingsMemory {
    QStringList dates; // «dd.MM.yy»
    bool corruptAfter = false;
    int reads = 0;
    std::function<void(int read)> onRead; // before the read's answer (counting from 1)

    void attach(SimulatedPort *port)
    {
        port->setPeer([this](const QByteArray &request) {
            ++reads;
            if (onRead)
                onRead(reads);
            const int record =
                (static_cast<std::uint8_t>(request.at(2)) | static_cast<std::uint8_t>(request.at(3)) << 8) /
                16;
            QByteArray data(32, '\xFF');
            if (record == 0) {
                data = DayTotalRecord(QDate(2024, 1, 10));
            } else if (record <= dates.size()) {
                data = DayTotalRecord(dates[record - 1]);
            } else if (record == dates.size() + 1 && corruptAfter) {
                data = DayTotalRecord(QStringLiteral("20.03.25"));
                data[31] = char(data.at(31) ^ 0x01);
            }
            return SimulatedPort::bytes(QByteArray(1, '\0') + data);
        });
    }
};

// The table's rows that carry a mark, newest first: «number date marks».
QStringList MarkedRows(QAbstractItemModel *model)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data().toString();
        if (!cells.last().isEmpty())
            out << cells.join(u' ');
    }
    return out;
}
} // namespace

class TestClosings : public QObject
{
    Q_OBJECT
  private slots:
    void walks_data();
    void walks();
    void reviewEdges_data();
    void reviewEdges();
    void copyAndCsv();
    void lockStates_data();
    void lockStates();
    void clockDifferenceOnTheStatePage();
    void busyPrinterIsSaidAsBusy();
};

void TestClosings::walks_data()
{
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<bool>("corruptAfter");
    QTest::addColumn<int>("stopAtRead"); // 0: the walk runs to its end
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("marked"); // newest first
    QTest::addColumn<QString>("anomalies");  // as the page counts them

    const QString erasedEnd = QStringLiteral(" — конец записей (память не записана)");
    QTest::newRow("in order") << QStringList{"01.03.25", "02.03.25", "03.03.25"} << false << 0 << "3" << 4
                              << QStringList{"4" + erasedEnd} << "не найдено";
    QTest::newRow("clock moved back")
        << QStringList{"01.03.25", "05.03.25", "03.03.25", "04.03.25"} << false << 0 << "4" << 5
        << QStringList{"5" + erasedEnd, "3 03.03.2025 дата раньше предыдущего гашения (05.03.2025)"}
        << "дата назад: 1";
    QTest::newRow("a day closed twice")
        << QStringList{"01.03.25", "02.03.25", "02.03.25"} << false << 0 << "3" << 4
        << QStringList{"4" + erasedEnd, "3 02.03.2025 второе гашение за день"} << "два гашения за день: 1";
    QTest::newRow("a long silence") << QStringList{"01.03.25", "31.03.25", "15.05.25"} << false << 0 << "3"
                                    << 4
                                    << QStringList{"4" + erasedEnd,
                                                   "3 15.05.2025 перерыв 45 дн. после гашения 31.03.2025"}
                                    << "перерыв более 30 дней: 1";
    QTest::newRow("a bad checksum ends it")
        << QStringList{"01.03.25", "02.03.25"} << true << 0 << "2" << 3
        << QStringList{"3 20.03.2025 контрольная сумма не сошлась: чтение остановлено"}
        << "повреждённая запись: 1";
    // The stop is asked during the fifth read (record 4): its closing counts, no read follows.
    QTest::newRow("stopped part way")
        << QStringList{"01.03.25", "02.03.25", "02.03.25", "03.03.25", "04.03.25", "05.03.25"} << false << 5
        << "не менее 4 (чтение прервано)" << 4 << QStringList{"3 02.03.2025 второе гашение за день"}
        << "два гашения за день: 1";
}

void TestClosings::walks()
{
    QFETCH(QStringList, dates);
    QFETCH(bool, corruptAfter);
    QFETCH(int, stopAtRead);
    QFETCH(QString, count);
    QFETCH(int, rows);
    QFETCH(QStringList, marked);
    QFETCH(QString, anomalies);

    ConsoleFixture f;
    ClosingsMemory memory{dates, corruptAfter};
    memory.onRead = [&](int read) {
        if (read == stopAtRead)
            f.form2->control<QPushButton>("StopDiagnosticsButton")->click();
    };
    memory.attach(f.port);

    f.form2->control<QPushButton>("BitBtn11")->click();

    // The frames stay those of the walk: one read a record, the stop before the next one.
    const int reads = stopAtRead ? stopAtRead : int(dates.size()) + 2;
    QList<QByteArray> frames;
    for (int n = 0; n < reads; ++n)
        frames << DayTotalRead(n);
    QCOMPARE(f.port->writes(), frames);

    QCOMPARE(f.form2->control<QLineEdit>("Edit39")->text(), count);
    // A stopped walk has no last closing to show: the memory may hold later ones.
    if (stopAtRead)
        QCOMPARE(f.form2->control<QLineEdit>("Edit41")->text(), QString());
    auto *table = f.form2->control<QTableView>("ClosingsTable");
    QCOMPARE(table->model()->rowCount(), rows);
    QCOMPARE(MarkedRows(table->model()), marked);
    // A marked row's text stays dark on its light shade, on a dark theme too.
    for (int r = 0; r < table->model()->rowCount(); ++r) {
        const QModelIndex cell = table->model()->index(r, 0);
        const QVariant shade = cell.data(Qt::BackgroundRole), text = cell.data(Qt::ForegroundRole);
        QCOMPARE(text.isValid(), shade.isValid());
        if (shade.isValid())
            QVERIFY(shade.value<QBrush>().color().lightness() - text.value<QBrush>().color().lightness() >
                    128);
    }
    // A line of the summary may break between two counts, never inside one (they are joined by
    // non-breaking spaces, read here as spaces).
    const QString shown = f.form2->control<QLabel>("ClosingsSummary")->text();
    QVERIFY2(!shown.section(u'\n', 0, 0).contains(QRegularExpression(QStringLiteral("[^,.] "))),
             qPrintable(shown));
    const QString summary = QString(shown).replace(QChar::Nbsp, u' ');
    QVERIFY2(
        summary.contains(QStringLiteral("Гашений: ") + count + QStringLiteral(". Отклонения: ") + anomalies),
        qPrintable(summary));

    // The protocol names each anomaly by its closing's number and date, and a stop as a stop.
    const ProtocolInput protocol = f.form2->Protocol();
    QCOMPARE(protocol.closings.first(), (QPair<QString, QString>{QStringLiteral("Гашений в ФП"), count}));
    for (const QString &row : marked) {
        if (row.contains(QStringLiteral("конец записей")))
            continue;
        const QString number = row.section(u' ', 0, 0), date = row.section(u' ', 1, 1);
        const bool named =
            std::any_of(protocol.closingAnomalies.begin(), protocol.closingAnomalies.end(),
                        [&](const QString &a) { return a.contains(number + " от " + date + ": "); });
        QVERIFY2(named, qPrintable(protocol.closingAnomalies.join(" | ")));
    }
    QCOMPARE(protocol.closingAnomalies.size(), marked.size() - (corruptAfter || stopAtRead ? 0 : 1));
    const QString html = protocolHtml(protocol);
    QVERIFY(html.contains(QStringLiteral("Гашения в фискальной памяти")));
    QCOMPARE(html.contains(QStringLiteral("чтение прервано")), stopAtRead != 0);
}

// Where a mark starts and what ends the walk, on the review alone.
void TestClosings::reviewEdges_data()
{
    QTest::addColumn<QList<DayClosing>>("closings");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QString>("end");
    const auto closing = [](int number, int day, int month, int year) {
        return DayClosing{number, day, month, year, true};
    };
    QTest::newRow("30 days apart is no silence")
        << QList<DayClosing>{closing(1, 1, 3, 25), closing(2, 31, 3, 25)} << "не найдено"
        << "чтение дошло до конца фискальной памяти";
    QTest::newRow("31 days apart is")
        << QList<DayClosing>{closing(1, 1, 3, 25), closing(2, 1, 4, 25)} << "перерыв более 30 дней: 1"
        << "чтение дошло до конца фискальной памяти";
    QTest::newRow("back across a new year")
        << QList<DayClosing>{closing(1, 2, 1, 25), closing(2, 31, 12, 24)} << "дата назад: 1"
        << "чтение дошло до конца фискальной памяти";
    QTest::newRow("a date the calendar has not, then back to order")
        << QList<DayClosing>{closing(1, 28, 2, 25), closing(2, 30, 2, 25), closing(3, 1, 3, 25)}
        << "несуществующая дата: 1"
        << "чтение дошло до конца фискальной памяти";
}

void TestClosings::reviewEdges()
{
    QFETCH(QList<DayClosing>, closings);
    QFETCH(QString, counts);
    QFETCH(QString, end);
    const ClosingsReview review = ReviewClosings(closings, std::nullopt, false);
    QCOMPARE(review.countsText(), counts);
    QCOMPARE(review.endText(), end);
    QCOMPARE(review.closingCount(), closings.size());
}

// Ctrl+C in the table copies its rows tab-separated (not the state page's values); the CSV quotes
// a field that holds a separator, as the journal's export does.
void TestClosings::copyAndCsv()
{
    ConsoleFixture f;
    f.showWithoutReads();
    f.form2->SelectPageFromProgram(f.form2->control("TabSheet9"));
    QVERIFY(QTest::qWaitForWindowExposed(f.form2.get()));
    // 31.02 is no date, and it comes before 05.03: two marks in one field.
    ClosingsMemory memory{{"01.03.25", "05.03.25", "31.02.25"}};
    memory.attach(f.port);
    f.form2->control<QPushButton>("BitBtn11")->click();

    auto *table = f.form2->control<QTableView>("ClosingsTable");
    QApplication::clipboard()->clear();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("№ гашения\tДата\tОтметки"));
    QCOMPARE(lines[2],
             QStringLiteral("3\t31.02.2025\tтакой даты нет; дата раньше предыдущего гашения (05.03.2025)"));
    QCOMPARE(lines[4], QStringLiteral("1\t01.03.2025\t"));
    QCOMPARE(f.form2->control<QLabel>("LastResult")->text(),
             QStringLiteral("Гашения скопированы в буфер обмена: 4 стр."));

    table->selectRow(3);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("№ гашения\tДата\tОтметки\n1\t01.03.2025\t\n"));

    QTemporaryDir dir;
    const QString path = dir.filePath("closings.csv");
    QString error;
    QVERIFY2(WriteClosingsCsv(*static_cast<ClosingsModel *>(table->model()), path, &error),
             qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[2],
             QStringLiteral("3;31.02.2025;\"такой даты нет; дата раньше предыдущего гашения (05.03.2025)\""));

    // The same as a sheet: numbers and dates a spreadsheet can sort; a date that is none stays text.
    const QString xlsx = dir.filePath("closings.xlsx");
    QVERIFY2(WriteClosingsXlsx(*static_cast<ClosingsModel *>(table->model()), xlsx, &error),
             qPrintable(error));
    const XlsxRead read = readXlsx(xlsx);
    if (read.readerMissing)
        QSKIP("python3-openpyxl is not installed (scripts/bootstrap installs it): the .xlsx cannot be read "
              "back");
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.sheets, QStringList{"Гашения"});
    QCOMPARE(read.rows.size(), 5);
    QCOMPARE(read.rows[2], (QStringList{"int:3", "str:31.02.2025",
                                        "str:такой даты нет; дата раньше предыдущего гашения (05.03.2025)"}));
    QCOMPARE(read.rows[4], (QStringList{"int:1", "datetime:01.03.2025 00:00:00", ""}));
}

void TestClosings::lockStates_data()
{
    QTest::addColumn<int>("lockFlags");          // the register's, as its short status gives them
    QTest::addColumn<bool>("shortStatusSilent"); // the register does not answer the short status
    QTest::addColumn<QStringList>("passwords");  // submitted in turn after the login
    QTest::addColumn<QStringList>("lines");      // the lock in words after the login, then each submission

    QTest::newRow("not blocked") << 0 << false << QStringList{} << QStringList{"ФР не заблокирован"};
    QTest::newRow("bits without a message lock nothing")
        << 0xA5C6 << false << QStringList{} << QStringList{"ФР не заблокирован"};
    QTest::newRow("short status not read")
        << 0x0001 << true << QStringList{}
        << QStringList{"Блокировка ФР не известна: краткий статус при входе не прочитан"};
    QTest::newRow("the register's own lock bits, all of them")
        << 0x4021 << false << QStringList{}
        << QStringList{"ФР заблокирован: при входе в *: ошибка ЭКЛЗ; неверная дата; ошибка таймера"};
    QTest::newRow("the inspector's lock: refused again, then accepted")
        << 0x0008 << false << QStringList{"11111", "12345"}
        << QStringList{"ФР заблокирован: неверный пароль фининспектора",
                       "ФР заблокирован: неверный пароль фининспектора (код 145)", "ФР не заблокирован"};
}

void TestClosings::lockStates()
{
    QFETCH(int, lockFlags);
    QFETCH(bool, shortStatusSilent);
    QFETCH(QStringList, passwords);
    QFETCH(QStringList, lines);

    LoginFixture f;
    RegisterState state = demoState(QDateTime::currentDateTime());
    state.lockFlags = std::uint16_t(lockFlags);
    if (shortStatusSilent)
        state.faults.silent = {0x3F};
    RegisterModel model(state);
    EmulatorPeer peer(*f.port, model);
    f.login(QString::fromLatin1(defaults::AuthorizationPassword));
    QVERIFY(f.mainWindowShown());

    const auto check = [&](const QString &expected) {
        // «*» stands for the time of the login.
        QStringList parts = expected.split(u'*');
        for (QString &part : parts)
            part = QRegularExpression::escape(part);
        const QRegularExpression line(QLatin1Char('^') + parts.join(QStringLiteral(".*")) + QLatin1Char('$'));
        const QString page = f.form2->control<QLabel>("LockState")->text();
        QVERIFY2(line.match(page).hasMatch(), qPrintable(page));
        QCOMPARE(f.form2->control<QLabel>("LockLabel")->text(), page);
    };
    check(lines[0]);
    // The password is typed on a page that sends it.
    f.form2->control<QTabWidget>("PageControl1")->setCurrentWidget(f.form2->control("TabSheet2"));
    for (qsizetype i = 0; i < passwords.size(); ++i) {
        f.form2->control<QLineEdit>("Edit12")->setText(passwords[i]);
        f.form2->control<QPushButton>("BitBtn12")->click();
        check(lines[i + 1]);
    }
}

// The state page shows how far the register's clock is from the PC's, with the time of the read,
// in the date page's words.
void TestClosings::clockDifferenceOnTheStatePage()
{
    ConsoleFixture f;
    const QDateTime pc = QDateTime::currentDateTime();
    f.form2->session().update(
        [&](RegisterSnapshot &s) { s.clock = RegisterSnapshot::Clock::of(pc.addSecs(-52 * 60), pc); });
    const QString line = f.form2->control<QLabel>("StateClockDifference")->text();
    QCOMPARE(line, QStringLiteral("ФР отстаёт от ПК на 52 мин (прочитано %1)").arg(pc.toString("hh:mm:ss")));
}

// The register answers 0xA3 while it prints: the EKLZ report keeps its text for a refusal and
// says on the next line that the register is busy, not blocked.
void TestClosings::busyPrinterIsSaidAsBusy()
{
    ConsoleFixture f;
    f.form2->control<QRadioButton>("RadioButton8")->setChecked(true);
    f.port->setScript({reply("A3 00 00 00 00")});
    f.form2->eklzPage.onPrintReport();
    const QStringList said = f.dialogs.fullTexts();
    QCOMPARE(said.size(), 1);
    const QStringList lines = said[0].split(u'\n');
    QCOMPARE(lines[0], QStringLiteral("ФР заблокирован! Код:163"));
    QVERIFY2(lines.value(1).startsWith(QStringLiteral("ФР занят: идёт печать")), qPrintable(said[0]));
}

QTEST_MAIN(TestClosings)
#include "test_closings.moc"
