/*
 * Runs the login window against a simulated register and checks what goes to the port, what the
 * user is told and which window is left open. A full login makes three exchanges, each over a
 * connection of its own: the authorization with the password, the state check and the short status
 * query. A test sets the port's script or peer before calling login and afterwards compares
 * frames, messages, sleeps and windows. An opened main window goes on to read by itself, so
 * loginWrites, loginMessages and loginSleeps serve to pick out the login's own share. Start-up,
 * command line arguments and the list of system ports are tested here too.
 */
#include "app/application.h"
#include "login/login_checks.h"
#include "record/journal.h"
#include "support/login_fixture.h"
#include "support/paint_counter.h"
#include "toolkit/busy_indicator.h"

#include "login/port_list.h"

#include <QAccessible>
#include <QtTest>
#include <stdexcept>

// The table of verdictInTheRecord has a column of answer lists, and a type kept in a test table
// must be known to Qt's meta-type system.
Q_DECLARE_METATYPE(SimulatedPort::Answer)

namespace
{
// Code 61, the four characters of "1234" and two checksum bytes. Tests that compare with
// Frames("A") therefore have to log in with exactly this password.
const QByteArray Authorization1234 = hex("61 31 32 33 34 DC 23");
const QByteArray StateCheck = hex("3D 00 20 11");
const QByteArray ShortStatusQuery = hex("3F 50 FF");
// The escapes are the Cyrillic letters that look like the Latin COM. Written in Latin, the text
// would look the same here and fail the comparison.
const QString NotConnected = QStringLiteral("ФР не подключен к данному \u0421\u041E\u041C-порту!");

// Hex answers of the simulated register, one per request; "" is silence.
QList<SimulatedPort::Answer> Script(const QStringList &answers)
{
    QList<SimulatedPort::Answer> out;
    // fromHex skips blanks, so "000000" and "00 00 00" are the same three bytes.
    for (const QString &a : answers)
        out << SimulatedPort::bytes(QByteArray::fromHex(a.toLatin1()));
    return out;
}

// "A", "S", "Q": the authorization with "1234", the state check, the short status query.
QList<QByteArray> Frames(const QString &letters)
{
    QList<QByteArray> out;
    // Frames("AS") is the authorization followed by the state check. Any letter other than A and S
    // yields the short status query, so a mistyped letter is not noticed here.
    for (QChar c : letters)
        out << (c == u'A' ? Authorization1234 : c == u'S' ? StateCheck : ShortStatusQuery);
    return out;
}
} // namespace

// Qt Test runs these slots in the order declared here, which differs from the order of the
// definitions below. Tests that need windows and a port build their own, so scripts and typed text
// do not carry over from one to the next.
class TestLogin : public QObject
{
    Q_OBJECT
  private slots:
    void startUpWindows();
    void aboutBox();
    void systemPortsFollowTheFourComPorts();
    void systemPortsAreTheTerminalsOnHardware();
    void closingEndsTheProgram();
    void arguments_data();
    void arguments();
    void qtTranslationInstalled();
    void passwordsShowStars();
    void authorizationFrame_data();
    void authorizationFrame();
    void unsendablePasswordSendsNothing();
    void loginChecks_data();
    void loginChecks();
    void verdictInTheRecord_data();
    void verdictInTheRecord();
    void wrongPasswordEmptiesAndFocusesEdit2();
    void silentRegisterTimesOut();
    void openFailureNamesTheCause_data();
    void openFailureNamesTheCause();
    void laterPortFailures();
    void exceptionClosesThePort();
    void typedPortNameServesEveryConnection();
    void waitCursorWhileConnected();
    void mainWindowMadeAtTheFirstLogin();
    void noticeUntilTheNextAttempt();
};

void TestLogin::startUpWindows()
{
    ConsoleFixture f;
    // Declared after the fixture, so the windows are destroyed first, while the context they were
    // built on still exists.
    AppWindows w(f.context);
    w.loginWindow.show();
    // Focus is checked further down, and QApplication::focusWidget is meaningful only once the
    // window is active.
    QVERIFY(QTest::qWaitForWindowActive(&w.loginWindow));

    QVERIFY(!w.mainWindow.isVisible());
    QVERIFY(!w.aboutBox.isVisible());
    // This is the page before a login; loginChecks expects TabSheet9 once the login has gone
    // through.
    QCOMPARE(w.mainWindow.control<QTabWidget>("PageControl1")->currentWidget(),
             w.mainWindow.control<QWidget>("TabSheet4"));

    const auto &ui = w.loginWindow.ui;
    QCOMPARE(w.loginWindow.windowTitle(), QStringLiteral("Вход в программу фининспектора"));
    const Qt::WindowFlags flags = w.loginWindow.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Equal least and greatest sizes mean that the window cannot be resized.
    QCOMPARE(w.loginWindow.minimumSize(), w.loginWindow.maximumSize());

    QVERIFY(ui.ComboBox1->isEditable());
    QStringList items;
    for (int i = 0; i < ui.ComboBox1->count(); ++i)
        items << ui.ComboBox1->itemText(i);
    // The system's own ports, where it reports any, come after the four.
    QCOMPARE(items.mid(0, 4), QStringList({"COM1", "COM2", "COM3", "COM4"}));
    QCOMPARE(ui.ComboBox1->currentText(), QStringLiteral("COM1"));
    QCOMPARE(ui.Edit2->maxLength(), 4);
    QCOMPARE(ui.Edit2->echoMode(), QLineEdit::Password);
    QVERIFY(!ui.Label5->isVisible());
    // Edit2 is still empty here, which is what keeps the button disabled.
    QVERIFY(!ui.Button2->isEnabled());
    QCOMPARE(ui.Button2->text(), QStringLiteral("Войти"));
    QCOMPARE(ui.Button1->text(), QStringLiteral("О программе"));
    QCOMPARE(ui.Button3->text(), QStringLiteral("Закрыть"));

    // The focus starts in ComboBox1; Tab walks ComboBox1, Edit2, Button2, Button3, Button1.
    QCOMPARE(QApplication::focusWidget(), ui.ComboBox1);
    ui.Edit2->setText("1"); // Button2 takes the focus only when enabled
    // The widget with the focus is entered first and four Tabs add the rest, so the list holds
    // five widgets.
    QList<QWidget *> order{QApplication::focusWidget()};
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget();
    }
    QCOMPARE(order, (QList<QWidget *>{ui.ComboBox1, ui.Edit2, ui.Button2, ui.Button3, ui.Button1}));

    // Every connection opens the port the login window names at that moment.
    QCOMPARE(f.link.OpenPort(), 0);
    QCOMPARE(f.port->openedName(), QStringLiteral("COM1"));
    // This name is not in the list. The link has to take the edit text as it stands at the next
    // open, not an item chosen earlier.
    ui.ComboBox1->setCurrentText("/dev/pts/9");
    // The port is still open from the call above; the link closes it by itself before opening the
    // new name.
    QCOMPARE(f.link.OpenPort(), 0);
    QCOMPARE(f.port->openedName(), QStringLiteral("/dev/pts/9"));
    f.link.ClosePort();
}

