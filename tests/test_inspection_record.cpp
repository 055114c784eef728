#include "app/application.h"
#include "record/journal.h"
#include "record/journal_chain.h"
#include "mainwindow/journal_view.h"
#include "mainwindow/protocol.h"
#include "support/console_fixture.h"
#include "support/login_fixture.h"
#include "toolkit/app_context.h"
#include "toolkit/conversions.h"
#include "toolkit/dialogs.h"
#include "toolkit/handlers.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QtTest>

#include "emulator/register_state.h"
#include "link/lock_flags.h"
#include "support/emulator_peer.h"

Q_DECLARE_METATYPE(SimulatedPort::Answer)
Q_DECLARE_METATYPE(Outcome)

// The console signed in to the demo register with the authorization password, its journal in
// journalFolder (the login is its first entry).
struct SignedInConsole {
    explicit SignedInConsole(const QString &journalFolder) : journal(journalFolder), demo(*f.port)
    {
        f.form2->setJournal(&journal);
        f.login(QString::fromLatin1(defaults::AuthorizationPassword));
    }
    Journal journal; // outlives the window that writes to it
    LoginFixture f;
    DemoRegisterOnLine demo;
};

class TestInspectionRecord : public QObject
{
    Q_OBJECT
  private slots:
    void outcomeOfAnOperation_data();
    void outcomeOfAnOperation();
    void failureIsKeptBeforeItsMessage();
    void inspectionAgainstTheRegister();
    void unwritableJournalIsSaidOnce();
    void irreversibleWaitsForItsRecord();
    void irreversibleLeavesThePortAloneWithoutItsRecord_data();
    void irreversibleLeavesThePortAloneWithoutItsRecord();
    void protocolFromTheJournal();
    void journalWithoutSigningIn();
    void loginTellsItsPort();
    void lockFileIsNamed();
    void inputErrorIsNoSuccess();
    void copyOfTheStatePage();
};

// What the link reports when an operation ends, from what happened on the line.
void TestInspectionRecord::outcomeOfAnOperation_data()
{
    QTest::addColumn<bool>("portFails");
    QTest::addColumn<QList<SimulatedPort::Answer>>("answers");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("detail");
    using A = QList<SimulatedPort::Answer>;
    QTest::newRow("success") << false << A{reply("00 00 00"), reply("00 00 00")} << "" << Outcome::Success
                             << -1 << -1;
    QTest::newRow("refused after an accepted step")
        << false << A{reply("00 00 00"), reply("88 26 00")} << "" << Outcome::Refused << 0x88 << 0x26;
    QTest::newRow("refusal of one byte") << false << A{reply("91")} << "" << Outcome::Refused << 0x91 << -1;
    QTest::newRow("no answer") << false << A{SimulatedPort::silence()} << "" << Outcome::NoAnswer << -1 << -1;
    QTest::newRow("port") << true << A{} << "" << Outcome::PortFailure << -1 << -1;
    QTest::newRow("short") << false << A{reply("00 01")} << "short" << Outcome::ShortAnswer << -1 << -1;
    // A code-0 answer shorter than asked is judged short by the link itself; it used to be success.
    QTest::newRow("code 0 cut short")
        << false << A{reply("00 00 00"), reply("00")} << "" << Outcome::ShortAnswer << -1 << -1;
    QTest::newRow("cancelled before the port") << false << A{} << "cancel" << Outcome::Cancelled << -1 << -1;
}

void TestInspectionRecord::outcomeOfAnOperation()
{
    QFETCH(bool, portFails);
    QFETCH(QList<SimulatedPort::Answer>, answers);
    QFETCH(QString, mark);
    QFETCH(Outcome, outcome);
    QFETCH(int, code);
    QFETCH(int, detail);
    ConsoleFixture f;
    QList<OperationReport> reports;
    f.link.setOperationObserver([&](const OperationReport &r) { reports << r; });
    f.port->setScript(answers);
    if (portFails)
        f.port->setOpenFailure(OpenFailure::AccessDenied);
    {
        OperationScope operation(
            f.link, {OperationKind::Other, QStringLiteral("проба"), {{QStringLiteral("вид"), QStringLiteral("x")}}, {}});
        if (mark == "cancel") {
            f.link.markCancelled();
        } else {
            Connection conn(f.link);
            for (int i = 0; i < answers.size() && conn.opened(); ++i)
                f.link.Exchange(hex("64 AB BE"), 3);
            if (mark == "short")
                conn.markShortAnswer();
        }
    }
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].info.name, QStringLiteral("проба"));
    QCOMPARE(reports[0].outcome, outcome);
    QCOMPARE(reports[0].code, code);
    QCOMPARE(reports[0].detail, detail);
    QCOMPARE(reports[0].portName, f.portName);
    if (portFails)
        QCOMPARE(reports[0].openFailure, OpenFailure::AccessDenied);

    // An operation that never reached for the port is none on the register.
    reports.clear();
    {
        OperationScope nothing(f.link, {OperationKind::Other, QStringLiteral("ничего"), {}, {}});
    }
    QVERIFY(reports.isEmpty());
}

