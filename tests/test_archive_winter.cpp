/*
 * Drives the two password-guarded operations of the console window against a simulated serial port
 * and recorded message boxes. A small description of the operation under test (widgets, texts,
 * command frame) lets one test body run for both, picked by the boolean column "winter". The tests
 * follow the exchange step by step: field and button, confirmation, password frame, refusal or
 * acceptance, then the unlocked command and its answer. The last test swaps scripted answers for
 * an emulated register and looks at its fiscal memory, since a closing must change the register
 * and not just the window.
 */
#include "support/console_fixture.h"
#include "toolkit/app_context.h"

#include <QtTest>

#include "emulator/fiscal_memory.h"
#include "support/emulator_peer.h"

// Archive closing and the winter-time switch run the same way: a confirmation, the
// administrator password (0xAF), 300 ms, then their own command in the same opening of the port.
namespace
{
// The widget pointers lead into the fixture's window, so an Operation must not outlive the
// ConsoleFixture it was made from. The texts are compared whole, the two leading spaces of the
// cancel messages included.
struct Operation {
    QLineEdit *password;
    QPushButton *button;
    QString question;
    QString cancelled;
    QString refusal;    // the password refused: this text and the code
    QByteArray command; // the frame the password unlocks
    int pauseAfterEnd;  // the pause after a cancel and after success (winter time only)
};

// The braces fill Operation by position, so a new field has to be added to both lists at the same
// place, or the texts shift into the wrong members.
Operation operation(ConsoleFixture &f, bool winter)
{
    MainWindow &w = *f.form2;
    if (winter)
        return {w.control<QLineEdit>("Edit26"),
                w.control<QPushButton>("BitBtn6"),
                QStringLiteral("Вы действительно хотите перейти на зимнее время?"),
                QStringLiteral("  Переход на зимнее время отменен!"),
                QStringLiteral("Ошибка перехода на зимнее время: "),
                hex("77 66 FF"),
                100};
    return {w.control<QLineEdit>("Edit23"),
            w.control<QPushButton>("BitBtn10"),
            QStringLiteral("Вы действительно хотите закрыть архив в ЭКЛЗ?"),
            QStringLiteral("  Закрытие архива в ЭКЛЗ отменено!"),
            QStringLiteral("Ошибка закрытия архива ЭКЛЗ: "),
            hex("43 B1 FE"),
            0};
}

// The second box, expected after code 135 (0x87) alone; the refusals 166 and 136 and a silent
// register are expected to end with one box.
const QString WrongAdminPassword = QStringLiteral("Неверный пароль администратора! Повторите ввод.");

// Call it before adding other columns: the rows stream their values in column order and put this
// flag first.
void addOperationColumn()
{
    QTest::addColumn<bool>("winter");
}
} // namespace

// Qt Test runs each private slot as a test, and where a slot of the same name ending in _data
// exists, calls that first and repeats the test for its rows. A renamed test therefore has to take
// its _data slot along, or QFETCH finds no columns.
class TestArchiveWinter : public QObject
{
    Q_OBJECT
  private slots:
    void passwordEditEnablesButton_data();
    void passwordEditEnablesButton();
    void cancelSendsNothing_data();
    void cancelSendsNothing();
    void passwordFrame_data();
    void passwordFrame();
    void unmappablePasswordSendsNothing_data();
    void unmappablePasswordSendsNothing();
    void passwordRefused_data();
    void passwordRefused();
    void acceptedPasswordUnlocksCommandInSameOpening_data();
    void acceptedPasswordUnlocksCommandInSameOpening();
    void commandResults_data();
    void commandResults();
    void archiveClosedOnTheRegister();
};

void TestArchiveWinter::passwordEditEnablesButton_data()
{
    addOperationColumn();
    QTest::newRow("archive") << false;
    QTest::newRow("winter") << true;
}

void TestArchiveWinter::passwordEditEnablesButton()
{
    QFETCH(bool, winter);
    ConsoleFixture f;
    const Operation op = operation(f, winter);
    // One typed character is enough to enable the button, and removing it disables the button
    // again, so the length is not checked here; shorter passwords are padded in the frame.
    QVERIFY(!op.button->isEnabled());
    QCOMPARE(op.password->echoMode(), QLineEdit::Password);
    QCOMPARE(op.password->maxLength(), 4);
    QTest::keyClicks(op.password, "1");
    QVERIFY(op.button->isEnabled());
    QTest::keyClick(op.password, Qt::Key_Backspace);
    QVERIFY(!op.button->isEnabled());
    QVERIFY(f.port->writes().isEmpty());
}

void TestArchiveWinter::cancelSendsNothing_data()
{
    // Borrows the column and both rows, so a row added there runs in this test as well.
    passwordEditEnablesButton_data();
}