void TestLogin::aboutBox()
{
    LoginFixture f;
    bool checked = false;
    // The click on Button1 does not return while the modal box is open. The checks are therefore
    // queued beforehand and run inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        QCOMPARE(QApplication::activeModalWidget(), &f.aboutBox);
        QCOMPARE(f.aboutBox.windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(f.aboutBox.ui.ProductName->text(),
                 QStringLiteral("      Программа фининспектора для фискального регистратора \"ОРНЕТ-12Ф\""));
        QCOMPARE(f.aboutBox.ui.Version->text(), QStringLiteral("Версия 5.10"));
        QVERIFY(!f.aboutBox.ui.Comments->text().isEmpty());
        QCOMPARE(f.aboutBox.ui.OKButton->text(), QStringLiteral("Закрыть "));
        checked = true;
        // Comes last, since it closes the box and lets the click on Button1 return.
        QTest::mouseClick(f.aboutBox.ui.OKButton, Qt::LeftButton);
    });
    QTest::mouseClick(f.form1.control<QPushButton>("Button1"), Qt::LeftButton);
    // Without this flag the test would pass even if the box had never opened and the queued checks
    // had not run in time.
    QVERIFY(checked);
    QVERIFY(!f.aboutBox.isVisible());
    QVERIFY(f.port->events().empty());
}

void TestLogin::closingEndsTheProgram()
{
    LoginFixture f;
    QTest::mouseClick(f.form1.control<QPushButton>("Button3"), Qt::LeftButton);
    // The fixture counts the requests to end the program. The count goes up by exactly one for the
    // button and by one more for the close box.
    QCOMPARE(f.terminateRequests, 1);
    f.form1.close(); // the close box, before any login
    QCOMPARE(f.terminateRequests, 2);
    QVERIFY(f.port->events().empty());
}

void TestLogin::arguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<CommandLine>("action");
    QTest::addColumn<QString>("port");
    const auto Run = CommandLine::Run, Invalid = CommandLine::Invalid;
    QTest::newRow("none") << QStringList{} << Run << QString();
    QTest::newRow("--port NAME") << QStringList{"--port", "/dev/pts/4"} << Run
                                 << QStringLiteral("/dev/pts/4");
    QTest::newRow("--port=NAME") << QStringList{"--port=COM3"} << Run << QStringLiteral("COM3");
    QTest::newRow("--port without a name") << QStringList{"--port"} << Invalid << QString();
    QTest::newRow("--port with an empty name") << QStringList{"--port", ""} << Invalid << QString();
    QTest::newRow("--port twice") << QStringList{"--port", "a", "--port", "b"} << Invalid << QString();
    QTest::newRow("a bare name") << QStringList{"/dev/pts/4"} << Invalid << QString();
    QTest::newRow("--help") << QStringList{"--help"} << CommandLine::Help << QString();
    // A request for help wins over a port given correctly before it.
    QTest::newRow("-h after --port") << QStringList{"--port", "COM1", "-h"} << CommandLine::Help << QString();
    QTest::newRow("--version") << QStringList{"--version"} << CommandLine::Version << QString();
    // The version is answered even after an unknown option, which by itself would not be a valid
    // command line.
    QTest::newRow("--version with a wrong one")
        << QStringList{"-x", "--version"} << CommandLine::Version << QString();
}

void TestLogin::arguments()
{
    QFETCH(QStringList, args);
    QFETCH(CommandLine, action);
    QFETCH(QString, port);
    QString parsed;
    QCOMPARE(ParseArguments(args, parsed), action);
    // The parsed name counts only when the program is to run. In the row with -h after --port, for
    // instance, the test leaves open whether COM1 was stored.
    if (action == CommandLine::Run)
        QCOMPARE(parsed, port);
}

