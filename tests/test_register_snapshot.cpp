// One register, one truth: what the window shows, copies and signs is what the register that
// answered last said, or says it was not read; a blocked register offers nothing but the
// password; a late answer is never credited to the next command.
#include "actions.h"
#include "record/journal.h"
#include "support/console_fixture.h"
#include "support/emulator_peer.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

namespace
{
const QDateTime HostStart(QDate(2026, 12, 16), QTime(10, 0));

RegisterState registerB()
{
    RegisterState s = demoState(HostStart);
    s.factoryNumber = "0099887766";
    s.dayTotals.resize(3);
    return s;
}

QStringList labels(const QList<QPair<QString, QString>> &values)
{
    QStringList out;
    for (const auto &[label, value] : values)
        out << label + QStringLiteral(": ") + value;
    return out;
}
} // namespace

class TestRegisterSnapshot : public QObject
{
    Q_OBJECT
  private slots:
    void actions_data();
    void actions();
    void blockedOffersOnlyThePassword();
    void switchedRegisterShowsOnlyItsOwnValues();
    void unidentifiedRegisterGetsNothingIrreversible();
    void lateAnswerIsNotCreditedToTheNextCommand();
    void passwordsStayWithTheirRegister();
    void splitAnswerNeverCreditsARefusal();
    void clockDifferenceInWholeMinutes_data();
    void clockDifferenceInWholeMinutes();
};

void TestRegisterSnapshot::actions_data()
{
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("identified");
    QTest::addColumn<bool>("inputs"); // every page's inputs valid
    QTest::addColumn<QString>("enabled");
    // r registration, a activation, f fiscal report, e EKLZ report, c archive closing, w winter
    // time, s set clock, p password submission
    QTest::newRow("all given") << false << true << true << true << "rafecws";
    QTest::newRow("blocked wins over everything") << true << true << true << true << "p";
    QTest::newRow("blocked, nothing typed") << true << false << false << false << "p";
    QTest::newRow("not identified: nothing irreversible") << false << true << false << true << "fecws";
    QTest::newRow("no inspector password") << false << false << true << true << "ecws";
    QTest::newRow("inputs invalid") << false << true << true << false << "a";
}

void TestRegisterSnapshot::actions()
{
    QFETCH(bool, blocked);
    QFETCH(bool, password);
    QFETCH(bool, identified);
    QFETCH(bool, inputs);
    QFETCH(QString, enabled);
    ActionInputs in;
    in.blocked = blocked;
    in.passwordGiven = password;
    in.identified = identified;
    in.registrationInputs = in.fiscalReportInputs = in.eklzReportInputs = inputs;
    in.archivePassword = in.winterPassword = in.clockInputs = inputs;
    const ActionStates out = DecideActions(in);
    QString got;
    for (const auto &[flag, letter] : {std::pair{out.registration, 'r'},
                                       {out.activation, 'a'},
                                       {out.fiscalReport, 'f'},
                                       {out.eklzReport, 'e'},
                                       {out.closeArchive, 'c'},
                                       {out.winterTime, 'w'},
                                       {out.setClock, 's'},
                                       {out.passwordSubmission, 'p'}})
        if (flag)
            got += QLatin1Char(letter);
    QCOMPARE(got, enabled);
}

