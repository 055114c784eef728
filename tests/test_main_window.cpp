#include "link/cp1251.h"
#include "support/console_fixture.h"
#include "toolkit/app_context.h"
#include "toolkit/dialogs.h"

#include <QHash>
#include <QMessageBox>
#include <QtTest>

#include "support/emulator_peer.h"

namespace
{
// A register whose clock reads 31.12.05 23:59 and whose fiscal memory is erased, so the state
// read ends after its three single reads and one read of each loop.
SimulatedPort::Answer blankRegister(const QByteArray &request)
{
    switch (static_cast<std::uint8_t>(request.at(0))) {
    case 0x64:
        return reply("00 1F 0C 05 17 3B 00 00");
    case 0xE7:
        return reply("00 00 00");
    default:
        return SimulatedPort::bytes(QByteArray(1, '\0') +
                                    QByteArray(static_cast<std::uint8_t>(request.at(1)), '\xFF'));
    }
}

// Shows the window without reading anything (the port cannot be opened meanwhile).
void showQuietly(ConsoleFixture &f)
{
    f.port->setOpenFailure(OpenFailure::NotFound);
    f.form2->show();
    QVERIFY(QTest::qWaitForWindowActive(f.form2.get()));
    f.port->setOpenFailure(OpenFailure::None);
    f.port->clearEvents();
    f.dialogs.clear();
}

// The controls whose Enabled state the password edit decides, by a name for the tables.
QList<QWidget *> controlsNamed(MainWindow &w, const QString &name)
{
    static const QHash<QString, QStringList> groups{
        {"inputs",
         {"Label1", "Label2", "Label3", "Edit2", "Edit3", "Edit4", "RadioButton1", "RadioButton2",
          "StaticText1", "StaticText2", "StaticText3", "StaticText4", "StaticText5", "StaticText6"}},
        {"dates", {"Edit1", "Edit5", "Edit6", "Edit7", "Edit8", "Edit9"}},
        {"numbers", {"Edit10", "Edit11"}},
    };
    QList<QWidget *> controls;
    for (const QString &control : groups.value(name, {name}))
        controls.append(w.control(qPrintable(control)));
    return controls;
}

// Stop printing (BitBtn1) is not among them: its request carries no password.
const QStringList PasswordControlled{"BitBtn2", "BitBtn3", "BitBtn5", "BitBtn10", "BitBtn9",
                                     "BitBtn6", "BitBtn7", "inputs",  "dates",    "numbers"};
const QStringList SixOperations{"BitBtn2", "BitBtn3", "BitBtn5", "BitBtn7", "BitBtn10", "BitBtn6"};

void setEnabled(MainWindow &w, const QStringList &names, bool enabled)
{
    for (const QString &name : names)
        for (QWidget *c : controlsNamed(w, name))
            c->setEnabled(enabled);
}

QStringList enabledOf(MainWindow &w, const QStringList &names)
{
    QStringList out;
    for (const QString &name : names) {
        bool all = true;
        for (QWidget *c : controlsNamed(w, name))
            all = all && c->isEnabled();
        if (all)
            out << name;
    }
    return out;
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
  private slots:
    void frameControls();
    void showingReadsClockThenState();
    void pageChange_data();
    void pageChange();
    void refresh_data();
    void refresh();
    void passwordEdit_data();
    void passwordEdit();
    void setOperationsEnabled_data();
    void setOperationsEnabled();
    void submitInspectorPassword_data();
    void submitInspectorPassword();
    void passwordButton_data();
    void passwordButton();
    void closingEndsTheProgram();
    void windowFilledFromTheRegister();
    void oneFailureOneMessage_data();
    void oneFailureOneMessage();
    void loginHandsOverOnTheStatePage();
    void focusStaysAfterRefresh();
    void questionsDefaultToCancel_data();
    void questionsDefaultToCancel();
    void valuesQuestionShowsValuesApart();
    void tabOrder_data();
    void tabOrder();
    void reversedValuesAreSaidFirst_data();
    void reversedValuesAreSaidFirst();
};

void TestMainWindow::frameControls()
{
    ConsoleFixture f;
    const MainWindow &ui = *f.form2;
    QCOMPARE(f.form2->windowTitle(),
             QStringLiteral("Программа фининспектора (ФР \"ОРНЕТ-12Ф\" версия 5.10)"));
    QCOMPARE(ui.control<QTabWidget>("PageControl1")->currentWidget(), ui.control<QWidget>("TabSheet4"));
    QCOMPARE(ui.control<QTabWidget>("PageControl1")->tabText(1), QStringLiteral("Регистрация "));
    QVERIFY(!ui.control<QLabel>("Label5")->isEnabled() && !ui.control<QLineEdit>("Edit12")->isEnabled());
    QCOMPARE(ui.control<QLineEdit>("Edit12")->maxLength(), 5);
    QCOMPARE(ui.control<QLineEdit>("Edit12")->echoMode(), QLineEdit::Password);
    QVERIFY(ui.control<QPushButton>("BitBtn12")->isHidden());
    QVERIFY(!ui.control<QPushButton>("BitBtn8")->isHidden());
    QVERIFY(enabledOf(*f.form2, SixOperations).isEmpty());
}

void TestMainWindow::showingReadsClockThenState()
{
    ConsoleFixture f;
    f.port->setPeer(blankRegister);

    f.form2->show(); // the start page is still TabSheet4
    f.form2->SelectPageFromProgram(f.form2->control<QWidget>("TabSheet9"));

    const QList<QByteArray> writes = f.port->writes();
    QCOMPARE(writes.size(), 1 + 5);
    QCOMPARE(writes[0], hex("64 AB BE"));
    QCOMPARE(writes[1], hex("97 0C 00 BF E3 AD"));
    QCOMPARE(f.form2->control<QLineEdit>("Edit33")->text(), QStringLiteral("31"));
    QCOMPARE(f.form2->control<QLineEdit>("Edit28")->text(), QStringLiteral("0"));
    // Selecting the page from the program does not run the page change.
    QVERIFY(!f.form2->control<QPushButton>("BitBtn8")->isHidden());
    QVERIFY(!f.form2->control<QLineEdit>("Edit12")->isEnabled());

    // Each time the window becomes visible, both are read again.
    f.form2->hide();
    f.form2->show();
    QCOMPARE(f.port->writes().size(), 2 * writes.size());
}

void TestMainWindow::pageChange_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("refreshShown");
    QTest::addColumn<bool>("passwordEnabled");
    QTest::addColumn<bool>("readsClock");
    QTest::newRow("device state") << 0 << true << false << false;
    QTest::newRow("registration") << 1 << false << true << false;
    QTest::newRow("fiscal report") << 2 << false << true << false;
    QTest::newRow("EKLZ reports") << 3 << false << false << false;
    QTest::newRow("date and time") << 4 << true << false << true;
}