void TestArchiveWinter::cancelSendsNothing()
{
    QFETCH(bool, winter);
    ConsoleFixture f;
    const Operation op = operation(f, winter);
    op.password->setText("1234");
    // The answer has to be queued before the click, as the question comes up inside it. Tests that
    // queue nothing still see their frame sent, so an unqueued question counts as confirmed.
    f.dialogs.confirmAnswers = {false};
    op.button->click();

    QCOMPARE(f.dialogs.shown.size(), 2);
    QCOMPARE(f.dialogs.shown[0].kind, RecordingDialogs::Shown::Confirm);
    QCOMPARE(f.dialogs.shown[0].text, op.question);
    // Two boxes were shown, yet texts() gives one: the question is left out of it, which is why
    // the lines above look at shown directly.
    QCOMPARE(f.dialogs.texts(), QStringList{op.cancelled});
    QCOMPARE(f.port->openCount(), 0);
    QVERIFY(f.port->writes().isEmpty());
    // A cancelled winter switch still waits 100 ms although the port was never opened; for the
    // archive the list must be empty, not hold a zero.
    QCOMPARE(f.port->sleeps(), op.pauseAfterEnd ? QList<int>{op.pauseAfterEnd} : QList<int>());
    QCOMPARE(op.password->text(), QStringLiteral("1234"));
}

void TestArchiveWinter::passwordFrame_data()
{
    addOperationColumn();
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("frame");
    // An empty password leaves the button disabled, and Enter with it: no question, nothing sent.
    QTest::newRow("archive, empty, by Enter") << false << "" << QByteArray();
    QTest::newRow("winter, empty, by Enter") << true << "" << QByteArray();
    // The password always takes four bytes: "12" goes out as 31 32 00 00, "1234" as 31 32 33 34.
    // Without the zero padding the bytes after it would move and the register would read another
    // frame.
    QTest::newRow("archive, two characters") << false << "12" << hex("AF 31 32 00 00 01 F8 AA");
    QTest::newRow("winter, four characters") << true << "1234" << hex("AF 31 32 33 34 01 37 4C");
    // The letters go out as single Windows-1251 bytes, E0 to E3; in UTF-8 they would take eight
    // bytes and not fit the four of the field.
    QTest::newRow("archive, Cyrillic") << false << QStringLiteral("абвг") << hex("AF E0 E1 E2 E3 01 68 87");
}

void TestArchiveWinter::passwordFrame()
{
    QFETCH(bool, winter);
    QFETCH(QString, password);
    QFETCH(QByteArray, frame);
    ConsoleFixture f;
    const Operation op = operation(f, winter);
    // A refused password stops the exchange after the first frame, so writes() can be compared
    // with a list of exactly one.
    f.port->setScript({reply("87 00 00")});
    op.password->setText(password);
    QTest::keyClick(op.password, Qt::Key_Return);

    if (frame.isEmpty()) {
        QVERIFY(f.dialogs.shown.isEmpty());
        QCOMPARE(f.port->openCount(), 0);
        return;
    }
    QCOMPARE(f.dialogs.shown.first().kind, RecordingDialogs::Shown::Confirm);
    QCOMPARE(f.port->writes(), QList<QByteArray>{frame});
    QCOMPARE(op.password->text(), password); // the password stays where it was typed
}

void TestArchiveWinter::unmappablePasswordSendsNothing_data()
{
    passwordEditEnablesButton_data();
}

void TestArchiveWinter::unmappablePasswordSendsNothing()
{
    QFETCH(bool, winter);
    ConsoleFixture f;
    const Operation op = operation(f, winter);
    // Three characters fit the limit of four, so length is not what stops this one: the last
    // character has no byte in the register's code page.
    op.password->setText(QStringLiteral("12中"));
    op.button->click();

    // The last box is taken because the confirmation may stand before it. The conversion has to
    // fail before the port is opened, hence the open count of zero below.
    QCOMPARE(f.dialogs.shown.last().kind, RecordingDialogs::Shown::Error);
    QVERIFY(f.dialogs.shown.last().text.contains(QStringLiteral("中")));
    QCOMPARE(f.port->openCount(), 0);
}

void TestArchiveWinter::passwordRefused_data()
{
    addOperationColumn();
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<QString>("code"); // appended to the refusal text; empty: no answer
    QTest::addColumn<bool>("wrongPassword");
    // The code is the answer's first byte in decimal: 0x87 is 135, 0xA6 is 166, 0x88 is 136. One
    // byte is enough to report a refusal.
    QTest::newRow("archive, wrong password") << false << reply("87 00 00") << "135" << true;
    QTest::newRow("winter, wrong password") << true << reply("87 00 00") << "135" << true;
    QTest::newRow("archive, other refusal") << false << reply("A6 00 00") << "166" << false;
    QTest::newRow("winter, refusal of one byte") << true << reply("88") << "136" << false;
    QTest::newRow("archive, no answer") << false << SimulatedPort::silence() << "" << false;
    QTest::newRow("winter, no answer") << true << SimulatedPort::silence() << "" << false;
}