void TestLogin::qtTranslationInstalled()
{
    QVERIFY(InstallQtTranslation());
    // Looks up a text from Qt itself, not from this program, so it comes out in Russian only if
    // Qt's own catalogue was found and installed.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

// A password shows '*' for each character (the style's own would be a dot), also in an edit with a
// style sheet of its own, as the main window's pages have.
void TestLogin::passwordsShowStars()
{
    // The stars come from this set-up of the application, so it has to run before the edits are
    // filled and read.
    SetUpApplication(*qApp);
    QLineEdit plain, styled;
    styled.setStyleSheet(QStringLiteral("color: red;"));
    for (QLineEdit *edit : {&plain, &styled}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setText(QStringLiteral("8153"));
        // displayText is what the edit shows, with the mask applied, while text() would still give
        // 8153.
        QCOMPARE(edit->displayText(), QStringLiteral("****"));
    }
}

void TestLogin::authorizationFrame_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("frame");
    // An empty password cannot be sent with Button2 (disabled), nor by Enter in Edit2 (it was).
    QTest::newRow("empty, by Enter") << "" << QByteArray();
    // The two missing characters become zero bytes, and the checksum FB 36 covers them as well.
    QTest::newRow("2 characters") << "12" << hex("61 31 32 00 00 FB 36");
    QTest::newRow("4 characters") << "8153" << hex("61 38 31 35 33 22 92");
    // Characters go out in cp1251, one byte for each: П, а, р and 1 become CF E0 F0 31, which just
    // fills the field of four.
    QTest::newRow("Cyrillic") << "Пар1" << hex("61 CF E0 F0 31 FE 22");
    QTest::newRow("Cyrillic, short") << "ёЖ" << hex("61 B8 C6 00 00 55 5D");
}

void TestLogin::authorizationFrame()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, frame);
    LoginFixture f;
    // The answer 87 refuses the password, so the login stops after its first exchange and the
    // authorization is the only frame to compare.
    f.port->setScript(Script({"87 00 00"}));
    f.login(password);
    QCOMPARE(f.loginWrites(), frame.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{frame});
}

void TestLogin::unsendablePasswordSendsNothing()
{
    LoginFixture f;
    // The password is two characters to the user but the second has no cp1251 code. The frame is
    // built before the port is opened, so the failure leaves no event on the port.
    f.login(QStringLiteral("1😀"));
    QCOMPARE(f.dialogs.texts(), QStringList{QStringLiteral("Символ «😀» нельзя передать в ФР.")});
    QVERIFY(f.port->events().empty()); // not even opened
    QVERIFY(f.form1.isVisible());
}

// Each row gives the register's answers and what the login must make of them. The frames column
// shows how far it got: "A" stopped at the authorization, "AS" at the state check, "ASQ" asked for
// all three.
void TestLogin::loginChecks_data()
{
    QTest::addColumn<QStringList>("answers"); // authorization, state check, short status
    QTest::addColumn<QString>("message");     // empty: none
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<bool>("operationsOff");
    QTest::addColumn<QString>("frames");
    QTest::addColumn<QList<int>>("sleeps");

    const QList<int> auth{200};
    // The authorization sleeps once and the state check adds two more. The short status adds none,
    // as the row for 0x82 shows with frames "AQ" and a single sleep.
    const QList<int> both{200, 200, 200};
    const QString clean = "00 00 00 00 00 00 00";
    const QString timer = "Ошибка таймера!";
    const QString printer = "Ошибка принтера! Возможно открыта крышка или отсутствует бумага.";
    const QString storage = "Неисправен основной накопитель!";
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

    row("accepted, clean status") << QStringList{"000000", "00", clean} << "" << true << false << "ASQ"
                                  << both;
    row("wrong password") << QStringList{"870000"} << "Неверный пароль авторизации! Повторите ввод." << false
                          << false << "A" << auth;
    // Silence at the authorization gives the same words as a port that does not open, though here
    // the frame was sent.
    row("silent register") << QStringList{""} << NotConnected << false << false << "A" << auth;
    row("authorization 0x81") << QStringList{"810000"} << "Необходимо провести гашение ККМ!" << false << false
                              << "A" << auth;
    row("authorization 0x84") << QStringList{"84"} << printer << false << false << "A" << auth;
    row("authorization 0x85") << QStringList{"85"} << printer << false << false << "A" << auth;
    row("authorization 0x8D") << QStringList{"8D"} << storage << false << false << "A" << auth;
    row("authorization 0x98") << QStringList{"98"} << storage << false << false << "A" << auth;
    row("authorization 0x8E") << QStringList{"8E"} << timer << false << false << "A" << auth;
    row("authorization 0x96") << QStringList{"96"} << timer << false << false << "A" << auth;
    row("authorization 0xAB") << QStringList{"AB"} << timer << false << false << "A" << auth;
    row("authorization 0xAC") << QStringList{"AC"} << timer << false << false << "A" << auth;
    // The code 0x82 lets the login go on but skips the state check, so the second scripted answer
    // is already the short status.
    row("authorization 0x82: no state check")
        << QStringList{"820000", clean} << "" << true << false << "AQ" << auth;
    row("state check 0x97: no short status")
        << QStringList{"000000", "97"} << timer << false << false << "AS" << both;
    row("state check 0x81") << QStringList{"000000", "81"} << "Необходимо провести гашение ККМ!" << false
                            << false << "AS" << both;
    // The code 0x87 means a wrong password only in answer to the authorization. From the state
    // check it stops nothing, and the status is still asked for.
    row("state check 0x87 is any code")
        << QStringList{"000000", "87", clean} << "" << true << false << "ASQ" << both;
    row("state check silent") << QStringList{"000000", ""} << NotConnected << false << false << "AS" << both;
    row("short status busy") << QStringList{"000000", "00", "A3"} << texts::Busy << false << false << "ASQ"
                             << both;
    // Read as a status, byte 2 would report a busy printer and byte 3 a lock. The result byte A3
    // has to decide before either is looked at.
    row("busy: status bytes not read") << QStringList{"000000", "00", "A3 00 08 08 00 00 00"} << texts::Busy
                                       << false << false << "ASQ" << both;
    // Silence stops the login at the first two exchanges but not here: the main window opens with
    // no message.
    row("short status silent") << QStringList{"000000", "00", ""} << "" << true << false << "ASQ" << both;
    // The result 81 stops the login in the first two exchanges. Here it only means that the status
    // bytes are not used, although they would show a busy printer and a lock.
    row("short status refused: bytes not read")
        << QStringList{"000000", "00", "81 00 08 08 00 00 00"} << "" << true << false << "ASQ" << both;
    // Bytes 3 and 4 have all lock bits set, yet the 08 in byte 2 is examined first and stops the
    // login, so no lock is reported.
    row("printer busy over every lock") << QStringList{"000000", "00", "00 00 08 FF FF 00 00"}
                                        << "Принтер занят! Подождите!" << false << false << "ASQ" << both;
    // 0A is 10 in decimal. It contains the bit 08 of a busy printer, so the paper has to be told
    // apart from that case; the same holds for 18, which is 24.
    row("no paper, 10") << QStringList{"000000", "00", "00 00 0A 00 00 00 00"} << "Нет бумаги!" << false
                        << false << "ASQ" << both;
    row("no paper, 24") << QStringList{"000000", "00", "00 00 18 00 00 00 00"} << "Нет бумаги!" << false
                        << false << "ASQ" << both;
    // The 08 stands in byte 1 here, not in byte 2 where it would mean a busy printer, and the
    // login must pay it no heed.
    row("first status byte not examined")
        << QStringList{"000000", "00", "00 08 00 00 00 00 00"} << "" << true << false << "ASQ" << both;
    // The lock word is byte 3 as its low half and byte 4 as its high half, so "02" in byte 4 is
    // 0x0200. Of several set bits only the lowest one with a message is reported: 0x1200 gives the
    // text of 0x0200. The bits with a message add up to 0x5A39, and the row without a message sets
    // exactly the others, 0xA5C6.
    const struct {
        const char *name;
        const char *answer;
        const char *message;
        bool operationsOff;
    } locks[] = {
        {"lock 0x0001", "00 00 00 01 00 00 00", "ФР заблокирован! Ошибка ЭКЛЗ!", false},
        {"lock 0x0009: first only", "00 00 00 09 00 00 00", "ФР заблокирован! Ошибка ЭКЛЗ!", false},
        {"lock 0x0008", "00 00 00 08 00 00 00", "ФР заблокирован! Неверный пароль фининспектора!", true},
        {"lock 0x0010", "00 00 00 10 00 00 00", "ФР заблокирован! Необходимо сделать гашение!", false},
        {"lock 0x0020", "00 00 00 20 00 00 00", "ФР заблокирован! Неверная дата!", false},
        {"lock 0x0200", "00 00 00 00 02 00 00", "ФР заблокирован! Ошибка FLASH!", false},
        {"lock 0x0800", "00 00 00 00 08 00 00", "ФР заблокирован! Переполнение денежных регистров!", false},
        {"lock 0x1000", "00 00 00 00 10 00 00", "ФР заблокирован! ЭКЛЗ не активизирована!", false},
        {"lock 0x4000", "00 00 00 00 40 00 00", "ФР заблокирован! Ошибка таймера!", false},
        {"lock 0x1200: first only", "00 00 00 00 12 00 00", "ФР заблокирован! Ошибка FLASH!", false},
        {"locks without a message", "00 00 00 C6 A5 00 00", "", false},
        {"short answer, missing bytes 0", "00 00 00 08", "ФР заблокирован! Неверный пароль фининспектора!",
         true},
        {"result only", "00", "", false},
    };
    // A lock does not stop the login: the main window opens in all these rows. Operations go off
    // only where 0x0008 is the lock reported, so not for 0x0009, where 0x0001 comes first.
    for (const auto &l : locks)
        row(l.name) << QStringList{"000000", "00", l.answer} << QString::fromUtf8(l.message) << true
                    << l.operationsOff << "ASQ" << both;
}