void TestMainWindow::pageChange()
{
    QFETCH(int, page);
    QFETCH(bool, refreshShown);
    QFETCH(bool, passwordEnabled);
    QFETCH(bool, readsClock);
    ConsoleFixture f;
    showQuietly(f);
    MainWindow &w = *f.form2;
    // Start from another page, with the opposite of what the new page must give.
    w.SelectPageFromProgram(page == 4 ? w.control<QWidget>("TabSheet3") : w.control<QWidget>("TabSheet4"));
    w.control<QPushButton>("BitBtn8")->setVisible(!refreshShown);
    w.control<QLabel>("Label5")->setEnabled(!passwordEnabled);
    w.control<QLineEdit>("Edit12")->setEnabled(!passwordEnabled);
    w.control<QPushButton>("BitBtn4")->setFocus();
    f.port->setPeer([](const QByteArray &) { return reply("A6"); }); // the clock read is refused

    w.control<QTabWidget>("PageControl1")->setCurrentIndex(page);

    QCOMPARE(!w.control<QPushButton>("BitBtn8")->isHidden(), refreshShown);
    QCOMPARE(w.control<QLabel>("Label5")->isEnabled(), passwordEnabled);
    QCOMPARE(w.control<QLineEdit>("Edit12")->isEnabled(), passwordEnabled);
    QCOMPARE(w.control<QLineEdit>("Edit12")->hasFocus(), passwordEnabled);
    QCOMPARE(f.port->writes(), readsClock ? QList<QByteArray>{hex("64 AB BE")} : QList<QByteArray>{});
    // The placeholders are no date and time: the set button is off whatever the page (it used
    // to stay enabled over them until a clock read judged them).
    QVERIFY(!w.control<QPushButton>("BitBtn9")->isEnabled());
}

void TestMainWindow::refresh_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("writes");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("device state") << 0 << 2 << QStringList{"Ошибка диагностики! Код: 129"};
    QTest::newRow("date and time") << 4 << 1 << QStringList{};
}

