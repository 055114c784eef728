/*
 * Drives the registration page through a scripted port and checks three things together: the bytes
 * written, the dialogs shown and the window left open at the end. Most runs sign in with a known
 * password, fill the page, queue answers and press a button, so the handler has finished by the
 * time the checks start. An operation that gets through writes an identity read, a password
 * exchange and a registration request, in that order, and then swaps the main window for the login
 * window. One that stops earlier leaves the main window and its password field as they were. The
 * last test replaces the script with an in-process register, so that what was written can be read
 * back.
 */
#include "link/frame_crc.h"
#include "support/console_fixture.h"
#include "toolkit/app_context.h"
#include "toolkit/inputs.h"

#include <QtTest>

#include "support/emulator_peer.h"

// QtTest carries column values in QVariant, so this type has to be a known metatype before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(SimulatedPort::Answer)

namespace
{

// The inspector is signed in: the main window is up (its reads at show find no port, so they
// send nothing), the login window is hidden, and the password is typed.
void signedIn(ConsoleFixture &f, QWidget &login, const QString &password = QStringLiteral("123"))
{
    // The fixture's window is handed the address of the caller's widget, so login has to stay
    // alive while an operation may still show it. The tests keep it as a local for the whole run.
    f.form2->setLoginWindow(&login);
    f.showWithoutReads();
    f.identify();
    // The default "123" is the source of the bytes 31 32 33 20 20 expected in the password
    // exchange: three digits, then spaces up to five.
    f.form2->control<QLineEdit>("Edit12")->setText(password);
}

// Sets the three inputs through setText, which emits textChanged, so the page reacts as it does to
// typing. Edit4 takes the new password; the current one stays in Edit12 and is set separately.
void typeInputs(ConsoleFixture &f, const QString &number, const QString &inn, const QString &password)
{
    f.form2->control<QLineEdit>("Edit2")->setText(number);
    f.form2->control<QLineEdit>("Edit3")->setText(inn);
    f.form2->control<QLineEdit>("Edit4")->setText(password);
}

// Starts the registration as the user would.
void start(ConsoleFixture &f, const QString &how)
{
    // click() does nothing on a disabled button, so a wrongly disabled one shows up later as
    // missing writes. Any other value of how, such as "Enter", goes to the key press, which
    // reaches the page without touching a button directly.
    if (how == "BitBtn2")
        f.form2->control<QPushButton>("BitBtn2")->click();
    else if (how == "BitBtn3")
        f.form2->control<QPushButton>("BitBtn3")->click();
    else
        QTest::keyClick(f.form2->control<QLineEdit>("Edit4"), Qt::Key_Return);
}
} // namespace

// Slots ending in _data fill the table for the slot of the same name, which then runs once per row
// with a new fixture, so no row inherits inputs or port events from another.
class TestRegistration : public QObject
{
    Q_OBJECT
  private slots:
    void pageAsDesigned();
    void completeInputsEnableButton_data();
    void completeInputsEnableButton();
    void registrationFrames_data();
    void registrationFrames();
    void registrationAnswers_data();
    void registrationAnswers();
    void endsBeforeRegistration_data();
    void endsBeforeRegistration();
    void reRegistrationOnTheRegister();
};