// A console killed while a failure's message is up has its entry: the entry is made before the
// message is shown.
void TestInspectionRecord::failureIsKeptBeforeItsMessage()
{
    ConsoleFixture f;
    SettlingDialogs settling(f.dialogs, f.link);
    AppContext context{f.link, settling, [] {}};
    MainWindow window(context);
    int entriesWhenShown = -1;
    int entries = 0;
    f.link.setOperationObserver([&](const OperationReport &) { ++entries; });
    f.dialogs.onShown = [&](const RecordingDialogs::Shown &) { entriesWhenShown = entries; };
    f.port->setScript({reply("00 00 00"), reply("A4 00 00")});
    window.control<QLineEdit>("Edit12")->setText("123");
    window.control<QRadioButton>("RadioButton2")->setChecked(true);

    window.fiscalPage.onPrintReport();

    QCOMPARE(f.dialogs.texts(), QStringList{QStringLiteral("Необходима фискализация ФР!")});
    QCOMPARE(entriesWhenShown, 1);
    QCOMPARE(entries, 1); // and once only
}

// Login, the main window's reads, a fiscal report and a clock set against the register: the
// day's file holds each with its outcome, the status bar said each success, and no password is
// anywhere in the file.
void TestInspectionRecord::inspectionAgainstTheRegister()
{
    QTemporaryDir dir;
    SignedInConsole console(dir.filePath("journal"));
    auto &[journal, f, demo] = console;
    QVERIFY(f.form2->isVisible());
    MainWindow &w = *f.form2;
    auto *status = w.findChild<QLabel *>(QStringLiteral("LastResult"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Состояние ФР прочитано"));

    w.control<QTabWidget>("PageControl1")->setCurrentWidget(w.control<QWidget>("TabSheet2"));
    QTest::keyClicks(w.control<QLineEdit>("Edit12"), QString::fromLatin1(defaults::InspectorPassword));
    w.control<QRadioButton>("RadioButton2")->click();
    w.control<QPushButton>("BitBtn5")->click();
    QCOMPARE(status->text(), QStringLiteral("Отчёт принят ФР, идёт печать"));
    QVERIFY(demo.peer.finishPrinting());

    w.control<QTabWidget>("PageControl1")
        ->setCurrentWidget(w.control<QWidget>("TabSheet4")); // reads the clock
    const QDateTime later = demo.model.now().addSecs(3600);
    w.control<QLineEdit>("Edit24")->setText(QString::number(later.time().hour()));
    w.control<QLineEdit>("Edit20")->setText(QString::number(later.date().day()));
    w.control<QLineEdit>("Edit21")->setText(QString::number(later.date().month()));
    w.control<QLineEdit>("Edit22")->setText(QString::number(later.date().year() % 100));
    w.control<QPushButton>("BitBtn9")->click();
    QVERIFY2(status->text().startsWith(QStringLiteral("Часы ФР установлены: ")), qPrintable(status->text()));
    QVERIFY(f.dialogs.texts().isEmpty());

    const QList<JournalEntry> entries = journal.readDay(QDate::currentDate());
    QStringList got;
    for (const JournalEntry &e : entries)
        got << e.operation + ':' + outcomeText(e);
    // The clock set, which cannot be undone, is on disk before its request goes out.
    QCOMPARE(got, (QStringList{"вход:успешно", "чтение состояния:успешно", "фискальный отчёт:успешно",
                               "чтение часов:успешно", "установка часов:" + outcomeText(entries[4]),
                               "установка часов:успешно"}));
    QCOMPARE(entries[4].stage, JournalEntry::Stage::Sent);
    QCOMPARE(entries[5].sentId, entries[4].id);
    const QString factory = QString::fromLatin1(demo.model.state().factoryNumber);
    QCOMPARE(entries[2].factoryNumber, factory);
    QCOMPARE(entries[2].port, f.portName);
    QVERIFY(entries[2].parameters.contains({QStringLiteral("вид"), QStringLiteral("Полный по номеру")}));

    QFile file(journal.dayFilePath(QDate::currentDate()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Whole values only: digests are long hexadecimal runs that may hold any four digits, and
    // the state read's entry keeps the demo register's registration number (000000012345), which
    // holds the inspector's password as a part (this used to look for it anywhere in the file).
    for (const char *password : {defaults::AuthorizationPassword, defaults::InspectorPassword})
        QVERIFY2(!bytes.contains('"' + QByteArray(password) + '"'), password);

    // The protocol holds the register as read and this session's entries.
    const ProtocolInput protocol = w.Protocol();
    QVERIFY(protocol.registerValues.contains({QStringLiteral("Заводской номер"), factory}));
    // Every operation once, by its outcome (the «отправлено» record stays in the journal), the
    // login too: it went to the register the state read then identified.
    QCOMPARE(protocol.entries.size(), entries.size() - 1);
    for (const JournalEntry &e : protocol.entries)
        QCOMPARE(e.factoryNumber, factory);
}

// The journal's folder cannot be made: every operation still runs, and the status bar says so
// once.
void TestInspectionRecord::unwritableJournalIsSaidOnce()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    Journal journal(dir.filePath("file/journal"));
    ConsoleFixture f;
    f.form2->setJournal(&journal);
    auto *bar = f.form2->findChild<QStatusBar *>(QStringLiteral("StatusBar"));
    QVERIFY(bar);
    f.port->setPeer([](const QByteArray &) { return reply("00 00 00"); });

    auto *warning = f.form2->findChild<QLabel *>(QStringLiteral("JournalWarning"));
    auto *result = f.form2->findChild<QLabel *>(QStringLiteral("LastResult"));
    f.form2->eklzPage.onStopPrinting();
    // Said in a field of its own, beside the result, not over it; the entries wait in memory.
    QVERIFY(warning->isVisibleTo(f.form2.get()));
    QVERIFY(!warning->text().isEmpty());
    QVERIFY(!result->text().isEmpty());
    f.form2->eklzPage.onStopPrinting();
    QVERIFY(warning->text().contains(QStringLiteral("2")));

    QCOMPARE(f.port->writes().size(), 2);
    QVERIFY(f.dialogs.shown.isEmpty());
    // The journal can be written again: the waiting entries go to disk, in order, and the
    // warning goes.
    blocker.remove();
    f.form2->eklzPage.onStopPrinting();
    QVERIFY(!warning->isVisibleTo(f.form2.get()));
    QCOMPARE(journal.readDay(QDate::currentDate()).size(), 3);
}

// The journal cannot be written (a file stands where its folder should be: the tests run as
// root, for whom no folder is read-only): a clock set does not go out, the inspector is told why
// and what to do, and quitting with the entries that wait asks first and can write them to a
// file that verifies.
void TestInspectionRecord::irreversibleWaitsForItsRecord()
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    SignedInConsole console(dir.filePath("file/journal"));
    auto &[journal, f, demo] = console;
    MainWindow &w = *f.form2;
    w.control<QTabWidget>("PageControl1")->setCurrentWidget(w.control<QWidget>("TabSheet4"));
    const QDateTime before = demo.model.now();
    const QDateTime later = before.addSecs(3600);
    w.control<QLineEdit>("Edit24")->setText(QString::number(later.time().hour()));
    w.control<QLineEdit>("Edit20")->setText(QString::number(later.date().day()));
    w.control<QLineEdit>("Edit21")->setText(QString::number(later.date().month()));
    w.control<QLineEdit>("Edit22")->setText(QString::number(later.date().year() % 100));
    const qsizetype writes = f.port->writes().size();
    f.dialogs.clear();
    w.control<QPushButton>("BitBtn9")->click();

    QVERIFY(qAbs(demo.model.now().secsTo(before)) < 600); // the register's clock was not moved
    QCOMPARE(f.port->writes().size(), writes);            // nothing went out
    const QStringList said = f.dialogs.fullTexts();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].startsWith(QStringLiteral("Запрос не отправлен в ФР")) &&
                 said[0].contains(journal.lastError()) && said[0].contains(QStringLiteral("повторите")),
             qPrintable(said[0]));

    QuitGuard guard(journal);
    QStringList asked;
    QList<QuitGuard::Answer> answers{QuitGuard::Answer::Cancel, QuitGuard::Answer::SaveToFile};
    guard.ask = [&](const QString &question) {
        asked << question;
        return answers.takeFirst();
    };
    const QString saved = dir.filePath("saved.jsonl");
    guard.chooseFile = [&] { return saved; };
    const qsizetype waiting = journal.backlogSize();
    QVERIFY(!guard.mayQuit()); // «Отмена»
    QVERIFY2(asked.value(0).startsWith(QStringLiteral("%1 записей журнала не записаны: ").arg(waiting)),
             qPrintable(asked.value(0)));
    QVERIFY(guard.mayQuit());
    QCOMPARE(asked.size(), 2);
    const JournalCheck check = verifyJournal({saved});
    QVERIFY(check.breaks.isEmpty());
    QCOMPARE(check.entries, waiting);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray lines = file.readAll();
    QVERIFY(lines.contains("\"установка часов\"") && lines.contains("\"notSent\"") &&
            !lines.contains("\"sent\""));
}

