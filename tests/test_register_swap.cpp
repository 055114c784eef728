#include "emulator/register_state.h"
#include "record/journal.h"
#include "support/emulator_peer.h"
#include "support/login_fixture.h"
#include "toolkit/handlers.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <optional>

// What the inspector does on the main window.
using Step = std::function<void(MainWindow &)>;
Q_DECLARE_METATYPE(Step)

namespace
{
const QString InspectorPassword = QString::fromLatin1(defaults::InspectorPassword);
const QString AdminPassword = QString::fromLatin1(defaults::AdministratorPassword);

// Signed in to the demo register A with a journal; register B, another factory number, waits to
// be put on the same cable.
struct TwoRegisters {
    TwoRegisters() : journal(dir.filePath("journal")), a(*f.port), b(stateOfB(a.model.state()))
    {
        f.form2->setJournal(&journal);
        f.login(QString::fromLatin1(defaults::AuthorizationPassword));
    }
    static RegisterState stateOfB(RegisterState s)
    {
        s.factoryNumber.back() = s.factoryNumber.back() == '9' ? '8' : '9';
        return s;
    }
    QString numberOf(const RegisterModel &model) const { return QString::fromLatin1(model.state().factoryNumber); }
    QString switchNotice() const
    {
        return QStringLiteral("Подключён другой ФР: заводской номер %1 (был %2)").arg(numberOf(b), numberOf(a.model));
    }
    // The register that answers from now on.
    void swap() { onLine.emplace(*f.port, b); }
    QStringList journalled(const QString &operation) const
    {
        QStringList out;
        for (const JournalEntry &e : journal.readDay(QDate::currentDate()))
            if (e.operation == operation)
                out << e.factoryNumber + u' ' + (e.stage == JournalEntry::Stage::Sent ? "отправлено" : outcomeText(e));
        return out;
    }

    QTemporaryDir dir;
    Journal journal; // outlives the window that writes to it
    LoginFixture f;
    DemoRegisterOnLine a;
    RegisterModel b;
    std::optional<EmulatorPeer> onLine;
};

bool SendsNothingButReads(const QByteArray &request)
{
    const auto code = std::uint8_t(request.at(0));
    return code == cmd::ReadMemory.code || code == cmd::ReadShiftFlag.code || code == cmd::ReadClock.code;
}
} // namespace

class TestRegisterSwap : public QObject
{
    Q_OBJECT
  private slots:
    void requestGoesOnlyToTheRegisterAsked_data();
    void requestGoesOnlyToTheRegisterAsked();
    void walkOverTwoRegistersKeepsNothing();
};

// Signed in to A, its inputs typed, A replaced by B on the cable: each operation that sends a
// password or cannot be undone reads B's factory number, sends nothing more, and starts B's
// session as a state read that finds it does.
void TestRegisterSwap::requestGoesOnlyToTheRegisterAsked_data()
{
    QTest::addColumn<Step>("prepare");
    QTest::addColumn<Step>("run");
    QTest::addColumn<QString>("operation"); // as journalled

    const Step inspector = [](MainWindow &w) { w.control<QLineEdit>("Edit12")->setText(InspectorPassword); };
    // Its own submission is offered while the register is blocked.
    QTest::newRow("inspector password") << Step([inspector](MainWindow &w) {
        w.control<QTabWidget>("PageControl1")->setCurrentWidget(w.control<QWidget>("TabSheet1"));
        inspector(w);
        w.SetOperationsEnabled(false);
    }) << Step([](MainWindow &w) { w.onSubmitPassword(); })
                                        << "подача пароля фининспектора";
    QTest::newRow("fiscal report") << Step([inspector](MainWindow &w) {
        inspector(w);
        w.control<QRadioButton>("RadioButton2")->setChecked(true);
        w.control<QLineEdit>("Edit10")->setText("1");
        w.control<QLineEdit>("Edit11")->setText("36");
    }) << Step([](MainWindow &w) { w.fiscalPage.onPrintReport(); })
                                   << "фискальный отчёт";
    QTest::newRow("activation") << inspector << Step([](MainWindow &w) { w.registrationPage.onActivateEklz(); })
                                << "активизация ЭКЛЗ";
    QTest::newRow("archive closing") << Step([](MainWindow &w) {
        w.control<QLineEdit>("Edit23")->setText(AdminPassword);
    }) << Step([](MainWindow &w) { w.eklzPage.onCloseArchive(); })
                                     << "закрытие архива ЭКЛЗ";
    QTest::newRow("winter time") << Step([](MainWindow &w) {
        w.control<QLineEdit>("Edit26")->setText(AdminPassword);
    }) << Step([](MainWindow &w) { w.clockPage.onSwitchToWinterTime(); })
                                 << "зимнее время";
    QTest::newRow("clock set") << Step([](MainWindow &w) {
        const QDate next = QDate::currentDate().addDays(1);
        w.control<QLineEdit>("Edit20")->setText(QString::number(next.day()));
        w.control<QLineEdit>("Edit21")->setText(QString::number(next.month()));
        w.control<QLineEdit>("Edit22")->setText(QString::number(next.year() % 100));
        w.control<QLineEdit>("Edit24")->setText("12");
        w.control<QLineEdit>("Edit25")->setText("0");
    }) << Step([](MainWindow &w) { w.clockPage.onSetClock(); })
                               << "установка часов";
}