// After a 145 the register is blocked: typing anywhere, choosing a report, reading the state
// enables nothing until the register takes a password.
void TestRegisterSnapshot::blockedOffersOnlyThePassword()
{
    ConsoleFixture f;
    DemoRegisterOnLine demo(*f.port, HostStart);
    f.form2->show(); // reads the clock and the state: the register is identified
    MainWindow &w = *f.form2;
    QVERIFY(w.snapshot().identified());
    w.SetOperationsEnabled(false); // the 145
    const QList<QPushButton *> operations{
        w.control<QPushButton>("BitBtn2"),  w.control<QPushButton>("BitBtn3"),
        w.control<QPushButton>("BitBtn5"),  w.control<QPushButton>("BitBtn7"),
        w.control<QPushButton>("BitBtn10"), w.control<QPushButton>("BitBtn6"),
        w.control<QPushButton>("BitBtn9")};
    const auto noneEnabled = [&] {
        for (QPushButton *b : operations)
            if (b->isEnabled())
                return b->objectName();
        return QString();
    };

    w.SelectPageFromProgram(w.control<QWidget>("TabSheet1"));
    w.onPageChanged();
    QTest::keyClicks(w.control<QLineEdit>("Edit12"), "12345");
    QTest::keyClicks(w.control<QLineEdit>("Edit2"), "000000054321");
    QTest::keyClicks(w.control<QLineEdit>("Edit3"), "500100732259");
    QTest::keyClicks(w.control<QLineEdit>("Edit4"), "11111");
    w.control<QRadioButton>("RadioButton8")->setChecked(true); // the activation totals: no parameters
    QTest::keyClicks(w.control<QLineEdit>("Edit23"), "0000");
    QTest::keyClicks(w.control<QLineEdit>("Edit26"), "0000");
    w.control<QLineEdit>("Edit20")->setText("17");
    w.onRefresh(); // a read changes nothing either
    QCOMPARE(noneEnabled(), QString());
    QVERIFY(w.control<QPushButton>("BitBtn12")->isVisibleTo(&w));
    QVERIFY(w.control<QPushButton>("BitBtn12")->isEnabled());

    // The register takes the password: the operations follow their inputs again.
    w.SelectPageFromProgram(w.control<QWidget>("TabSheet1"));
    w.onPageChanged();
    w.control<QLineEdit>("Edit12")->setText("12345");
    w.onSubmitPassword();
    QVERIFY(!w.control<QPushButton>("BitBtn12")->isVisibleTo(&w));
    QVERIFY(w.control<QPushButton>("BitBtn2")->isEnabled());
    QVERIFY(w.control<QPushButton>("BitBtn6")->isEnabled());
    QVERIFY(w.control<QPushButton>("BitBtn7")->isEnabled());
}

// Register A read whole (state, clock, day totals), then register B on the same port: after
// «Обновить» every place shows B's values or says what was not read.
void TestRegisterSnapshot::switchedRegisterShowsOnlyItsOwnValues()
{
    ConsoleFixture f;
    auto a = std::make_unique<DemoRegisterOnLine>(*f.port, HostStart);
    MainWindow &w = *f.form2;
    w.ShowPageAfterLogin();
    w.show();
    w.statePage.onReadDayTotals(); // the day-total walk
    QCOMPARE(w.snapshot().dayTotals->count, 36);
    QCOMPARE(w.control<QLineEdit>("Edit39")->text(), QStringLiteral("36"));

    a.reset();
    RegisterModel modelB(registerB());
    EmulatorPeer peerB(*f.port, modelB, HostStart);
    w.onRefresh();
    QCOMPARE(w.snapshot().factoryNumber, std::optional<QString>("0099887766"));
    QVERIFY(!w.snapshot().dayTotals); // A's count is no count of B's memory
    QVERIFY(w.snapshot().clock);      // read in the same action, from B
    QVERIFY(w.control<QLineEdit>("Edit39")->text() != QStringLiteral("36"));
    const QString values = labels(w.RegisterValues()).join(u'\n');
    QVERIFY2(values.contains(QStringLiteral("Заводской номер: 0099887766")), qPrintable(values));
    QVERIFY2(!values.contains(QStringLiteral("Сменных итогов")), qPrintable(values));
    w.CopyState();
    QCOMPARE(QGuiApplication::clipboard()->text().trimmed(), values);
    const QString protocol = labels(w.Protocol().registerValues).join(u'\n');
    QCOMPARE(protocol, values);

    // The clock read answered busy: no clock is shown as B's, and the status bar says so.
    f.port->setPeer([healthy = f.port->peer()](const QByteArray &request) {
        if (std::uint8_t(request.at(0)) == 0x64)
            return SimulatedPort::bytes(QByteArray::fromHex("A3"));
        return healthy(request);
    });
    w.onRefresh();
    QVERIFY(!w.snapshot().clock);
    QVERIFY(w.snapshot().identified());
    QCOMPARE(w.control<QLineEdit>("Edit33")->text(), QString()); // as designed: empty
    QVERIFY(labels(w.RegisterValues()).contains(QStringLiteral("Часы ФР: не прочитано")));
    auto *result = w.findChild<QLabel *>(QStringLiteral("LastResult"));
    QVERIFY2(result->text().contains(QStringLiteral("часы ФР не прочитаны")), qPrintable(result->text()));
}