// After a restart (a new journal object on the same folder, no session in memory) the protocol
// made from the journal is the one Ctrl+S saved, but for the time it was made.
// An irreversible operation whose record the journal cannot take never reaches for the port: no
// open, no password exchange (these used to go first, and the check came just before the request
// itself), and the inspector is told why. Each row types what its operation needs.
void TestInspectionRecord::irreversibleLeavesThePortAloneWithoutItsRecord_data()
{
    QTest::addColumn<QStringList>("inputs"); // «ObjectName=text», in order
    QTest::addColumn<QString>("button");
    QTest::newRow("archive closing") << QStringList{"Edit23=0000"} << "BitBtn10";
    QTest::newRow("winter time") << QStringList{"Edit26=0000"} << "BitBtn6";
    QTest::newRow("clock set") << QStringList{"Edit20=1", "Edit21=1", "Edit22=40", "Edit24=12", "Edit25=0"}
                               << "BitBtn9";
    const QStringList registration{"Edit12=12345", "Edit2=123456789012", "Edit3=770123456789", "Edit4=54321"};
    QTest::newRow("registration") << registration << "BitBtn2";
    QTest::newRow("EKLZ activation") << registration << "BitBtn3";
}

void TestInspectionRecord::irreversibleLeavesThePortAloneWithoutItsRecord()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, button);
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file")); // root writes any folder: a file stands where it should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    Journal journal(dir.filePath("file/journal"));
    ConsoleFixture f;
    f.showWithoutReads();
    f.identify();
    f.form2->setJournal(&journal);
    for (const QString &input : inputs) {
        const QStringList nameAndText = input.split(u'=');
        f.form2->control<QLineEdit>(qPrintable(nameAndText[0]))->setText(nameAndText[1]);
    }
    auto *run = f.form2->control<QPushButton>(qPrintable(button));
    QVERIFY(run->isEnabled());
    run->click();

    QCOMPARE(f.port->openCount(), 0);
    QVERIFY(f.port->writes().isEmpty());
    const QStringList said = f.dialogs.fullTexts();
    QVERIFY2(!said.isEmpty() && said.last().startsWith(QStringLiteral("Запрос не отправлен в ФР")) &&
                 said.last().contains(journal.lastError()),
             qPrintable(said.join(u'|')));
    QVERIFY(f.dialogs.questions().isEmpty()); // nothing was asked that could not be kept
    QCOMPARE(journal.backlogSize(), 1); // the operation waits in memory, as not sent
}