void TestRegistration::pageAsDesigned()
{
    ConsoleFixture f;
    const MainWindow &p = *f.form2;
    QVERIFY(p.control<QPushButton>("Button2")->isHidden());
    QVERIFY(!p.control<QPushButton>("Button2")->isEnabled());
    QVERIFY(p.control<QCheckBox>("CheckBox1")->isHidden());
    QVERIFY(!p.control<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(!p.control<QPushButton>("BitBtn2")->isEnabled());
    QVERIFY(!p.control<QPushButton>("BitBtn3")->isEnabled());
    // These limits equal the field widths in the registration request: 12 bytes for the number, 12
    // for the INN and 5 for the password. Raising one would let in text that has no room in the
    // frame.
    QCOMPARE(p.control<QLineEdit>("Edit2")->maxLength(), 12);
    QCOMPARE(p.control<QLineEdit>("Edit3")->maxLength(), 12);
    QCOMPARE(p.control<QLineEdit>("Edit4")->maxLength(), 5);
    QCOMPARE(p.control<QLineEdit>("Edit4")->echoMode(), QLineEdit::Password);
    // The casts give the braced list a single element type; a mix of QLabel and QLineEdit pointers
    // would not deduce.
    for (QWidget *w : {static_cast<QWidget *>(p.control<QLabel>("Label1")),
                       static_cast<QWidget *>(p.control<QLineEdit>("Edit2")),
                       static_cast<QWidget *>(p.control<QLineEdit>("Edit4"))})
        QVERIFY(!w->isEnabled());
    // The page is found by widget, so the check doesn't depend on tab order. The trailing space is
    // part of the expected caption.
    QCOMPARE(f.form2->control<QTabWidget>("PageControl1")
                 ->tabText(f.form2->control<QTabWidget>("PageControl1")
                               ->indexOf(f.form2->control<QWidget>("TabSheet1"))),
             QStringLiteral("Регистрация "));
}

// The enabled column is for BitBtn2 alone. The rule it describes is about length: exactly 12
// characters in number and INN, and at least one in each password, whatever the characters are.
void TestRegistration::completeInputsEnableButton_data()
{
    QTest::addColumn<QString>("inspector");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("inn");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");
    const QString twelve = QStringLiteral("123456789012");
    QTest::newRow("complete") << "1" << twelve << twelve << "1" << true;
    QTest::newRow("any characters count") << "1"
                                          << "АБВГДЕЖЗ ,.!"
                                          << "abcdefghijkl"
                                          << "*" << true;
    // Each negative row spoils one input and leaves the others complete, so a failure points at
    // the condition that was lost.
    QTest::newRow("number of 11") << "1" << twelve.left(11) << twelve << "12345" << false;
    QTest::newRow("INN of 11") << "1" << twelve << twelve.left(11) << "12345" << false;
    QTest::newRow("no new password") << "1" << twelve << twelve << "" << false;
    // It was enabled with no inspector password: the operation sent an empty one, a wrong one.
    QTest::newRow("no inspector password") << "" << twelve << twelve << "1" << false;
}

void TestRegistration::completeInputsEnableButton()
{
    QFETCH(QString, inspector);
    QFETCH(QString, number);
    QFETCH(QString, inn);
    QFETCH(QString, password);
    QFETCH(bool, enabled);
    ConsoleFixture f;
    f.identify();
    // The placeholder differs from every inspector value in the table, so the later setText is a
    // real change and emits its signal. In the "no inspector password" row the page is complete
    // until that moment, and clearing Edit12 alone has to turn BitBtn2 off.
    f.form2->control<QLineEdit>("Edit12")->setText(QStringLiteral("x"));
    typeInputs(f, number, inn, password);
    f.form2->control<QLineEdit>("Edit12")->setText(inspector);
    QCOMPARE(f.form2->control<QPushButton>("BitBtn2")->isEnabled(), enabled);
    // BitBtn3 depends only on the inspector password: a number of 11 characters disables BitBtn2
    // but leaves this one enabled.
    QCOMPARE(f.form2->control<QPushButton>("BitBtn3")->isEnabled(), !inspector.isEmpty());
    // Judging the inputs must not touch the port at all, not even to open it.
    QVERIFY(f.port->events().empty());
}

// The expected request is 90, then 12 bytes of number, 12 of INN and 5 of password, with the
// checksum added by withCrc. An empty frame marks a row where nothing may be sent.
void TestRegistration::registrationFrames_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("inn");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("full registration")
        << "BitBtn2"
        << "123456789012"
        << "770123456789"
        << "54321" << withCrc(hex("90 313233343536373839303132 373730313233343536373839 3534333231"));
    // Only the password is padded: "7" becomes 37 20 20 20 20. Number and INN need no padding
    // here, since BitBtn2 requires all 12 characters.
    QTest::newRow("short new password is space-filled")
        << "BitBtn2"
        << "123456789012"
        << "770123456789"
        << "7" << withCrc(hex("90 313233343536373839303132 373730313233343536373839 3720202020"));
    // One byte per character keeps the widths fixed: "РН-" takes D0 CD 2D, and "Пж" takes CF E6
    // followed by three spaces. In UTF-8 each Cyrillic letter would take two bytes and shift the
    // fields after it.
    QTest::newRow("Cyrillic in Windows-1251")
        << "BitBtn2"
        << "РН-000000001"
        << "770123456789"
        << "Пж" << withCrc(hex("90 D0CD2D303030303030303031 373730313233343536373839 CFE6202020"));
    // It went out with a zero byte for the twelfth character; now the disabled button holds Enter.
    QTest::newRow("Enter with a number of 11, button disabled") << "Enter"
                                                                << "12345678901"
                                                                << "770123456789"
                                                                << "54321" << QByteArray();
    // BitBtn3 works with empty inputs. Number and INN then go out as zero bytes, while the empty
    // password is still filled with spaces.
    QTest::newRow("activation only, empty inputs")
        << "BitBtn3"
        << ""
        << ""
        << "" << withCrc(hex("90 000000000000000000000000 000000000000000000000000 2020202020"));
    // Activation alone sends the INN with its first byte zeroed: 770123456789 goes out as 00 37 30
    // 31 and so on, where full registration sends 37 37 30 31. The number and the password are
    // unchanged.
    QTest::newRow("activation only, complete INN")
        << "BitBtn3"
        << "123456789012"
        << "770123456789"
        << "54321" << withCrc(hex("90 313233343536373839303132 003730313233343536373839 3534333231"));
}