void TestLogin::loginChecks()
{
    QFETCH(QStringList, answers);
    QFETCH(QString, message);
    QFETCH(bool, mainWindow);
    QFETCH(bool, operationsOff);
    QFETCH(QString, frames);
    QFETCH(QList<int>, sleeps);

    LoginFixture f;
    f.port->setScript(Script(answers)); // the main window's own reads then meet silence
    f.form1.control<QComboBox>("ComboBox1")->setCurrentText("COM2");
    QList<bool> offWhileShown;
    f.dialogs.onShown = [&](const RecordingDialogs::Shown &) {
        // BitBtn12 being shown is the sign that operations are off. isHidden asks for the button's
        // own state, whereas isVisible would also be false while the main window is still closed.
        offWhileShown << !f.form2->control<QPushButton>("BitBtn12")->isHidden();
    };
    f.login("1234");

    QCOMPARE(f.loginMessages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(f.loginWrites(), Frames(frames));
    QCOMPARE(f.loginSleeps(), sleeps);
    QCOMPARE(f.mainWindowShown(), mainWindow);
    // Exactly one of the two windows is left open, whichever way the login ended.
    QCOMPARE(f.form1.isVisible(), !mainWindow);
    QCOMPARE(f.form2->isVisible(), mainWindow);
    if (mainWindow)
        QCOMPARE(f.form2->control<QTabWidget>("PageControl1")->currentWidget(),
                 f.form2->control<QWidget>("TabSheet9"));
    QCOMPARE(!f.form2->control<QPushButton>("BitBtn12")->isHidden(), operationsOff);
    // The login's messages come before those of the main window, so the first entries of
    // dialogs.shown and of offWhileShown belong to them.
    for (qsizetype i = 0; i < f.loginMessages().size(); ++i) {
        // The connection has to be closed before a message appears, or the port would stay held
        // for as long as the dialog is open.
        QVERIFY(!f.dialogs.shown.at(i).portOpen);
        QVERIFY(!offWhileShown.at(i)); // the operations go off after the message
    }
    QVERIFY(!f.port->isOpen());
    QCOMPARE(f.link.portHandle(), 0);
    // A stopped login leaves the window as it was (the wrong password excepted).
    QCOMPARE(f.form1.control<QComboBox>("ComboBox1")->currentText(), QStringLiteral("COM2"));
    // startsWith on a list compares its whole first element, so only a refused authorization is
    // excepted. The row with 87 from the state check still has to keep the password.
    if (!answers.startsWith("870000"))
        QCOMPARE(f.form1.control<QLineEdit>("Edit2")->text(), QStringLiteral("1234"));
}

// The login's one verdict as the journal keeps it and the state page says the lock: a refusal
// the login goes on after keeps its code, a status that stops it is no success, and status bytes
// with another answer's bytes around them are not taken for the register's lock.
void TestLogin::verdictInTheRecord_data()
{
    QTest::addColumn<QList<SimulatedPort::Answer>>("answers");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<QString>("journalled");
    QTest::addColumn<QString>("lock"); // the state page's words; empty: the main window stays shut

    const auto plain = [](const char *hexText) { return SimulatedPort::bytes(hex(hexText)); };
    const SimulatedPort::Answer authorized = plain("00 00 00");
    const SimulatedPort::Answer locked = plain("00 00 00 08 00 00 00");
    const QString free = QStringLiteral("ФР не заблокирован");
    const QString notRead = QStringLiteral("Блокировка ФР не известна: краткий статус при входе не прочитан");
    // Far longer than the 20 ms pause that ends a read, yet shorter than the 7 s wait for a first
    // byte. The late part therefore falls into the next read while that one is still waiting.
    constexpr qint64 late = 5'000'000; // a register that pauses 5 s inside its answer

    QTest::newRow("accepted") << QList{authorized, plain("00"), plain("00 00 00 00 00 00 00")} << ""
                              << "успешно" << free;
    // The login succeeds and the main window opens, but the journal still has to name the refusal
    // with its code, 130 for 0x82.
    QTest::newRow("authorization 0x82, the login goes on")
        << QList{plain("82 00 00"), plain("00 00 00 00 00 00 00")} << ""
        << "отказ ФР, код 130 (0x82): Команда невозможна в текущем состоянии ФР." << free;
    QTest::newRow("wrong password") << QList{plain("87 00 00")}
                                    << "Неверный пароль авторизации! Повторите ввод."
                                    << "отказ ФР, код 135 (0x87): Неверный пароль: проверьте пароль и "
                                       "повторите ввод."
                                    << "";
    // The register answered each request with result 00, so the journal entry is a refusal without
    // a code and repeats the message instead.
    QTest::newRow("printer busy stops the login")
        << QList{authorized, plain("00"), plain("00 00 08 00 00 00 00")} << "Принтер занят! Подождите!"
        << "отказ ФР: Принтер занят! Подождите!" << "";
    // A lock is reported to the user, but the login itself went through: the journal says success,
    // and the state page carries the lock.
    QTest::newRow("locked for the inspector password")
        << QList{authorized, plain("00"), locked} << "ФР заблокирован! Неверный пароль фининспектора!"
        << "успешно" << QStringLiteral("ФР заблокирован: неверный пароль фининспектора");
    // The state check's answer pauses after byte 5; its tail comes before the status: neither
    // the state check nor the status is taken whole, and no lock is made up from the tail.
    QTest::newRow("state check split, tail in the status")
        << QList{authorized, SimulatedPort::Answer{{0, hex("00 00 00 08 00")}, {late, hex("00 02 01")}},
                 SimulatedPort::Answer{{late, hex("00 00 00 08 00 00 00")}}}
        << "" << "успешно" << notRead;
}

void TestLogin::verdictInTheRecord()
{
    QFETCH(QList<SimulatedPort::Answer>, answers);
    QFETCH(QString, message);
    QFETCH(QString, journalled);
    QFETCH(QString, lock);
    QTemporaryDir dir;
    // The directory, the journal and the fixture are declared in this order because they are
    // destroyed in reverse: the main window is given a pointer to the journal, which has to
    // outlive it.
    Journal journal(dir.filePath("journal"));
    LoginFixture f;
    f.form2->setJournal(&journal);
    // Makes bytes take time on the simulated line, so that the order of the late bytes in the
    // split answer is played out on the clock; loginChecks leaves this at its default.
    f.port->setByteTimeUs(SimulatedPort::WireByteUs);
    f.port->setScript(answers); // the main window's own reads then meet silence
    f.login("1234");

    QCOMPARE(f.loginMessages(), message.isEmpty() ? QStringList() : QStringList{message});
    const QList<JournalEntry> entries = journal.readDay(QDate::currentDate());
    // Guards the first() calls below, which must not be made on an empty list.
    QVERIFY(!entries.isEmpty());
    // Only the first entry is checked, as the main window's reads may add others after it.
    QCOMPARE(entries.first().operation, QStringLiteral("вход"));
    QCOMPARE(outcomeText(entries.first()), journalled);
    // An empty lock column stands for a login that was stopped, so one column gives both whether
    // the window opens and what it says.
    QCOMPARE(f.mainWindowShown(), !lock.isEmpty());
    // Only the beginning has to match, so the words may go on after the part the row gives.
    if (!lock.isEmpty())
        QVERIFY2(f.form2->session().lock().inWords().startsWith(lock), qPrintable(f.form2->session().lock().inWords()));
}

void TestLogin::wrongPasswordEmptiesAndFocusesEdit2()
{
    LoginFixture f;
    // Focus can be checked only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&f.form1));
    f.port->setScript(Script({"870000"}));
    // Moves the focus off Edit2 beforehand, so that it cannot simply have been there from the
    // start.
    f.form1.control<QComboBox>("ComboBox1")->setFocus();
    f.login("1111");
    QVERIFY(f.form1.control<QLineEdit>("Edit2")->text().isEmpty());
    // Emptying the field must also disable the button again, just as it is at start-up.
    QVERIFY(!f.form1.control<QPushButton>("Button2")->isEnabled());
    QCOMPARE(QApplication::focusWidget(), f.form1.control<QLineEdit>("Edit2"));
    QVERIFY(f.form1.isVisible());
}

void TestLogin::silentRegisterTimesOut()
{
    LoginFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.form1));
    f.form1.control<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("/dev/ttyUSB0"));
    QLabel *notice = f.form1.control<QLabel>("PortWaitLabel");
    QVERIFY(notice->isHidden());
    // Counts the paint events of the notice. Being visible is not enough: a label shown just
    // before a blocking read can stay unpainted until the read is over.
    PaintCounter counter;
    notice->installEventFilter(&counter);
    // What the window shows while the read waits: the notice, painted before the read blocked.
    bool noticeDuringRead = false;
    // The peer is called when the request has been written and before the wait for an answer, so
    // it sees the window just as the user would during the seven seconds.
    f.port->setPeer([&](const QByteArray &) {
        noticeDuringRead = notice->isVisible() && counter.paints > 0 &&
                           notice->text() == QStringLiteral("Ожидание ответа ФР на порту «/dev/ttyUSB0»…");
        return SimulatedPort::silence();
    });
    // The starting values of this and the next variable fail the checks below, so the test cannot
    // pass unless a message was shown.
    qint64 shownAtUs = -1;
    bool noticeWithMessage = true;
    f.dialogs.onShown = [&](const RecordingDialogs::Shown &) {
        shownAtUs = f.port->nowUs();
        noticeWithMessage = notice->isVisible();
    };
    f.login("1234");
    QCOMPARE(f.dialogs.texts(), QStringList{NotConnected});
    // The message comes only after the full wait of 7 s on the simulated clock.
    QVERIFY(shownAtUs >= 7'000'000);
    QCOMPARE(f.port->writes(), Frames("A"));
    QVERIFY(noticeDuringRead);
    QVERIFY(!noticeWithMessage); // the waiting is over when the message says why
    QVERIFY(notice->isHidden());
}