// A visit to a register blocked for a wrong date, its clock 8 minutes slow and two suspect
// closings in its memory, after a wrong password: the protocol from the window (Ctrl+S) opens
// with all of it and the clock set as «с … на …», and the journal's protocol of that visit,
// made after the console was closed and two later visits (the second after «Сменить ФР"), reads
// the same, holding nothing of them.
void TestInspectionRecord::protocolFromTheJournal()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("journal");
    const QDateTime start = QDateTime::currentDateTime();
    RegisterState state = demoState(start);
    state.lockFlags = lock::WrongDate;
    state.clockOffsetSeconds = -8 * 60;
    state.clockMovedBack = true;
    QVERIFY(state.dayTotals.size() > 12);
    state.dayTotals[5].date = state.dayTotals[4].date.addDays(-2); // dated back
    state.dayTotals[10].date = state.dayTotals[9].date;              // a day closed twice
    const QString backDate = state.dayTotals[5].date.toString(QStringLiteral("dd.MM.yyyy"));
    const QString beforeBack = state.dayTotals[4].date.toString(QStringLiteral("dd.MM.yyyy"));
    RegisterModel model(state);
    const QString factory = QString::fromLatin1(state.factoryNumber);
    const QString password = QString::fromLatin1(defaults::AuthorizationPassword);

    ProtocolInput saved;
    QString portName;
    {
        Journal journal(folder);
        LoginFixture f;
        portName = f.portName;
        EmulatorPeer peer(*f.port, model, start);
        f.port->setByteTimeUs(SimulatedPort::WireByteUs);
        f.form2->setJournal(&journal);
        f.login(QStringLiteral("1111"));
        QVERIFY(!f.form2->isVisible());
        f.login(password);
        QVERIFY(f.form2->isVisible());
        MainWindow &w = *f.form2;
        w.control<QPushButton>("BitBtn11")->click(); // the walk over the closings
        w.control<QTabWidget>("PageControl1")->setCurrentWidget(w.control<QWidget>("TabSheet4"));
        const QDateTime set = model.now().addSecs(10 * 60);
        w.control<QLineEdit>("Edit20")->setText(QString::number(set.date().day()));
        w.control<QLineEdit>("Edit21")->setText(QString::number(set.date().month()));
        w.control<QLineEdit>("Edit22")->setText(QString::number(set.date().year() % 100));
        w.control<QLineEdit>("Edit24")->setText(QString::number(set.time().hour()));
        w.control<QLineEdit>("Edit25")->setText(QString::number(set.time().minute()));
        w.control<QPushButton>("BitBtn9")->click();
        saved = w.Protocol();
    }
    // Two later visits: a console started again, and the register after «Сменить ФР».
    {
        Journal journal(folder);
        LoginFixture f;
        EmulatorPeer peer(*f.port, model, start);
        f.form2->setJournal(&journal);
        f.login(password);
        f.form2->SwitchRegister();
        f.login(password);
    }

    const QString html = protocolHtml(saved);
    const QString findings = html.section(QStringLiteral("2. Сделано при проверке"), 0, 0);
    for (const QString &found :
         {QStringLiteral("ФР был заблокирован: неверная дата"), QStringLiteral("ФР отстаёт от ПК на "),
          QStringLiteral("от %1: дата раньше предыдущего гашения (%2)").arg(backDate, beforeBack),
          QStringLiteral("второе гашение за день"), QStringLiteral("порт \u2068%1\u2069: отказ ФР").arg(portName)})
        QVERIFY2(findings.contains(found), qPrintable(found + QStringLiteral("\n") + findings));
    QVERIFY2(html.contains(QRegularExpression(QStringLiteral(
                 "установка часов \u2068с \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d на \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d"))),
             qPrintable(html));

    const Journal journal(folder);
    const QList<JournalVisit> visits =
        visitsInJournal(journal, QDate::currentDate().addDays(-1), QDate::currentDate());
    QCOMPARE(visits.size(), 3);
    for (const JournalVisit &visit : visits)
        QCOMPARE(visit.factoryNumber, factory);
    ProtocolInput made =
        protocolFromJournal(journal, visits.first(), QDate::currentDate().addDays(-1), QDate::currentDate());
    made.pcTime = saved.pcTime;
    QCOMPARE(made.entries.size(), saved.entries.size());
    QVERIFY(!saved.lastEntryDigest.isEmpty());
    QCOMPARE(protocolHtml(made), html);
    // The visit «Сменить ФР» ended ends with it; the next one is a visit of its own.
    const ProtocolInput second =
        protocolFromJournal(journal, visits[1], QDate::currentDate().addDays(-1), QDate::currentDate());
    QCOMPARE(second.entries.last().kind, OperationKind::SessionEnded);
    QCOMPARE(second.failedLogins.size(), 0);
    QVERIFY(!second.loginLockFlags || *second.loginLockFlags == lock::WrongDate);
}