void TestRegisterSwap::requestGoesOnlyToTheRegisterAsked()
{
    QFETCH(Step, prepare);
    QFETCH(Step, run);
    QFETCH(QString, operation);
    TwoRegisters t;
    MainWindow &w = *t.f.form2;
    QVERIFY(w.isVisible());
    QCOMPARE(w.session().snapshot().factoryNumber.value_or(QString()), t.numberOf(t.a.model));
    prepare(w);
    const RegisterState before = t.b.state();

    t.f.port->clearEvents();
    t.f.dialogs.clear();
    t.swap();
    RunHandler(t.f.dialogs, [&] { run(w); });

    // Only reads reached B: no password, no setting, no report.
    const QList<QByteArray> writes = t.f.port->writes();
    QVERIFY(!writes.isEmpty());
    for (const QByteArray &request : writes)
        QVERIFY2(SendsNothingButReads(request), request.toHex(' ').constData());
    QCOMPARE(t.b.state().registrations.size(), before.registrations.size());
    QCOMPARE(t.b.state().currentActivations().size(), before.currentActivations().size());
    QCOMPARE(t.b.state().currentActivations().back().archiveClosed, before.currentActivations().back().archiveClosed);
    QCOMPARE(t.b.state().clockOffsetSeconds, before.clockOffsetSeconds);
    QVERIFY(!t.b.printing());

    // B's session begins: said, journalled, nothing typed for A kept.
    QVERIFY2(t.f.dialogs.texts().contains(t.switchNotice()), qPrintable(t.f.dialogs.texts().join(" | ")));
    QCOMPARE(w.session().snapshot().factoryNumber.value_or(QString()), t.numberOf(t.b));
    for (const char *edit : {"Edit12", "Edit23", "Edit26"})
        QVERIFY2(w.control<QLineEdit>(edit)->text().isEmpty(), edit);
    QCOMPARE(t.journalled(QStringLiteral("подключён другой ФР")).size(), 1);
    // The operation never went out: no «отправлено», no success, under either number.
    const QStringList entries = t.journalled(operation);
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries[0].startsWith(t.numberOf(t.b) + QStringLiteral(" не отправлено")), qPrintable(entries[0]));
}

// A register swapped while the day-total walk runs: the walk reads on from B, finds B's number
// at its end, and keeps no count for either register.
void TestRegisterSwap::walkOverTwoRegistersKeepsNothing()
{
    TwoRegisters t;
    MainWindow &w = *t.f.form2;
    QVERIFY(w.isVisible());
    t.f.dialogs.clear();
    // Between two records the window takes its events: the swap comes with the first of them.
    QTimer::singleShot(0, [&t] { t.swap(); });
    RunHandler(t.f.dialogs, [&] { w.statePage.onReadDayTotals(); });

    QVERIFY(t.onLine.has_value());
    // The walk speaks on its panel.
    const QString said = w.control<QLabel>("Panel5")->text();
    QVERIFY2(said.startsWith(t.switchNotice()), qPrintable(said));
    QCOMPARE(w.session().snapshot().factoryNumber.value_or(QString()), t.numberOf(t.b));
    QVERIFY(!w.session().snapshot().dayTotals);
    const QStringList walks = t.journalled(QStringLiteral("диагностика"));
    QCOMPARE(walks.size(), 1);
    QVERIFY2(walks[0].contains(QStringLiteral("не подтверждено")), qPrintable(walks[0]));
}

QTEST_MAIN(TestRegisterSwap)
#include "test_register_swap.moc"