void TestMainWindow::refresh()
{
    QFETCH(int, page);
    QFETCH(int, writes);
    QFETCH(QStringList, messages);
    ConsoleFixture f;
    MainWindow &w = *f.form2;
    w.SelectPageFromProgram(w.control<QTabWidget>("PageControl1")->widget(page));
    QList<bool> refreshEnabledDuringReads;
    f.port->setPeer([&](const QByteArray &) {
        refreshEnabledDuringReads << w.control<QPushButton>("BitBtn8")->isEnabled();
        return reply("81");
    });

    QTest::mouseClick(w.control<QPushButton>("BitBtn8"), Qt::LeftButton);

    QCOMPARE(f.port->writes().size(), writes);
    QCOMPARE(f.port->writes().first(), hex("64 AB BE"));
    QCOMPARE(refreshEnabledDuringReads, QList<bool>(writes, false));
    QVERIFY(w.control<QPushButton>("BitBtn8")->isEnabled()); // whatever the outcome
    QCOMPARE(f.dialogs.texts(), messages);
}

void TestMainWindow::passwordEdit_data()
{
    QTest::addColumn<int>("radio"); // 0 none, 1 by dates, 2 by numbers
    QTest::addColumn<bool>("adminPasswords");
    QTest::addColumn<QString>("reportKind"); // the EKLZ kind's radio button, none: no kind chosen
    QTest::addColumn<bool>("registrationComplete");
    QTest::addColumn<bool>("given");
    QTest::addColumn<QStringList>("enabled");
    // Each button follows its page's check: the clock edits hold their placeholders (BitBtn9
    // was enabled over them), the EKLZ parameters of the page shown do not pass (BitBtn7 was
    // enabled over them).
    QTest::newRow("typed, nothing chosen")
        << 0 << false << "" << false << true << QStringList{"BitBtn3", "inputs"};
    QTest::newRow("typed, all chosen, by dates")
        << 1 << true << "RadioButton7" << true << true
        << QStringList{"BitBtn2", "BitBtn3", "BitBtn5", "BitBtn10", "BitBtn6", "inputs", "dates"};
    // The kind was a hidden label's caption, and "0" was no kind; a kind is now only what its
    // button chose.
    QTest::newRow("typed, by numbers, no kind")
        << 2 << false << "" << false << true << QStringList{"BitBtn3", "BitBtn5", "inputs", "numbers"};
    // The archive closing and the winter time send an administrator password, not this one:
    // they follow their own fields (clearing this one used to switch them off until one of
    // those was typed again).
    QTest::newRow("cleared") << 1 << true << "RadioButton7" << false << false
                             << QStringList{"BitBtn10", "BitBtn6"};
    // BitBtn2 stayed enabled without a password, and sent an empty one (a wrong one).
    QTest::newRow("cleared, registration complete")
        << 1 << true << "RadioButton7" << true << false << QStringList{"BitBtn10", "BitBtn6"};
}

void TestMainWindow::passwordEdit()
{
    QFETCH(int, radio);
    QFETCH(bool, adminPasswords);
    QFETCH(QString, reportKind);
    QFETCH(bool, registrationComplete);
    QFETCH(bool, given);
    QFETCH(QStringList, enabled);
    ConsoleFixture f;
    f.identify();
    MainWindow &w = *f.form2;
    if (radio == 1)
        w.control<QRadioButton>("RadioButton1")->setChecked(true);
    if (radio == 2)
        w.control<QRadioButton>("RadioButton2")->setChecked(true);
    if (adminPasswords) {
        w.control<QLineEdit>("Edit23")->setText("1111");
        w.control<QLineEdit>("Edit26")->setText("2222");
    }
    if (!reportKind.isEmpty())
        w.control<QRadioButton>(qPrintable(reportKind))->click();
    if (registrationComplete) {
        w.control<QLineEdit>("Edit2")->setText("123456789012");
        w.control<QLineEdit>("Edit3")->setText("770100000001");
        w.control<QLineEdit>("Edit4")->setText("1");
    }
    // Every control starts from the opposite of what a change to this text sets, so controls
    // the change leaves alone show it.
    if (!given)
        w.control<QLineEdit>("Edit12")->setText("12");
    setEnabled(w, PasswordControlled, !given);
    w.control<QPushButton>("BitBtn1")->setEnabled(true);

    w.control<QLineEdit>("Edit12")->setText(given ? "12" : "");

    QCOMPARE(enabledOf(w, PasswordControlled), enabled);
    QVERIFY(
        w.control<QPushButton>("BitBtn1")->isEnabled()); // a print can be stopped whatever the field holds
    QVERIFY(f.port->events().empty());
}