void TestLogin::openFailureNamesTheCause_data()
{
    // The enum is kept in the table as an int and turned back into OpenFailure by the test.
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("cause"); // the second line; empty: none
    QTest::newRow("no such port") << int(OpenFailure::NotFound) << "COM7"
                                  << "Порт «COM7» не найден.";
    QTest::newRow("no access")
        << int(OpenFailure::AccessDenied) << "/dev/ttyUSB0"
        << "Нет доступа к порту «/dev/ttyUSB0»: добавьте пользователя в группу dialout "
           "и войдите в систему заново.";
    QTest::newRow("in use") << int(OpenFailure::InUse) << "COM1"
                            << "Порт «COM1» занят другой программой.";
    QTest::newRow("not a device") << int(OpenFailure::NotADevice) << "/tmp/file"
                                  << "«/tmp/file» — не устройство, а файл: укажите последовательный порт, к "
                                     "которому подключён ФР.";
    QTest::newRow("not a serial line")
        << int(OpenFailure::NotASerialLine) << "/dev/null"
        << "«/dev/null» — устройство, но не последовательный порт: укажите порт, к которому подключён ФР.";
    QTest::newRow("a directory") << int(OpenFailure::IsADirectory) << "/tmp"
                                 << "«/tmp» — папка, а не порт: укажите последовательный порт, к которому "
                                    "подключён ФР.";
    // A name of 400 characters is not quoted in the message; only its length is given.
    QTest::newRow("a name too long")
        << int(OpenFailure::NameTooLong) << QString(400, 'x')
        << "Имя порта слишком длинное (400 симв.): проверьте, что введено в поле порта.";
    QTest::newRow("an input-output error") << int(OpenFailure::InputOutputError) << "COM1"
                                           << "Ошибка ввода-вывода порта «COM1»: устройство неисправно или "
                                              "не готово; проверьте адаптер и кабель.";
    QTest::newRow("the device gone") << int(OpenFailure::DeviceGone) << "ttyUSB0"
                                     << "Устройство порта «ttyUSB0» отключено или пропало: проверьте, что "
                                        "адаптер подключён.";
    QTest::newRow("cause unknown") << int(OpenFailure::Other) << "COM1"
                                   << "Порт «COM1» не открылся: система не назвала причину.";
    // No failure is set on the port here. The open fails because of the empty name alone, and the
    // cause has to be found from that.
    QTest::newRow("empty name") << int(OpenFailure::None) << ""
                                << "Не указано имя порта.";
}