// The password exchange (filled with spaces), then the registration request, then the new
// password in Edit12 and back to the login window.
void TestRegistration::registrationFrames()
{
    QFETCH(QString, how);
    QFETCH(QString, number);
    QFETCH(QString, inn);
    QFETCH(QString, password);
    QFETCH(QByteArray, frame);
    ConsoleFixture f;
    QWidget login;
    signedIn(f, login);
    typeInputs(f, number, inn, password);
    // Two answers serve three writes: the first goes to the password exchange and the second to
    // the registration. The identity read takes nothing from this script.
    f.port->setScript({reply("00 00 00"), reply("00 00 00")});
    if (how == "Enter")
        QVERIFY(!f.form2->control<QPushButton>("BitBtn2")->isEnabled());

    start(f, how);

    // Stopping early means no opened port and no question either, so the refusal comes before the
    // user is asked anything.
    if (frame.isEmpty()) {
        QCOMPARE(f.port->openCount(), 0);
        QVERIFY(f.dialogs.shown.isEmpty());
        QVERIFY(f.form2->isVisible());
        return;
    }
    // Asked first, with the values and without the password.
    QCOMPARE(f.dialogs.questions().size(), 1);
    QVERIFY(f.dialogs.questions().first().contains(how == "BitBtn3" ? "ЭКЛЗ" : GroupedDigits(number)));
    // The check is skipped where the password could appear in the question by coincidence: "7" is
    // a digit of both number and INN, and every string contains the empty one.
    if (password.size() > 1 && !number.contains(password) && !inn.contains(password))
        QVERIFY(!f.dialogs.questions().first().contains(password));
    // The register's factory number is read first, in the same opening: the one the question named.
    QCOMPARE(f.port->writes(),
             (QList<QByteArray>{ConsoleFixture::identityRead, withCrc(hex("8F 31 32 33 20 20")), frame}));
    QCOMPARE(f.port->sleeps(), (QList<int>{300, 100}));
    QVERIFY(f.dialogs.texts().isEmpty());
    QCOMPARE(f.link.portHandle(), 0);
    // The new password is adopted even when it is empty, as in the activation row without inputs.
    // That is why BitBtn3 is expected to be off there.
    QCOMPARE(f.form2->control<QLineEdit>("Edit12")->text(), password);
    QVERIFY(f.form2->isHidden());
    QVERIFY(login.isVisible());
    // The new password governs the operations: an empty one leaves them off.
    QCOMPARE(f.form2->control<QPushButton>("BitBtn3")->isEnabled(), !password.isEmpty());
}

