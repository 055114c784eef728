// One fault of the register a row: the message the inspector sees, the journal's entry (outcome
// and code) and the status bar say the same thing about the same operation.
#include "record/journal.h"
#include "support/console_fixture.h"
#include "support/emulator_peer.h"
#include "toolkit/app_context.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(Outcome)
using FaultSetting = std::function<void(Faults &)>;
Q_DECLARE_METATYPE(FaultSetting)

// Noise read as a result code: whichever it is, every place says the same one.
const int AnyCode = -2;

class TestFaultAgreement : public QObject
{
    Q_OBJECT
  private slots:
    void fiscalReport_data();
    void fiscalReport();
};

// A fiscal report (the inspector password, then the report's request, 0x8F) against the
// in-process register with each of its faults.
void TestFaultAgreement::fiscalReport_data()
{
    QTest::addColumn<FaultSetting>("fault");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("code");       // the register's result code, or AnyCode
    QTest::addColumn<QString>("message"); // %1: the code

    QTest::newRow("silent") << FaultSetting([](Faults &f) { f.silent = {0x8F}; }) << Outcome::NoAnswer << -1
                            << texts::NoAnswer;
    QTest::newRow("cut short") << FaultSetting([](Faults &f) { f.cutTo = {{0x8F, 1}}; }) << Outcome::ShortAnswer
                               << -1 << texts::ShortAnswer;
    QTest::newRow("pause inside the answer")
        << FaultSetting([](Faults &f) { f.pauses = {{0x8F, {1, 60}}}; }) << Outcome::ShortAnswer << -1
        << texts::ShortAnswer;
    // A refusal is said with its code: the register's busy answer, a code, or noise read as one.
    const QString refused = texts::InspectorPasswordError + QStringLiteral("%1");
    QTest::newRow("busy") << FaultSetting([](Faults &f) { f.busyNext = 1; }) << Outcome::Refused << 0xA3
                          << refused;
    QTest::newRow("refused") << FaultSetting([](Faults &f) { f.refuse = {{0x8F, 0x91}}; }) << Outcome::Refused
                             << 0x91 << refused;
    QTest::newRow("garbage") << FaultSetting([](Faults &f) { f.garbage = {0x8F}; }) << Outcome::Refused
                             << AnyCode << refused;
}

void TestFaultAgreement::fiscalReport()
{
    QFETCH(FaultSetting, fault);
    QFETCH(Outcome, outcome);
    QFETCH(int, code);
    QFETCH(QString, message);

    QTemporaryDir dir;
    Journal journal(dir.path());
    ConsoleFixture f;
    f.form2->setJournal(&journal);
    f.showWithoutReads();
    RegisterState state = demoState(QDateTime::currentDateTime());
    fault(state.faults);
    RegisterModel model(state);
    EmulatorPeer peer(*f.port, model);

    MainWindow &w = *f.form2;
    w.SelectPageFromProgram(w.control<QWidget>("TabSheet2"));
    w.control<QLineEdit>("Edit12")->setText(QString::fromLatin1(defaults::InspectorPassword));
    w.control<QRadioButton>("RadioButton2")->setChecked(true);
    w.control<QLineEdit>("Edit10")->setText("1");
    w.control<QLineEdit>("Edit11")->setText("36");
    w.control<QPushButton>("BitBtn5")->click();

    const QList<JournalEntry> entries = journal.readDay(QDate::currentDate());
    QVERIFY(!entries.isEmpty());
    const JournalEntry &entry = entries.last(); // after the show's, with no port
    QCOMPARE(entry.operation, QStringLiteral("фискальный отчёт"));
    QCOMPARE(entry.outcome, outcome);
    if (code != AnyCode)
        QCOMPARE(entry.code, code);
    const QString status = w.findChild<QLabel *>(QStringLiteral("LastResult"))->text();
    QCOMPARE(status, entry.operation + QStringLiteral(": ") + outcomeText(entry));
    if (outcome == Outcome::Refused) {
        QVERIFY(entry.code >= 0);
        QVERIFY2(status.contains(QStringLiteral("код %1 ").arg(entry.code)), qPrintable(status));
        message = message.arg(entry.code);
    }
    QCOMPARE(f.dialogs.texts(), QStringList{message});
}

QTEST_MAIN(TestFaultAgreement)
#include "test_fault_agreement.moc"