// Enabling lets each operation button follow its page's check; it used to switch all six on,
// the registration's over three empty fields and the fiscal report's with no kind chosen.
void TestMainWindow::setOperationsEnabled_data()
{
    QTest::addColumn<bool>("inputsComplete");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("inputs empty") << false << QStringList{"BitBtn3"};
    QTest::newRow("inputs complete") << true << SixOperations;
}

void TestMainWindow::setOperationsEnabled()
{
    QFETCH(bool, inputsComplete);
    QFETCH(QStringList, enabled);
    ConsoleFixture f;
    f.identify();
    MainWindow &w = *f.form2;
    w.control<QLineEdit>("Edit12")->setText("12");
    if (inputsComplete) {
        w.control<QLineEdit>("Edit2")->setText("123456789012");
        w.control<QLineEdit>("Edit3")->setText("770100000001");
        w.control<QLineEdit>("Edit4")->setText("1");
        w.control<QRadioButton>("RadioButton2")->setChecked(true);
        w.control<QRadioButton>("RadioButton8")->setChecked(true);
        w.control<QLineEdit>("Edit23")->setText("1111");
        w.control<QLineEdit>("Edit26")->setText("2222");
    }
    // BitBtn9 follows its date and time (placeholders here) and the block; stop printing neither.
    const QStringList others{"BitBtn1"};
    for (bool flag : {false, true}) {
        setEnabled(w, SixOperations, !flag);
        setEnabled(w, others, true);
        w.control<QPushButton>("BitBtn12")->setVisible(flag);
        w.SetOperationsEnabled(flag);
        QCOMPARE(enabledOf(w, SixOperations), flag ? enabled : QStringList{});
        QCOMPARE(w.control<QPushButton>("BitBtn12")->isHidden(), flag);
        QCOMPARE(enabledOf(w, others), others);
    }
    QVERIFY(f.port->events().empty());
}

void TestMainWindow::submitInspectorPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("fill");
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("code"); // -1: no answer
    QTest::newRow("empty, zero fill")
        << "" << 0x00 << reply("00 00 00") << hex("8F 00 00 00 00 00 24 1F") << 0;
    QTest::newRow("two characters, blank fill")
        << "12" << 0x20 << reply("91 00 00") << hex("8F 31 32 20 20 20 8A 75") << 0x91;
    QTest::newRow("five characters") << "12345" << 0x20 << reply("87") << hex("8F 31 32 33 34 35 80 4A")
                                     << 0x87;
    QTest::newRow("silent") << "12" << 0x00 << SimulatedPort::silence() << hex("8F 31 32 00 00 00 58 6C")
                            << -1;
}

void TestMainWindow::submitInspectorPassword()
{
    QFETCH(QString, password);
    QFETCH(int, fill);
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(QByteArray, frame);
    QFETCH(int, code);
    ConsoleFixture f;
    f.port->setScript({answer});
    QCOMPARE(f.link.OpenPort(), 0);

    const RegisterResult<Done> result = RegisterClient(f.link).submitInspectorPassword(
        cp1251::encode(password), std::uint8_t(fill), RegisterClient::Unlocks::Other);

    QCOMPARE(result.ok() || result.failure().kind != RegisterFailure::NoAnswer, code >= 0);
    if (code >= 0)
        QCOMPARE(result.ok() ? 0 : int(result.failure().code), code);
    QCOMPARE(f.port->writes(), QList<QByteArray>{frame});
    QCOMPARE(f.port->sleeps(), QList<int>{300});
    QVERIFY(f.port->isOpen()); // the caller's port stays open
}

void TestMainWindow::passwordButton_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("password");
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<bool>("unblocked");
    QTest::addColumn<QStringList>("messages");
    const QByteArray none;
    QTest::newRow("accepted") << 1 << "12" << reply("00 00 00") << true << QStringList{};
    QTest::newRow("0x91 is an ordinary refusal")
        << 2 << "12" << reply("91 00 00") << false << QStringList{"Ошибка ввода пароля фининспектора 145"};
    QTest::newRow("silent") << 1 << "12" << SimulatedPort::silence() << false << QStringList{texts::NoAnswer};
    // It sent five zero bytes, a wrong password the register locks itself for.
    QTest::newRow("empty password sends nothing") << 1 << "" << reply("91 00 00") << false << QStringList{};
    // The password cannot be typed on the state page: the button sent the field's old text.
    QTest::newRow("state page sends nothing") << 0 << "12" << reply("91 00 00") << false << QStringList{};
}