// Register A swapped for B on the same port: what was typed for A is gone before anything is
// sent, the switch is said and journalled, and nothing goes to B with A's password.
void TestRegisterSnapshot::passwordsStayWithTheirRegister()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    ConsoleFixture f;
    f.form2->setJournal(&journal);
    auto a = std::make_unique<DemoRegisterOnLine>(*f.port, HostStart);
    MainWindow &w = *f.form2;
    w.ShowPageAfterLogin();
    w.show();
    w.control<QLineEdit>("Edit12")->setText(QString::fromLatin1(defaults::InspectorPassword));
    w.control<QLineEdit>("Edit23")->setText(QString::fromLatin1(defaults::AdministratorPassword));
    w.control<QLineEdit>("Edit2")->setText(QStringLiteral("000000077777"));

    a.reset();
    RegisterModel modelB(registerB());
    EmulatorPeer peerB(*f.port, modelB, HostStart);
    w.onRefresh();
    QCOMPARE(w.snapshot().factoryNumber, std::optional<QString>("0099887766"));
    for (const QLineEdit *edit :
         {w.control<QLineEdit>("Edit12"), w.control<QLineEdit>("Edit23"), w.control<QLineEdit>("Edit2")})
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
    QVERIFY(w.session().inspectorPassword().isEmpty());
    QVERIFY(!w.control<QPushButton>("BitBtn5")->isEnabled());
    auto *result = w.findChild<QLabel *>(QStringLiteral("LastResult"));
    QVERIFY2(result->text().contains(QStringLiteral("Подключён другой ФР: заводской номер 0099887766 (был ")),
             qPrintable(result->text()));
    const QList<JournalEntry> entries = journal.readDay(QDate::currentDate());
    QVERIFY(std::any_of(entries.begin(), entries.end(), [](const JournalEntry &e) {
        return e.operation == QStringLiteral("подключён другой ФР") && e.factoryNumber == "0099887766";
    }));
    const int writes = int(f.port->writes().size());
    w.control<QRadioButton>("RadioButton2")->setChecked(true);
    w.control<QPushButton>("BitBtn5")->click(); // disabled: nothing goes out
    QCOMPARE(int(f.port->writes().size()), writes);

    // «Сменить ФР» ends B's session and goes back to the login; no choice made for B is left
    // for the next register (the fiscal report's kind used to carry over).
    QWidget login;
    w.setLoginWindow(&login);
    w.control<QLineEdit>("Edit12")->setText(QStringLiteral("77777"));
    w.control<QCheckBox>("CheckBox5")->setChecked(true);
    w.control<QRadioButton>("RadioButton4")->setChecked(true);
    QCOMPARE(w.fiscalPage.reportKind(), 3);
    w.SwitchRegister();
    QVERIFY(w.isHidden());
    QVERIFY(login.isVisible());
    QVERIFY(w.control<QLineEdit>("Edit12")->text().isEmpty());
    QVERIFY(!w.snapshot().identified());
    for (const char *choice : {"RadioButton1", "RadioButton2", "CheckBox5", "RadioButton3", "RadioButton4"})
        QVERIFY2(!w.control<QAbstractButton>(choice)->isChecked(), choice);
    QCOMPARE(w.fiscalPage.reportKind(), 1);
    QVERIFY(!w.eklzPage.chosenKindCode());
}