// The number in a refusal message is the first answer byte in decimal: A5 gives 165 and 8C gives
// 140. That byte is enough, so a one-byte answer is reported in the same way as a full one.
void TestRegistration::registrationAnswers_data()
{
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("accepted") << reply("00 00 00") << QStringList();
    QTest::newRow("refused") << reply("A5 00 00")
                             << QStringList{QStringLiteral("Ошибка перерегистрации 165")};
    QTest::newRow("refused, short answer")
        << reply("8C") << QStringList{QStringLiteral("Ошибка перерегистрации 140")};
    QTest::newRow("no answer") << SimulatedPort::silence() << QStringList{texts::NoAnswer};
}

// Whatever the register answers to the registration request, the inspector signs in again; the
// new password becomes the current one only when the register accepted it (a refused one was
// adopted, and the next report sent it and locked the register).
void TestRegistration::registrationAnswers()
{
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(QStringList, messages);
    ConsoleFixture f;
    QWidget login;
    signedIn(f, login);
    typeInputs(f, QStringLiteral("123456789012"), QStringLiteral("770123456789"), QStringLiteral("54321"));
    f.port->setScript({reply("00 00 00"), answer});

    f.form2->control<QPushButton>("BitBtn2")->click();

    QCOMPARE(f.port->writes().size(), 1 + 2); // the identity read, the password, the registration
    QCOMPARE(f.dialogs.texts(), messages);
    QCOMPARE(f.link.portHandle(), 0);
    // An empty message list stands for acceptance, the only case in which "54321" replaces "123".
    QCOMPARE(f.form2->control<QLineEdit>("Edit12")->text(),
             messages.isEmpty() ? QStringLiteral("54321") : QStringLiteral("123"));
    QVERIFY(f.form2->isHidden());
    QVERIFY(login.isVisible());
}