void TestLogin::openFailureNamesTheCause()
{
    QFETCH(int, failure);
    QFETCH(QString, portName);
    QFETCH(QString, cause);
    LoginFixture f;
    f.port->setOpenFailure(OpenFailure(failure));
    f.form1.control<QComboBox>("ComboBox1")->setCurrentText(portName);
    f.login("1234");
    // The first line is the same for all causes, and the cause follows on a line of its own.
    const QString expected = cause.isEmpty() ? NotConnected : NotConnected + "\n" + cause;
    QCOMPARE(f.dialogs.fullTexts(), QStringList{expected});
    // With the port not open, no authorization may be written.
    QVERIFY(f.port->writes().isEmpty());
    QVERIFY(f.form1.isVisible());
    // The password stays in the field, so the user can correct the port and try again without
    // typing it anew.
    QCOMPARE(f.form1.control<QLineEdit>("Edit2")->text(), QStringLiteral("1234"));
}

void TestLogin::laterPortFailures()
{
    // The port does not open again for the state check: the login stops and says why (it said
    // nothing).
    {
        LoginFixture f;
        // The failure is set while the authorization is being answered. That connection is already
        // open and still delivers its 00, so the first open to fail is the one for the state
        // check.
        f.port->setPeer([&](const QByteArray &) {
            f.port->setOpenFailure(OpenFailure::InUse);
            return reply("00 00 00");
        });
        f.login("1234");
        QCOMPARE(f.dialogs.fullTexts(), QStringList{PortOpenFailureMessage(
                                            OpenFailure::InUse, f.form1.control<QComboBox>("ComboBox1")->currentText())});
        QCOMPARE(f.port->writes(), Frames("A"));
        // Three sleeps belong to a state check that ran to its end. Here it adds only one to that
        // of the authorization, because the port did not open.
        QCOMPARE(f.port->sleeps(), (QList<int>{200, 200}));
        QVERIFY(f.form1.isVisible());
    }
    // The short status query cannot open the port: no message, the main window opens.
    {
        LoginFixture f;
        // Waits for the state check before breaking the port, so the first two connections work
        // and the third, for the short status, is the one that fails.
        f.port->setPeer([&](const QByteArray &request) {
            if (request == StateCheck)
                f.port->setOpenFailure(OpenFailure::InUse);
            return reply("00 00 00");
        });
        f.login("1234");
        // Failing to open for the status is treated like a silent status: the login goes on, and
        // the frames end at "AS".
        QVERIFY(f.loginMessages().isEmpty());
        QCOMPARE(f.loginWrites(), Frames("AS"));
        QVERIFY(f.form2->isVisible());
    }
}