void TestArchiveWinter::passwordRefused()
{
    QFETCH(bool, winter);
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(QString, code);
    QFETCH(bool, wrongPassword);
    ConsoleFixture f;
    const Operation op = operation(f, winter);
    // The second answer is there for a command that must not come: if it were sent it would be
    // answered, and the count of writes below would show it.
    f.port->setScript({answer, reply("00 00 00 00 00")});
    op.password->setText("1234");
    op.button->click();

    // The wrong password: two boxes in order, the refusal with its code, then what to do.
    if (wrongPassword)
        QCOMPARE(f.dialogs.fullTexts(), (QStringList{op.refusal + code, WrongAdminPassword}));
    else
        QCOMPARE(f.dialogs.texts(), QStringList{code.isEmpty() ? texts::NoAnswer : op.refusal + code});
    QCOMPARE(f.port->writes().size(), 1); // the unlocked command is not sent
    QVERIFY(f.port->sleeps().isEmpty());
    QVERIFY(!f.port->isOpen());
}

void TestArchiveWinter::acceptedPasswordUnlocksCommandInSameOpening_data()
{
    addOperationColumn();
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<int>("bytesRead");
    // The closing's answer is read as 5 bytes (more would make the line unsure: bytes of no
    // answer follow it).
    QTest::newRow("archive") << false << reply("00 01 02 03 04") << 5;
    // The winter time's answer has no fixed length: read up to 255, ended by the gap. Its code
    // and byte 1, as the register gives them (a longer one is not whole: the clock is read back).
    QTest::newRow("winter") << true << reply("00 00") << 2;
}