// The writes column counts requests after the identity read, so 1 means that the password exchange
// was the last thing sent. Only answer 91 is expected to block the page; 87 and silence leave the
// buttons usable for another try.
void TestRegistration::endsBeforeRegistration_data()
{
    QTest::addColumn<bool>("portFails");
    QTest::addColumn<QString>("number");
    QTest::addColumn<SimulatedPort::Answer>("passwordAnswer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("writes");
    QTest::addColumn<bool>("blocked");
    const QString number = QStringLiteral("123456789012");
    QTest::newRow("port cannot be opened")
        << true << number << reply("00 00 00")
        << QStringList{QStringLiteral("Нет связи с ФР: порт не открыт, операция не выполнена.")} << 0
        << false;
    // Ten digits and the emoji make a QString of length 12, because the emoji takes two UTF-16
    // units. The number therefore passes the length rule and is stopped only when its characters
    // are converted, before any write.
    QTest::newRow("character the register cannot take")
        << false << QStringLiteral("1234567890😀") << reply("00 00 00")
        << QStringList{QStringLiteral("Символ «😀» нельзя передать в ФР.")} << 0 << false;
    QTest::newRow("wrong inspector password")
        << false << number << reply("91 00 00")
        << QStringList{QStringLiteral("Ошибка ввода пароля фининспектора 145")} << 1 << true;
    QTest::newRow("other refusal") << false << number << reply("87 00 00")
                                   << QStringList{QStringLiteral("Ошибка ввода пароля фининспектора 135")}
                                   << 1 << false;
    QTest::newRow("no answer") << false << number << SimulatedPort::silence() << QStringList{texts::NoAnswer}
                               << 1 << false;
}

// Nothing registered: the window stays, Edit12 keeps its text, the port ends closed.
void TestRegistration::endsBeforeRegistration()
{
    QFETCH(bool, portFails);
    QFETCH(QString, number);
    QFETCH(SimulatedPort::Answer, passwordAnswer);
    QFETCH(QStringList, messages);
    QFETCH(int, writes);
    QFETCH(bool, blocked);
    ConsoleFixture f;
    QWidget login;
    signedIn(f, login);
    typeInputs(f, number, QStringLiteral("770123456789"), QStringLiteral("54321"));
    // The second answer is an acceptance that should remain unused. If a registration were sent by
    // mistake it would succeed, and the checks on the write count, Edit12 and the windows would
    // fail.
    f.port->setScript({passwordAnswer, reply("00 00 00")});
    if (portFails)
        f.port->setOpenFailure(OpenFailure::InUse);

    f.form2->control<QPushButton>("BitBtn3")->click();

    // Once the port opened, the identity read went before the password.
    QCOMPARE(f.port->writes().size(), writes == 0 ? 0 : 1 + writes);
    QCOMPARE(f.dialogs.texts(), messages);
    QCOMPARE(f.link.portHandle(), 0);
    QVERIFY(!f.port->isOpen());
    QCOMPARE(f.form2->control<QLineEdit>("Edit12")->text(), QStringLiteral("123"));
    QVERIFY(f.form2->isVisible());
    QVERIFY(login.isHidden());
    QCOMPARE(f.form2->control<QPushButton>("BitBtn12")->isVisible(), blocked);
    QCOMPARE(f.form2->control<QPushButton>("BitBtn2")->isEnabled(), !blocked);
    QCOMPARE(f.form2->control<QPushButton>("BitBtn3")->isEnabled(), !blocked);
}

// Re-registers the in-process register through the page, then reads the new registration back
// through the device state page and prints a report with the new password.
void TestRegistration::reRegistrationOnTheRegister()
{
    ConsoleFixture f;
    DemoRegisterOnLine demo(*f.port);
    RegisterModel &model = demo.model;
    // Counted beforehand because the demo register already has a history; the test relies on the
    // increase by one, not on a fixed total.
    const std::size_t registrationsBefore = model.state().registrations.size();
    QWidget login;
    // This register checks the password itself, so the sign-in uses its default one in place of
    // the "123" that suits scripted answers.
    signedIn(f, login, QString::fromLatin1(defaults::InspectorPassword));
    typeInputs(f, QStringLiteral("000000077777"), QStringLiteral("770812345678"), QStringLiteral("54321"));

    f.form2->control<QPushButton>("BitBtn2")->click();

    QVERIFY(f.dialogs.texts().isEmpty());
    QVERIFY(f.form2->isHidden());
    QVERIFY(login.isVisible());
    QCOMPARE(model.state().registrations.size(), registrationsBefore + 1);
    QVERIFY(demo.peer.finishPrinting());

    // Called directly because the main window is hidden after the registration. The fields
    // compared below are filled from the register's answers, which shows that the values were
    // stored as typed, leading zeros included.
    f.form2->ReadDeviceState();
    QVERIFY(f.dialogs.texts().isEmpty());
    QCOMPARE(f.form2->control<QLineEdit>("Edit28")->text(), QString::number(registrationsBefore + 1));
    QCOMPARE(f.form2->control<QLineEdit>("Edit40")->text(), QStringLiteral("000000077777"));
    QCOMPARE(f.form2->control<QLineEdit>("Edit38")->text(), QStringLiteral("770812345678"));

    // Edit12 now holds the new password, and the register takes it.
    f.form2->control<QRadioButton>("RadioButton2")->setChecked(true);
    // The report sends whatever Edit12 holds. Had the old password been left there, the register
    // would refuse it, giving a message and showing BitBtn12.
    f.form2->control<QPushButton>("BitBtn5")->click();
    QVERIFY(f.dialogs.texts().isEmpty());
    // isHidden() looks at the button's own state; isVisible() would be false anyway while its
    // window is hidden and would prove nothing.
    QVERIFY(f.form2->control<QPushButton>("BitBtn12")->isHidden());
}

// Supplies main() with a QApplication, which the widgets need. Since the Q_OBJECT class is defined
// in a .cpp, its moc output has to be included after it.
QTEST_MAIN(TestRegistration)
#include "test_registration.moc"