void TestLogin::exceptionClosesThePort()
{
    LoginFixture f;
    // Throws from within the exchange of the state check, while its connection is open, so closing
    // the port is left to the unwinding of the stack.
    f.port->setPeer([](const QByteArray &request) -> SimulatedPort::Answer {
        if (request == StateCheck)
            throw std::runtime_error("line fault");
        return reply("00 00 00");
    });
    f.login("1234");
    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown.at(0).kind, RecordingDialogs::Shown::Error);
    // The dialog is of the error kind and its text is empty: the words "line fault" are not put
    // into it.
    QVERIFY(f.dialogs.shown.at(0).text.isEmpty());
    QVERIFY(!f.dialogs.shown.at(0).portOpen);
    QVERIFY(!f.port->isOpen());
    QCOMPARE(f.link.portHandle(), 0);
    QVERIFY(f.form1.isVisible());
}

void TestLogin::typedPortNameServesEveryConnection()
{
    LoginFixture f;
    f.port->setScript(Script({"000000", "00", "00 00 00 00 00 00 00"}));
    // The name is typed key by key after clearing the field, so the test goes the user's way and
    // not through setCurrentText.
    f.form1.control<QComboBox>("ComboBox1")->clearEditText();
    QTest::keyClicks(f.form1.control<QComboBox>("ComboBox1"), "/dev/pts/7");
    f.login("1234");
    QVERIFY(f.form2->isVisible());
    int opens = 0;
    for (const SimulatedPort::Event &e : f.port->events())
        if (e.kind == SimulatedPort::Event::Open || e.kind == SimulatedPort::Event::OpenFailed) {
            // For an open event the bytes hold the port name. Failed opens are compared too, so an
            // attempt on another name would not slip by.
            QCOMPARE(QString::fromUtf8(e.bytes), QStringLiteral("/dev/pts/7"));
            ++opens;
        }
    // One open for each of the three exchanges is the least there can be; the main window may add
    // its own, so no exact number is given.
    QVERIFY(opens >= 3);
}