// The login window offers the journal's page, its protocols and its export before any register is
// signed in: nothing goes to the port and nothing is added to the record.
void TestInspectionRecord::journalWithoutSigningIn()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    JournalEntry entry;
    entry.when = QDateTime::currentDateTime();
    entry.kind = OperationKind::Login;
    entry.operation = QStringLiteral("вход");
    QVERIFY(journal.append(entry));
    LoginFixture f;
    f.form1.setJournal(&journal);
    f.form1.show();
    for (const char *name : {"JournalPageAction", "ProtocolFromJournalAction", "ExportJournalAction"})
        QVERIFY2(f.form1.findChild<QAction *>(QLatin1String(name)), name);
    f.form1.findChild<QAction *>(QStringLiteral("JournalPageAction"))->trigger();
    auto *window = f.form1.findChild<QDialog *>(QStringLiteral("JournalWindow"));
    QVERIFY(window && window->isVisible());
    QVERIFY(window->findChild<JournalView *>());
    QVERIFY(f.port->writes().isEmpty());
    QCOMPARE(journal.readDay(QDate::currentDate()).size(), 1);
}

// The port of a login that let the inspector in is told (and remembered by the application);
// a refused login tells nothing.
void TestInspectionRecord::loginTellsItsPort()
{
    LoginFixture f;
    QStringList told;
    f.form1.setSignedInObserver([&](const QString &port) { told << port; });
    f.form1.control<QComboBox>("ComboBox1")->setCurrentText("/dev/ttyUSB3");
    f.port->setScript({reply("87 00 00")});
    f.login("1111");
    QVERIFY(told.isEmpty());
    f.port->setScript({reply("00 00 00"), reply("00 00 00 00"), reply("00 00 00 00 00 00 00")});
    f.login("8153");
    QCOMPARE(told, QStringList{"/dev/ttyUSB3"});
}