void TestMainWindow::passwordButton()
{
    QFETCH(int, page);
    QFETCH(QString, password);
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(bool, unblocked);
    QFETCH(QStringList, messages);
    ConsoleFixture f;
    MainWindow &w = *f.form2;
    showQuietly(f);
    f.identify();
    w.control<QTabWidget>("PageControl1")->setCurrentIndex(1);
    w.control<QLineEdit>("Edit12")->setText(password);
    w.control<QTabWidget>("PageControl1")->setCurrentIndex(page);
    w.SetOperationsEnabled(false);
    QCOMPARE(w.control<QPushButton>("BitBtn12")->isEnabled(), page != 0 && !password.isEmpty());
    f.port->clearEvents();
    f.port->setScript({answer});

    QTest::mouseClick(w.control<QPushButton>("BitBtn12"), Qt::LeftButton);

    const bool sent = page != 0 && !password.isEmpty();
    // The register's factory number is read first, in the same opening.
    const QList<QByteArray> expected{ConsoleFixture::identityRead, hex("8F 31 32 00 00 00 58 6C")};
    QCOMPARE(f.port->writes(), sent ? expected : QList<QByteArray>{});
    QCOMPARE(w.control<QPushButton>("BitBtn3")->isEnabled(), unblocked);
    QCOMPARE(w.control<QPushButton>("BitBtn12")->isHidden(), unblocked);
    QCOMPARE(f.dialogs.texts(), messages);
    QVERIFY(!f.port->isOpen());
    if (unblocked) // the button is gone: the focus is on the password, not on «Закрыть»
        QVERIFY(w.control<QLineEdit>("Edit12")->hasFocus());
}

void TestMainWindow::closingEndsTheProgram()
{
    ConsoleFixture f;
    f.form2->SetOperationsEnabled(false);
    QTest::mouseClick(f.form2->control<QPushButton>("BitBtn4"), Qt::LeftButton);
    QCOMPARE(f.terminateRequests, 1);
    f.form2->close();
    QCOMPARE(f.terminateRequests, 2);
    QVERIFY(f.port->events().empty());
    QVERIFY(f.dialogs.shown.isEmpty());
}

// The login's way in against the in-process register: showing the window reads clock and state,
// then the diagnostics walk its day totals.
void TestMainWindow::windowFilledFromTheRegister()
{
    ConsoleFixture f;
    DemoRegisterOnLine demo(*f.port);
    RegisterModel &model = demo.model;
    const QDate today = model.now().date();

    f.form2->show();
    f.form2->SelectPageFromProgram(f.form2->control<QWidget>("TabSheet9"));
    f.form2->statePage.onReadDayTotals();

    QVERIFY(f.dialogs.texts().isEmpty());
    const RegisterState &r = model.state();
    const MainWindow &s = *f.form2;
    QCOMPARE(s.control<QLineEdit>("Edit27")->text(), QString::fromLatin1(r.factoryNumber));
    QCOMPARE(s.control<QLabel>("Label35")->text(), QStringLiteral("ЗАКРЫТА"));
    QCOMPARE(s.control<QLabel>("Label36")->text(), QStringLiteral("ФИСКАЛЬНЫЙ"));
    QCOMPARE((QStringList{s.control<QLineEdit>("Edit33")->text(), s.control<QLineEdit>("Edit34")->text(),
                          s.control<QLineEdit>("Edit35")->text()}),
             (QStringList{QString::number(today.day()), QString::number(today.month()),
                          QString::number(today.year() % 100)}));
    QCOMPARE(f.form2->control<QLineEdit>("Edit20")->text(), s.control<QLineEdit>("Edit33")->text());
    QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QString::number(r.registrations.size()));
    const Registration &last = r.registrations.back();
    QCOMPARE(s.control<QLineEdit>("Edit40")->text(), QString::fromLatin1(last.number));
    QCOMPARE(s.control<QLineEdit>("Edit38")->text(), QString::fromLatin1(last.inn));
    QCOMPARE(s.control<QLabel>("Label8")->text(), last.date.toString("dd MM yyyy"));
    QCOMPARE(s.control<QLineEdit>("Edit29")->text(), QString::number(r.currentActivations().size()));
    const Activation &eklz = r.currentActivations().back();
    QCOMPARE(s.control<QLineEdit>("Edit32")->text(), QString::fromLatin1(eklz.eklzNumber));
    QCOMPARE(s.control<QLabel>("Label9")->text(), eklz.date.toString("dd MM yyyy"));
    QCOMPARE(s.control<QLabel>("Label11")->text(),
             eklz.archiveClosed ? QStringLiteral("ЗАКРЫТ") : QStringLiteral("ОТКРЫТ"));
    QCOMPARE(s.control<QLineEdit>("Edit39")->text(), QString::number(r.dayTotals.size()));
    const QDate closing = r.dayTotals.back().date;
    QCOMPARE((QStringList{s.control<QLineEdit>("Edit41")->text(), s.control<QLineEdit>("Edit42")->text(),
                          s.control<QLineEdit>("Edit43")->text()}),
             (QStringList{QString::number(closing.day()), QString::number(closing.month()),
                          QString::number(closing.year() % 100)}));
    QVERIFY(s.control<QLabel>("Panel5")->isHidden());
    QVERIFY(!f.port->isOpen());
}