// An answer split by a pause: its tail must never be read as the next command's answer. The
// register refuses the re-registration (0xA6) and the winter time (0x88) after a password whose
// answer it paused after one byte; neither is journalled or said as done, and no new password is
// taken.
void TestRegisterSnapshot::splitAnswerNeverCreditsARefusal()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    ConsoleFixture f;
    f.form2->setJournal(&journal);
    DemoRegisterOnLine demo(*f.port, HostStart);
    MainWindow &w = *f.form2;
    QWidget login;
    w.setLoginWindow(&login);
    w.ShowPageAfterLogin();
    w.show();
    FaultSettings settings = FaultSettings::of(demo.model.state());
    settings.faults.pauses[0x8F] = {1, 600};
    settings.faults.refuse[0x90] = 0xA6;
    settings.faults.pauses[0xAF] = {1, 600};
    settings.faults.refuse[0x77] = 0x88;
    demo.model.applyFaultSettings(settings);
    const std::size_t registrations = demo.model.state().registrations.size();
    const QString password = QString::fromLatin1(defaults::InspectorPassword);

    w.control<QLineEdit>("Edit12")->setText(password);
    w.control<QLineEdit>("Edit2")->setText(QStringLiteral("000000077777"));
    w.control<QLineEdit>("Edit3")->setText(QStringLiteral("770812345678"));
    w.control<QLineEdit>("Edit4")->setText(QStringLiteral("54321"));
    w.control<QPushButton>("BitBtn2")->click();
    QCOMPARE(demo.model.state().registrations.size(), registrations);
    QCOMPARE(w.control<QLineEdit>("Edit12")->text(), password); // the new password is not adopted

    w.setVisible(true);
    w.control<QLineEdit>("Edit26")->setText(QString::fromLatin1(defaults::AdministratorPassword));
    w.clockPage.onSwitchToWinterTime();

    QStringList outcomes;
    for (const JournalEntry &e : journal.readDay(QDate::currentDate()))
        if (e.stage != JournalEntry::Stage::Sent)
            outcomes << e.operation + ':' + (e.outcome == Outcome::Success ? "успешно" : "не выполнено");
    QVERIFY2(!outcomes.contains(QStringLiteral("фискализация/перерегистрация:успешно")),
             qPrintable(outcomes.join(" | ")));
    QVERIFY2(!outcomes.contains(QStringLiteral("зимнее время:успешно")), qPrintable(outcomes.join(" | ")));
    QVERIFY2(outcomes.contains(QStringLiteral("фискализация/перерегистрация:не выполнено")),
             qPrintable(outcomes.join(" | ")));
    QVERIFY2(outcomes.contains(QStringLiteral("зимнее время:не выполнено")),
             qPrintable(outcomes.join(" | ")));
    for (const QString &said : f.dialogs.texts())
        QVERIFY2(!said.contains(QStringLiteral("перерегистрирован")), qPrintable(said));
}

// Without a state read the register is not known: no registration or activation is offered,
// and an operation's journal entry says so.
void TestRegisterSnapshot::unidentifiedRegisterGetsNothingIrreversible()
{
    ConsoleFixture f;
    f.showWithoutReads();
    MainWindow &w = *f.form2;
    w.SelectPageFromProgram(w.control<QWidget>("TabSheet1"));
    w.onPageChanged();
    QTest::keyClicks(w.control<QLineEdit>("Edit12"), "12345");
    QTest::keyClicks(w.control<QLineEdit>("Edit2"), "000000054321");
    QTest::keyClicks(w.control<QLineEdit>("Edit3"), "500100732259");
    QTest::keyClicks(w.control<QLineEdit>("Edit4"), "11111");
    QVERIFY(!w.control<QPushButton>("BitBtn2")->isEnabled());
    QVERIFY(!w.control<QPushButton>("BitBtn3")->isEnabled());
    QVERIFY(w.control<QPushButton>("BitBtn5")->isEnabled() == w.fiscalPage.inputsValid());
    QCOMPARE(w.snapshot().factoryNumberOrUnknown(), QStringLiteral("не определён"));
}