// Something at the lock file's path (a live holder, or a FIFO put there as a trap) holds the
// port: the message and the journal name the file, so the inspector knows where to look.
void TestInspectionRecord::lockFileIsNamed()
{
    ConsoleFixture f;
    QList<OperationReport> reports;
    f.link.setOperationObserver([&](const OperationReport &r) { reports << r; });
    f.port->setOpenFailure(OpenFailure::InUse, QStringLiteral("/var/lock/LCK..ttyUSB0"));

    f.form2->eklzPage.onStopPrinting();

    QCOMPARE(
        f.dialogs.fullTexts(),
        QStringList{texts::PortNotOpened +
                    QStringLiteral(
                        "\nПорт «COM1» занят другой программой (файл блокировки /var/lock/LCK..ttyUSB0).")});
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].outcome, Outcome::PortFailure);
    QCOMPARE(reports[0].openDetail, QStringLiteral("/var/lock/LCK..ttyUSB0"));
}

// A clock set with «Чч» in a field ends with the conversion error once the port is open: it was
// journalled as a success, and the status bar said the clock was set.
void TestInspectionRecord::inputErrorIsNoSuccess()
{
    ConsoleFixture f;
    QList<OperationReport> reports;
    f.link.setOperationObserver([&](const OperationReport &r) { reports << r; });
    f.form2->control<QLineEdit>("Edit20")->setText("27");
    f.form2->control<QLineEdit>("Edit21")->setText("10");
    f.form2->control<QLineEdit>("Edit22")->setText("25");
    f.form2->control<QLineEdit>("Edit24")->setText(QStringLiteral("Чч"));
    f.form2->control<QLineEdit>("Edit25")->setText("15");

    RunHandler(f.dialogs, [&] { f.form2->clockPage.onSetClock(); });

    QCOMPARE(f.dialogs.texts(), QStringList{ConversionErrorText(QStringLiteral("Чч"))});
    QVERIFY(f.port->writes().isEmpty());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].outcome, Outcome::NotSent);
    auto *status = f.form2->findChild<QLabel *>(QStringLiteral("LastResult"));
    QVERIFY(!status->text().contains(QStringLiteral("установлены")));
}

// Ctrl+C copies the state page's values wherever the focus is on that page (it worked only with
// «Запросить» focused).
void TestInspectionRecord::copyOfTheStatePage()
{
    ConsoleFixture f;
    DemoRegisterOnLine demo(*f.port);
    f.form2->show();
    QVERIFY(QTest::qWaitForWindowActive(f.form2.get()));
    f.form2->SelectPageFromProgram(f.form2->control<QWidget>("TabSheet9"));
    f.form2->control<QTabWidget>("PageControl1")->tabBar()->setFocus();
    QApplication::clipboard()->clear();

    QTest::keyClick(f.form2->control<QTabWidget>("PageControl1")->tabBar(), Qt::Key_C, Qt::ControlModifier);

    const QString copied = QApplication::clipboard()->text();
    QVERIFY2(copied.startsWith(QStringLiteral("Заводской номер: ") +
                               QString::fromLatin1(demo.model.state().factoryNumber) + u'\n'),
             qPrintable(copied));
    QVERIFY(copied.contains(QStringLiteral("\nИНН: ")));
}

QTEST_MAIN(TestInspectionRecord)
#include "test_inspection_record.moc"