// A port that will not open, or a register that does not answer, is said once per action: the
// port's failure was not said at all, and «Обновить» waited 7 s twice and said so twice.
void TestMainWindow::oneFailureOneMessage_data()
{
    QTest::addColumn<bool>("portGone");
    QTest::addColumn<bool>("byShowing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("writes");
    QTest::newRow("refresh, port gone") << true << false << texts::PortNotOpened << 0;
    QTest::newRow("refresh, silent register") << false << false << texts::NoAnswer << 1;
    QTest::newRow("showing, port gone") << true << true << texts::PortNotOpened << 0;
    QTest::newRow("showing, silent register") << false << true << texts::NoAnswer << 1;
}

void TestMainWindow::oneFailureOneMessage()
{
    QFETCH(bool, portGone);
    QFETCH(bool, byShowing);
    QFETCH(QString, message);
    QFETCH(int, writes);
    ConsoleFixture f;
    MainWindow &w = *f.form2;
    w.SelectPageFromProgram(w.control<QWidget>("TabSheet9"));
    if (portGone)
        f.port->setOpenFailure(OpenFailure::NotFound);
    else
        f.port->setPeer([](const QByteArray &) { return SimulatedPort::silence(); });

    if (byShowing)
        w.show();
    else
        w.onRefresh();

    QCOMPARE(f.dialogs.texts(), QStringList{message});
    QCOMPARE(f.port->writes().size(), writes);
    if (portGone)
        QCOMPARE(f.dialogs.fullTexts().first(), message + QStringLiteral("\nПорт «COM1» не найден."));
}

// After a registration hid the window on the registration page, the next login showed the
// date page, then jumped to the state page with no «Обновить» and an editable password.
void TestMainWindow::loginHandsOverOnTheStatePage()
{
    ConsoleFixture f;
    MainWindow &w = *f.form2;
    showQuietly(f);
    w.control<QTabWidget>("PageControl1")->setCurrentWidget(w.control<QWidget>("TabSheet1"));
    QVERIFY(w.control<QPushButton>("BitBtn8")->isHidden() && w.control<QLineEdit>("Edit12")->isEnabled());
    w.hide();
    QWidget *pageAtFirstRead = nullptr;
    f.port->setPeer([&](const QByteArray &request) {
        if (!pageAtFirstRead)
            pageAtFirstRead = w.control<QTabWidget>("PageControl1")->currentWidget();
        return blankRegister(request);
    });

    w.ShowPageAfterLogin();
    w.show();

    QCOMPARE(pageAtFirstRead, w.control<QWidget>("TabSheet9"));
    QCOMPARE(f.port->writes().size(), 1 + 5); // the same reads, in the same order
    QCOMPARE(f.port->writes().first(), hex("64 AB BE"));
    QVERIFY(!w.control<QPushButton>("BitBtn8")->isHidden());
    QVERIFY(!w.control<QLineEdit>("Edit12")->isEnabled());
}

// «Обновить» disables itself while it reads: the focus went to the next button, «Закрыть», and
// one Space ended the program.
void TestMainWindow::focusStaysAfterRefresh()
{
    ConsoleFixture f;
    MainWindow &w = *f.form2;
    showQuietly(f);
    w.SelectPageFromProgram(w.control<QWidget>("TabSheet9"));
    f.port->setPeer(blankRegister);
    w.control<QPushButton>("BitBtn8")->setFocus();
    QVERIFY(w.control<QPushButton>("BitBtn8")->hasFocus());

    QTest::keyClick(w.control<QPushButton>("BitBtn8"), Qt::Key_Space);

    QVERIFY(!f.port->writes().isEmpty());
    QVERIFY(w.control<QPushButton>("BitBtn8")->hasFocus());
    QCOMPARE(f.terminateRequests, 0);
}

// Both questions ask before something that cannot be undone: Enter and Esc cancel (OK was the
// default, so Enter, Enter closed the EKLZ archive).
void TestMainWindow::questionsDefaultToCancel_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void TestMainWindow::questionsDefaultToCancel()
{
    QFETCH(int, key);
    MessageBoxDialogs dialogs;
    QTimer::singleShot(0, [key] {
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key(key));
    });
    QVERIFY(!dialogs.ConfirmOkCancel(QStringLiteral("Вы действительно хотите закрыть архив в ЭКЛЗ?")));
}