// The register answers a clock set 9 s late, after the console gave up; the next set, which it
// refuses, reads that late 0 as its answer. The read-back shows the truth.
void TestRegisterSnapshot::lateAnswerIsNotCreditedToTheNextCommand()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    ConsoleFixture f;
    f.showWithoutReads();
    MainWindow &w = *f.form2;
    w.setJournal(&journal);
    int sets = 0;
    f.port->setPeer([&sets](const QByteArray &request) -> SimulatedPort::Answer {
        switch (std::uint8_t(request.at(0))) {
        case 0x79: // the clock set
            // Whole, so that it looks like an answer: a late answer cut short is short, never success.
            return ++sets == 1 ? SimulatedPort::Answer{{9'000'000, QByteArray::fromHex("000000")}}
                               : SimulatedPort::Answer{{3'000'000, QByteArray::fromHex("8825")}};
        case 0x64: // the clock: what the first set made it
            return SimulatedPort::bytes(QByteArray::fromHex("00 10 0C 1A 0C 00 00 00"));
        default:
            return SimulatedPort::silence();
        }
    });
    const auto set = [&w](const QStringList &fields) {
        const QList<QLineEdit *> edits{w.control<QLineEdit>("Edit20"), w.control<QLineEdit>("Edit21"),
                                       w.control<QLineEdit>("Edit22"), w.control<QLineEdit>("Edit24"),
                                       w.control<QLineEdit>("Edit25")};
        for (int i = 0; i < edits.size(); ++i)
            edits[i]->setText(fields[i]);
        w.clockPage.onSetClock();
    };
    set({"16", "12", "26", "12", "0"});
    QVERIFY(f.link.lineUnsure());
    set({"16", "12", "26", "13", "0"});

    QList<JournalEntry> entries = journal.readDay(QDate::currentDate());
    QCOMPARE(entries.size(), 4); // each set is on disk before its request goes out
    entries.removeIf([](const JournalEntry &e) { return e.stage == JournalEntry::Stage::Sent; });
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].outcome, Outcome::NoAnswer);
    QCOMPARE(entries[1].outcome, Outcome::Unconfirmed);
    QVERIFY2(entries[1].detail.contains(QStringLiteral("16.12.26 12:00")), qPrintable(entries[1].detail));
    auto *result = w.findChild<QLabel *>(QStringLiteral("LastResult"));
    QVERIFY2(result->text().contains(QStringLiteral("не подтверждено")), qPrintable(result->text()));
    QVERIFY(!result->text().contains(QStringLiteral("Часы ФР установлены")));
    // The register's clock as read back, not the one asked for.
    QCOMPARE(w.snapshot().clock->hour, 12);
}

void TestRegisterSnapshot::clockDifferenceInWholeMinutes_data()
{
    QTest::addColumn<int>("second");       // of the PC's minute at the read
    QTest::addColumn<int>("minutesAhead"); // the register's clock against the PC's, exactly
    QTest::addColumn<QString>("words");
    for (const int second : {0, 1, 30, 59}) {
        const QByteArray at = QByteArray::number(second);
        QTest::newRow("8 ahead, second " + at) << second << 8 << "ФР впереди ПК на 8 мин";
        QTest::newRow("8 behind, second " + at) << second << -8 << "ФР отстаёт от ПК на 8 мин";
        QTest::newRow("together, second " + at)
            << second << 0 << "Часы ФР идут с часами ПК (отличие менее минуты)";
    }
}

// The register gives its clock to the minute: a register exactly 8 minutes ahead reads as 8 at
// any second of the PC's minute (it read as 7, and two reads of one register disagreed).
void TestRegisterSnapshot::clockDifferenceInWholeMinutes()
{
    QFETCH(int, second);
    QFETCH(int, minutesAhead);
    QFETCH(QString, words);
    const QDateTime pc(QDate(2026, 3, 10), QTime(14, 5, second));
    const QDateTime registerClock = pc.addSecs(minutesAhead * 60);
    QCOMPARE(RegisterSnapshot::Clock::of(registerClock, pc).differenceInWords(), words);
}

QTEST_MAIN(TestRegisterSnapshot)
#include "test_register_snapshot.moc"