void TestArchiveWinter::acceptedPasswordUnlocksCommandInSameOpening()
{
    QFETCH(bool, winter);
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(int, bytesRead);
    ConsoleFixture f;
    const Operation op = operation(f, winter);
    f.port->setScript({reply("00 00 00"), answer});
    op.password->setText("1234");
    op.button->click();

    using E = SimulatedPort::Event;
    // With the purges gone the positions are fixed: 0 open, 1 password, 2 its answer, 3 sleep, 4
    // command, 5 its answer, 6 close, and 7 the winter pause. The indexes below rely on this, so
    // the kinds are compared first and a mismatch ends the test before a missing step is read.
    std::vector<E> steps; // purges left out
    for (const E &e : f.port->events())
        if (e.kind != E::Purge)
            steps.push_back(e);
    QList<E::Kind> kinds;
    for (const E &e : steps)
        kinds << e.kind;
    QList<E::Kind> expected{E::Open, E::Write, E::Read, E::Sleep, E::Write, E::Read, E::Close};
    if (op.pauseAfterEnd)
        expected << E::Sleep;
    QCOMPARE(kinds, expected);

    // Both operations send the same password frame; which one is meant shows only in the command
    // that follows.
    QCOMPARE(steps[1].bytes, hex("AF 31 32 33 34 01 37 4C"));
    QCOMPARE(steps[3].ms, 300);
    QCOMPARE(steps[4].bytes, op.command);
    // Checks the gap between the sleep and the command by their time stamps, not just that a sleep
    // was recorded.
    QVERIFY(steps[4].atUs - steps[3].atUs >= 300'000);
    QCOMPARE(steps[5].bytes.size(), bytesRead);
    if (op.pauseAfterEnd)
        QCOMPARE(steps[7].ms, op.pauseAfterEnd);
    QVERIFY(f.dialogs.texts().isEmpty());
}

void TestArchiveWinter::commandResults_data()
{
    addOperationColumn();
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<bool>("pauseAfterClose");
    QTest::newRow("archive closed") << false << reply("00 00 00 00 00") << "" << false;
    QTest::newRow("archive refused") << false << reply("A6 00 00 00 00")
                                     << QStringLiteral("Ошибка печати отчета из ЭКЛЗ 166") << false;
    QTest::newRow("archive, no answer") << false << SimulatedPort::silence() << texts::NoAnswer << false;
    // For the winter time a single zero byte counts as success, while the closing's rows give five
    // bytes.
    QTest::newRow("winter switched") << true << reply("00") << "" << true;
    QTest::newRow("winter within the hour")
        << true << reply("88 26")
        << QStringLiteral(
               "Прошло менее 1 часа с момента последней записи в ФП! Повторите попытку через 1 час.")
        << false;
    // The second answer byte goes in brackets when it came: 88 05 gives "136 (5)", a bare 88 gives
    // "136". The pair 88 26 above has a message of its own, without a code.
    QTest::newRow("winter, clock refusal")
        << true << reply("88 05") << QStringLiteral("Ошибка перехода на зимнее время! Код: 136 (5)") << false;
    QTest::newRow("winter, other refusal")
        << true << reply("A6 02 07") << QStringLiteral("Ошибка перехода на зимнее время! Код: 166 (2)")
        << false;
    QTest::newRow("winter, refusal of one byte")
        << true << reply("88") << QStringLiteral("Ошибка перехода на зимнее время! Код: 136") << false;
    QTest::newRow("winter, no answer") << true << SimulatedPort::silence() << texts::NoAnswer << false;
}

void TestArchiveWinter::commandResults()
{
    QFETCH(bool, winter);
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(QString, message);
    QFETCH(bool, pauseAfterClose);
    ConsoleFixture f;
    const Operation op = operation(f, winter);
    f.port->setScript({reply("00 00 00"), answer});
    op.password->setText("1234");
    op.button->click();

    QCOMPARE(f.port->writes().size(), 2);
    QCOMPARE(f.dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    // The 300 ms after the password are always there; the further 100 ms follow a successful
    // winter switch, not a refused or unanswered one.
    const QList<int> sleeps = pauseAfterClose ? QList<int>{300, 100} : QList<int>{300};
    QCOMPARE(f.port->sleeps(), sleeps);
    QVERIFY(!f.port->isOpen());
    QCOMPARE(f.port->openCount(), 1);
}

void TestArchiveWinter::archiveClosedOnTheRegister()
{
    ConsoleFixture f;
    DemoRegisterOnLine demo(*f.port);
    RegisterModel &model = demo.model;
    const RegisterState &s = model.state();
    const int j = int(s.registrations.size());
    const int k = int(s.currentActivations().size()) - 1;
    // The flag is looked up in the last activation of the current registration, so the demo state
    // must have one; with none, k would be -1 and the address below meaningless.
    QVERIFY(k >= 0);
    const auto archiveFlag = [&] {
        // The high byte of the word is at + 1, and 0x80 there is the word's bit 15. The lambda
        // reads the memory anew on each call, so it can be asked before and after the closing.
        const int at = fm::offsetOf(fm::activationAddress(j, k)) + 12; // the date word, low byte first
        return (std::uint8_t(model.fiscalMemory().at(at + 1)) & 0x80) != 0;
    };
    QVERIFY(!archiveFlag());

    f.form2->control<QLineEdit>("Edit23")->setText("1111");
    f.form2->control<QPushButton>("BitBtn10")->click();
    // Two boxes: the refusal with its code, then the wrong password.
    QCOMPARE(f.dialogs.fullTexts(), (QStringList{QStringLiteral("Ошибка закрытия архива ЭКЛЗ: 135"), WrongAdminPassword}));
    QVERIFY(!archiveFlag());

    // Drops the two boxes of the refused try, which would otherwise be counted in the check after
    // the next click.
    f.dialogs.clear();
    f.form2->control<QLineEdit>("Edit23")->setText(QString::fromLatin1(defaults::AdministratorPassword));
    f.form2->control<QPushButton>("BitBtn10")->click();
    QVERIFY(f.dialogs.texts().isEmpty());
    QVERIFY(s.currentActivations().back().archiveClosed);
    QVERIFY(archiveFlag());

    // The register prints its closing report, and is busy until it ends.
    QVERIFY(demo.peer.finishPrinting());
    QVERIFY(!demo.peer.printed().isEmpty());

    // The password authorized that closing only: the field is empty (it used to keep it).
    QVERIFY(f.form2->control<QLineEdit>("Edit23")->text().isEmpty());
    QVERIFY(!f.form2->control<QPushButton>("BitBtn10")->isEnabled());
    // A closed archive cannot be closed again: the register refuses the closing command.
    f.form2->control<QLineEdit>("Edit23")->setText(QString::fromLatin1(defaults::AdministratorPassword));
    // Printing has been finished above, so this refusal comes from the closed archive and not from
    // a register still busy. The check leaves the code at the end of the message open.
    f.form2->control<QPushButton>("BitBtn10")->click();
    QCOMPARE(f.dialogs.texts().size(), 1);
    QVERIFY(f.dialogs.texts().first().startsWith(QStringLiteral("Ошибка печати отчета из ЭКЛЗ ")));
    QVERIFY(!f.port->isOpen());
}

// QTEST_MAIN supplies the application object the widgets need; the .moc include below it is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestArchiveWinter)
#include "test_archive_winter.moc"