// The registration question shows its values in a monospace font, where l and 1, O and 0 differ;
// what it shows stays text (a value with markup is shown as typed) and Enter still cancels.
void TestMainWindow::valuesQuestionShowsValuesApart()
{
    MessageBoxDialogs dialogs;
    QString shownText;
    QTimer::singleShot(0, [&shownText] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        shownText = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    ValuesQuestion question{QStringLiteral("Фискализировать ФР?"),
                            {{QStringLiteral("ИНН"), QStringLiteral("5001 0073 2259")},
                             {QStringLiteral("Заводской номер ФР"), QStringLiteral("<b>0012</b>")}},
                            QStringLiteral("ИНН не проходит проверку <i>"),
                            QStringLiteral("Отменить её нельзя.")};
    QVERIFY(!dialogs.ConfirmValues(question));
    QVERIFY(shownText.contains(QStringLiteral("font-family: monospace")));
    QVERIFY(shownText.contains(QStringLiteral("5001&nbsp;0073&nbsp;2259")));
    QVERIFY(shownText.contains(QStringLiteral("&lt;b&gt;0012&lt;/b&gt;")));
    QVERIFY(shownText.contains(QStringLiteral("проверку &lt;i&gt;")));
    QVERIFY(!shownText.contains(QStringLiteral("<b>0012")));
}

void TestMainWindow::tabOrder_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order"); // from the page's first field, round to it again
    // «Обновить» is seen here; the password field is not editable.
    QTest::newRow("date and time") << 4
                                   << QStringList{"Edit20",
                                                  "Edit21",
                                                  "Edit22",
                                                  "Edit24",
                                                  "Edit25",
                                                  "BitBtn9",
                                                  "Edit26",
                                                  "BitBtn6",
                                                  "BitBtn8",
                                                  "BitBtn4",
                                                  "qt_tabwidget_tabbar",
                                                  "Edit20"};
    // The password is typed here; «Обновить» is not seen.
    QTest::newRow("registration")
        << 1 << QStringList{"Edit2", "Edit3", "Edit4", "BitBtn3", "Edit12", "BitBtn4", "qt_tabwidget_tabbar",
                            "Edit2"};
}

// Tab goes through the page's fields top to bottom and its buttons, then «Обновить», the
// password, and «Закрыть» last (it ran password, tabs, «Закрыть», then the page).
void TestMainWindow::tabOrder()
{
    QFETCH(int, page);
    QFETCH(QStringList, order);
    ConsoleFixture f;
    MainWindow &w = *f.form2;
    w.control<QTabWidget>("PageControl1")->setCurrentIndex(page);
    showQuietly(f);
    f.identify();
    w.control<QLineEdit>("Edit12")->setText("1");
    w.control<QLineEdit>("Edit26")->setText("1");
    for (const auto &[edit, text] : {std::pair{w.control<QLineEdit>("Edit20"), "17"},
                                     {w.control<QLineEdit>("Edit21"), "12"},
                                     {w.control<QLineEdit>("Edit22"), "26"},
                                     {w.control<QLineEdit>("Edit24"), "10"},
                                     {w.control<QLineEdit>("Edit25"), "15"}})
        edit->setText(QString::fromLatin1(text));
    w.control<QTabWidget>("PageControl1")->widget(page)->findChild<QWidget *>(order.first())->setFocus();
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(walked, order);
}