void TestLogin::waitCursorWhileConnected()
{
    LoginFixture f;
    BusyIndicator busy(f.link);
    // Both flags start with the value that fails, so each callback has to run and set its flag for
    // the test to pass.
    bool waitingDuringExchange = false;
    bool waitingDuringMessage = true;
    f.port->setPeer([&](const QByteArray &) {
        // overrideCursor returns null when no cursor is set, so the pointer is tested before its
        // shape is read.
        const QCursor *cursor = QApplication::overrideCursor();
        waitingDuringExchange = cursor && cursor->shape() == Qt::WaitCursor;
        return reply("87 00 00");
    });
    f.dialogs.onShown = [&](const RecordingDialogs::Shown &) {
        waitingDuringMessage = QApplication::overrideCursor() != nullptr;
    };
    f.login("1234");
    QVERIFY(waitingDuringExchange);
    QVERIFY(!waitingDuringMessage);
    // The cursor has to be restored as often as it was set; one left over would still be returned
    // here.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestLogin::systemPortsFollowTheFourComPorts()
{
    QComboBox combo;
    combo.setEditable(true);
    combo.addItems({"COM1", "COM2", "COM3", "COM4"});
    combo.setCurrentIndex(0);
    // Four ports are offered and two are added. The path given twice keeps its first description,
    // which the tooltip check below confirms.
    AddSystemPorts(&combo, {{"/dev/ttyS0", "16550A"},
                            {"/dev/ttyUSB0", "FT232R USB UART"},
                            {"/dev/ttyACM0", ""},
                            {"/dev/ttyUSB0", "again"}});
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    // /dev/ttyS0 is COM1 already; each path once; what is opened is the bare path.
    QCOMPARE(items, QStringList({"COM1", "COM2", "COM3", "COM4", "/dev/ttyUSB0", "/dev/ttyACM0"}));
    // Adding items must not change what is chosen, since the link opens whatever the field names.
    QCOMPARE(combo.currentText(), QStringLiteral("COM1"));
    // The description goes into the tooltip only. In the item text it would become part of the
    // name that is opened.
    QCOMPARE(combo.itemData(4, Qt::ToolTipRole).toString(), QStringLiteral("FT232R USB UART"));
    combo.setCurrentIndex(4);
    QCOMPARE(combo.currentText(), QStringLiteral("/dev/ttyUSB0"));
}

// A sysfs of a machine with a board UART, a reserved 8250 slot without one, two USB adapters and a
// virtual console: the ports are those on hardware, USB ones say what they are.
void TestLogin::systemPortsAreTheTerminalsOnHardware()
{
    QTemporaryDir sys;
    QVERIFY(sys.isValid());
    const auto write = [&](const QString &path, const QByteArray &text) {
        // Makes the file's folder with its parents first, because opening a file for writing does
        // not create folders.
        QVERIFY(QDir(sys.path()).mkpath(QFileInfo(sys.filePath(path)).path()));
        QFile file(sys.filePath(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // class/tty/NAME is a link to the terminal's own folder; its "device" links to the port.
    const auto terminal = [&](const QString &name, const QString &folder, const QString &device) {
        QVERIFY(QDir(sys.path()).mkpath(folder));
        QVERIFY(QDir(sys.path()).mkpath(QStringLiteral("class/tty")));
        // The first argument is the target and the second the link. The folder has to exist under
        // the name the link is to lead to.
        QVERIFY(QFile::link(sys.filePath(folder), sys.filePath("class/tty/" + name)));
        // A virtual console has no "device" link, and that is what sets it apart from a terminal
        // on hardware.
        if (!device.isEmpty())
            QVERIFY(QFile::link(sys.filePath(device), sys.filePath(folder + "/device")));
    };
    const QString usb1 = "devices/pci0/usb1/1-1", usb2 = "devices/pci0/usb1/1-2";
    // The line break at the end belongs to the file as sysfs gives it and must be gone from the
    // description.
    write(usb1 + "/product", "FT232R USB UART\n");
    // The manufacturer is added after a comma. The other adapter has no such file, so its
    // description is the product alone.
    write(usb1 + "/manufacturer", "FTDI\n");
    write(usb2 + "/product", "Uno\n");
    // The search for a product goes up from the port, so it has to stop at the nearest one. Going
    // on to this folder would describe both adapters as the controller.
    write("devices/pci0/usb1/product", "Host Controller\n"); // the hub above both
    // This device link ends one folder deeper than that of ttyACM0 below, so the product is not a
    // fixed number of steps up.
    terminal("ttyUSB0", usb1 + "/1-1:1.0/ttyUSB0/tty/ttyUSB0", usb1 + "/1-1:1.0/ttyUSB0");
    terminal("ttyACM0", usb2 + "/1-2:1.0/tty/ttyACM0", usb2 + "/1-2:1.0");
    terminal("ttyS0", "devices/pnp0/00:01/tty/ttyS0", "devices/pnp0/00:01");
    // A type other than 0 marks a UART that is really there; ttyS1 below has type 0 and must be
    // left out, though it too has a device link.
    write("devices/pnp0/00:01/tty/ttyS0/type", "4\n");
    terminal("ttyS1", "devices/platform/serial8250/tty/ttyS1", "devices/platform/serial8250");
    write("devices/platform/serial8250/tty/ttyS1/type", "0\n");
    terminal("tty1", "devices/virtual/tty/tty1", {});

    QStringList listed;
    for (const SystemPort &port : SystemPorts(sys.filePath("class/tty"), "/dev"))
        listed << port.path + " | " + port.description;
    // The order is by name and not that of creation, which began with ttyUSB0. The board's port is
    // listed with an empty description, as it has no USB product.
    QCOMPARE(listed,
             QStringList({"/dev/ttyACM0 | Uno", "/dev/ttyS0 | ", "/dev/ttyUSB0 | FT232R USB UART, FTDI"}));
}

void TestLogin::mainWindowMadeAtTheFirstLogin()
{
    ConsoleFixture f;
    // Built by hand instead of through LoginFixture, so that the test can supply its own factory
    // and count the calls.
    LoginWindow form1(f.context);
    int made = 0;
    form1.setMainWindowFactory([&] {
        ++made;
        // The fixture keeps ownership and the login window gets a plain pointer. form1 is declared
        // after f and so is destroyed before it.
        return f.form2.get();
    });
    form1.show();
    QCOMPARE(made, 0);

    // The first attempt makes it: it keeps the journal, and a refused login is an entry too.
    f.port->setScript(Script({"870000"}));
    form1.control<QLineEdit>("Edit2")->setText("1111");
    QTest::mouseClick(form1.control<QPushButton>("Button2"), Qt::LeftButton);
    QCOMPARE(made, 1);

    // A new script for the second attempt, with answers to all three exchanges.
    f.port->setScript(Script({"000000", "00", "00 00 00 00 00 00 00"}));
    form1.control<QLineEdit>("Edit2")->setText("1234");
    QTest::mouseClick(form1.control<QPushButton>("Button2"), Qt::LeftButton);
    // Still one: the second attempt uses the main window made by the first, refused one.
    QCOMPARE(made, 1);
    QVERIFY(f.form2->isVisible());
    QVERIFY(!form1.isVisible());
}

void TestLogin::noticeUntilTheNextAttempt()
{
    LoginFixture f;
    // The tag at the end is there on purpose: if the label took the text for rich text, it would
    // vanish instead of being shown.
    const QString text = QStringLiteral("ФР перерегистрирован (регистрация 3 из 5). Войдите снова. <b>");
    f.form1.showNotice(text);
    QLabel *notice = f.form1.control<QLabel>("NoticeLabel");
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->textFormat(), Qt::PlainText);
    // The notice has to lie wholly above ComboBox1 and not cover it.
    QVERIFY(notice->geometry().bottom() < f.form1.control<QComboBox>("ComboBox1")->geometry().top());
    // A screen reader must get the same words, the tag included.
    QCOMPARE(QAccessible::queryAccessibleInterface(notice)->text(QAccessible::Name), text);

    // The next attempt is one that fails, which shows that the notice goes with the attempt itself
    // and not with a successful login.
    f.port->setScript(Script({"870000"}));
    f.login("1111");
    QVERIFY(!notice->isVisible());
}

QTEST_MAIN(TestLogin)
#include "test_login.moc"