void TestMainWindow::reversedValuesAreSaidFirst_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("values"); // edit=text, in order
    QTest::addColumn<QString>("warning");    // under the field and in the question; empty: none
    QTest::newRow("fiscal, dates") << "fiscal" << QStringList{"Edit1=5", "Edit5=3", "Edit6=25",
                                                              "Edit7=1", "Edit8=3", "Edit9=25"}
                                   << "Начальная дата 05.03.25 позже конечной 01.03.25";
    QTest::newRow("fiscal, same day")
        << "fiscal" << QStringList{"Edit1=1", "Edit5=3", "Edit6=25", "Edit7=1", "Edit8=3", "Edit9=25"} << "";
    QTest::newRow("fiscal, numbers") << "fiscal" << QStringList{"Edit10=300", "Edit11=200"}
                                     << "Начальный номер 300 больше конечного 200";
    QTest::newRow("fiscal, numbers in order") << "fiscal" << QStringList{"Edit10=200", "Edit11=300"} << "";
    QTest::newRow("EKLZ, shifts") << "eklz" << QStringList{"RadioButton3", "Edit52=0300", "Edit53=0200"}
                                  << "Начальный номер 300 больше конечного 200";
    QTest::newRow("EKLZ, dates across a year")
        << "eklz" << QStringList{"RadioButton4", "Edit54=010126", "Edit57=311225"}
        << "Начальная дата 01.01.26 позже конечной 31.12.25";
    QTest::newRow("EKLZ, dates in order")
        << "eklz" << QStringList{"RadioButton4", "Edit54=311225", "Edit57=010126"} << "";
    // The register's clock was read as 31.12.05 23:59.
    QTest::newRow("clock, a minute back")
        << "clock" << QStringList{"Edit25=58"}
        << "Новое время 31.12.05 23:58 раньше часов ФР (31.12.05 23:59 при последнем чтении)";
    QTest::newRow("clock, the minute read") << "clock" << QStringList{"Edit25=59"} << "";
}

// A start after the end, or a clock set back, is said under the field and asked about before
// anything is sent (the register's refusal names no value); «Отмена» sends nothing.
void TestMainWindow::reversedValuesAreSaidFirst()
{
    QFETCH(QString, page);
    QFETCH(QStringList, values);
    QFETCH(QString, warning);
    ConsoleFixture f;
    MainWindow &w = *f.form2;
    f.port->setScript({reply("00 1F 0C 05 17 3B 00 00")});
    w.clockPage.readClock();
    f.port->clearEvents();
    w.control<QLineEdit>("Edit12")->setText("1");
    QWidget *tab = page == "fiscal" ? w.control<QWidget>("TabSheet2")
                   : page == "eklz" ? w.control<QWidget>("TabSheet3")
                                    : w.control<QWidget>("TabSheet4");
    if (page == "fiscal")
        (values.first().startsWith("Edit10") ? w.control<QRadioButton>("RadioButton2")
                                             : w.control<QRadioButton>("RadioButton1"))
            ->setChecked(true);
    for (const QString &value : values) {
        if (!value.contains('=')) {
            tab->findChild<QRadioButton *>(value)->setChecked(true);
            continue;
        }
        tab->findChild<QLineEdit *>(value.section('=', 0, 0))->setText(value.section('=', 1));
    }
    QStringList shown;
    for (QLabel *label : tab->findChildren<QLabel *>())
        if (label->objectName().endsWith("Warning") && label->objectName() != "InnWarning" &&
            label->isVisibleTo(tab))
            shown << label->text();
    QCOMPARE(shown, warning.isEmpty() ? QStringList() : QStringList{warning});

    f.dialogs.confirmAnswers = {false};
    QPushButton *run = page == "fiscal" ? w.control<QPushButton>("BitBtn5")
                       : page == "eklz" ? w.control<QPushButton>("BitBtn7")
                                        : w.control<QPushButton>("BitBtn9");
    QVERIFY(run->isEnabled());
    f.port->setScript({reply("00 00 00"), reply("00 00 00 00 00")});
    run->click();
    if (warning.isEmpty()) {
        QVERIFY(f.dialogs.questions().isEmpty());
        QVERIFY(f.port->openCount() > 0);
    } else {
        QCOMPARE(f.dialogs.questions().size(), 1);
        QVERIFY2(f.dialogs.questions().first().startsWith(warning),
                 qPrintable(f.dialogs.questions().first()));
        QCOMPARE(f.port->openCount(), 0);
    }
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
