/*
 * Checks how the console window reads the register's clock, judges a typed date and time, and
 * sends it back. A read spreads its values over four pages, and the tests compare snapshots of
 * those pages with the bytes the simulated port answered. Setting goes the other way: five text
 * fields are checked one by one, the button is enabled or not, a risky jump is asked about, and
 * one frame goes out. A failed read and a refused set are followed to the end, because the page
 * must not pass off values as the register's clock when they are not.
 */
#include "support/console_fixture.h"
#include "toolkit/app_context.h"
#include "toolkit/conversions.h"

#include "toolkit/handlers.h"

#include <QtTest>

namespace
{
// The five clock edits of the date and time page, in frame order.
QList<QLineEdit *> clockEdits(ConsoleFixture &f)
{
    // Day, month, year, hour, minute. The numbering skips Edit23, which is not a clock field but
    // the archive password's, so the list cannot be built by counting up.
    const MainWindow &c = *f.form2;
    return {c.control<QLineEdit>("Edit20"), c.control<QLineEdit>("Edit21"), c.control<QLineEdit>("Edit22"),
            c.control<QLineEdit>("Edit24"), c.control<QLineEdit>("Edit25")};
}

// Values missing at the end of the list clear their fields, as value(i) gives an empty string past
// the end. setText cuts to the field's length limit and sends textChanged, so the window judges
// the input after each changed field.
void typeClock(ConsoleFixture &f, const QStringList &values)
{
    const QList<QLineEdit *> edits = clockEdits(f);
    for (int i = 0; i < edits.size(); ++i)
        edits[i]->setText(values.value(i));
}

// Day, month, year, hour, minute as the four pages show them.
struct Shown {
    // Plain copies of the texts, so a snapshot taken before an action can be compared with one
    // taken after it. The fiscal page holds a date without a time, three fields; the EKLZ page has
    // it as one string.
    QStringList clockPage, statePage, fiscalEnd;
    QString eklzEnd;
};

Shown shown(ConsoleFixture &f)
{
    const MainWindow &w = *f.form2;
    Shown s;
    for (const QLineEdit *e :
         {w.control<QLineEdit>("Edit20"), w.control<QLineEdit>("Edit21"), w.control<QLineEdit>("Edit22"),
          w.control<QLineEdit>("Edit24"), w.control<QLineEdit>("Edit25")})
        s.clockPage << e->text();
    for (const QLineEdit *e :
         {w.control<QLineEdit>("Edit33"), w.control<QLineEdit>("Edit34"), w.control<QLineEdit>("Edit35"),
          w.control<QLineEdit>("Edit36"), w.control<QLineEdit>("Edit37")})
        s.statePage << e->text();
    for (const QLineEdit *e :
         {w.control<QLineEdit>("Edit7"), w.control<QLineEdit>("Edit8"), w.control<QLineEdit>("Edit9")})
        s.fiscalEnd << e->text();
    s.eklzEnd = w.control<QLineEdit>("Edit57")->text();
    return s;
}
} // namespace

// The _data slots feed the tests of the same name, a run for each row. Each run builds its own
// ConsoleFixture, so no clock, script or box is carried from one row to the next.
class TestDateTime : public QObject
{
    Q_OBJECT
  private slots:
    void pageControls();
    void readFillsFourPages_data();
    void readFillsFourPages();
    void readEnablesSetWhenPasswordGiven_data();
    void readEnablesSetWhenPasswordGiven();
    void failedReadChangesNothing_data();
    void failedReadChangesNothing();
    void inputRules_data();
    void inputRules();
    void setFrames_data();
    void setFrames();
    void setAnswers_data();
    void setAnswers();
    void refusedSetShowsTheRegistersClock();
    void enterOverPlaceholderSendsNothing();
    void clockAheadAsksFirst_data();
    void clockAheadAsksFirst();
};

void TestDateTime::pageControls()
{
    ConsoleFixture f;
    const MainWindow &c = *f.form2;
    QCOMPARE(c.control<QGroupBox>("GroupBox5")->title(),
             QStringLiteral("Чтение и корректировка даты и времени из ФР "));
    // The fields start with letters in place of numbers. Later tests depend on them failing the
    // check, so that a window which has read nothing cannot send a clock.
    QCOMPARE(shown(f).clockPage, (QStringList{"Дд", "Мм", "Гг", "Чч", "Мм"}));
    for (const QLineEdit *e : clockEdits(f))
        QCOMPARE(e->maxLength(), 2);
    // The runs of spaces place the letters under their fields, so their number is part of the
    // layout and is compared exactly.
    QCOMPARE(c.control<QLabel>("StaticText7")->text(), "д" + QString(20, ' ') + "м" + QString(17, ' ') + "г");
    QCOMPARE(c.control<QLabel>("Label21")->text(), "ч" + QString(20, ' ') + "мин");
    QVERIFY(c.control<QLabel>("Label22")->text().contains("вперед." + QString(31, ' ') + "При переводе"));
    QVERIFY(!c.control<QPushButton>("BitBtn9")
                 ->isEnabled()); // over the placeholders (it was enabled, and sent them)
    QCOMPARE(c.control<QLineEdit>("Edit26")->echoMode(), QLineEdit::Password);
    QCOMPARE(c.control<QLineEdit>("Edit26")->maxLength(), 4);
    QVERIFY(!c.control<QPushButton>("BitBtn6")->isEnabled());
    // The winter-time button has to sit on the same page as the clock.
    QCOMPARE(c.control<QPushButton>("BitBtn6")->parentWidget(), f.form2->control<QWidget>("TabSheet4"));
}

void TestDateTime::readFillsFourPages_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("eklzEnd");
    // Byte 0 is the code, 00 for success, then the values follow in binary: 1F 0C 05 17 3B is 31,
    // 12, 5, 23, 59. The fields show them without a leading zero, while the EKLZ string pads to
    // two digits: 31 12 05.
    QTest::newRow("31.12.05 23:59") << hex("00 1F 0C 05 17 3B 00 00")
                                    << QStringList{"31", "12", "5", "23", "59"} << "311205";
    // Six bytes are a whole answer, the code and five values; what follows them is not needed.
    // Zeros are valid values and must appear as "0", not as an empty field.
    QTest::newRow("1.1.00 00:00, no tail")
        << hex("00 01 01 00 00 00") << QStringList{"1", "1", "0", "0", "0"} << "010100";
    // A faulty clock byte is shown whole: the two-character edits cut "106" to "10", which then
    // passed the set button's check and went out as a clock nobody read.
    QTest::newRow("year 106") << hex("00 01 02 6A 03 04") << QStringList{"1", "2", "106", "3", "4"}
                              << "0102106";
    QTest::newRow("hour 200") << hex("00 01 02 03 C8 04") << QStringList{"1", "2", "3", "200", "4"}
                              << "010203";
}

void TestDateTime::readFillsFourPages()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, values);
    QFETCH(QString, eklzEnd);
    ConsoleFixture f;
    f.port->setScript({SimulatedPort::bytes(answer)});

    f.form2->clockPage.readClock();

    // One request and one pause of 100 ms fill all the pages; there is no separate read for each.
    QCOMPARE(f.port->writes(), QList<QByteArray>{hex("64 AB BE")});
    QCOMPARE(f.port->sleeps(), QList<int>{100});
    const Shown s = shown(f);
    QCOMPARE(s.clockPage, values);
    QCOMPARE(s.statePage, values);
    QCOMPARE(s.fiscalEnd, values.mid(0, 3));
    QCOMPARE(s.eklzEnd, eklzEnd);
    QVERIFY(!f.port->isOpen());
    QVERIFY(f.dialogs.shown.isEmpty());
    // Year and hour are the only values these rows push out of range, so the test looks at no
    // others: 106 fails by its three digits, 200 by being above 23.
    const bool inRange = values[2].size() <= 2 && values[3].toInt() <= 23;
    f.form2->control<QLineEdit>("Edit12")->setText("1");
    QCOMPARE(f.form2->control<QPushButton>("BitBtn9")->isEnabled(), inRange);
    // Typing is limited to the design length again once the text fits it.
    QLineEdit *year = f.form2->control<QLineEdit>("Edit22");
    year->setFocus();
    // With the old text selected the first digit replaces it, "106" becoming "1". From then on the
    // limit of two holds again: "2" is taken and "3" dropped.
    year->selectAll();
    QTest::keyClicks(year, "123");
    QCOMPARE(year->text(), QStringLiteral("12"));
}

// The register's clock cannot be moved back: a setting more than a day ahead of the clock as
// read is asked first (it went out on Enter), with Cancel as the safe answer.
void TestDateTime::clockAheadAsksFirst_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("question"); // empty: none asked
    QTest::addColumn<bool>("answer");
    // All rows are measured from 17.12.26 10:15, the clock read at the start of the test. Exactly
    // 24 hours ahead is still sent without a question, so the limit itself is allowed.
    QTest::newRow("an hour ahead") << QStringList{"17", "12", "26", "11", "15"} << QString() << true;
    QTest::newRow("a day ahead") << QStringList{"18", "12", "26", "10", "15"} << QString() << true;
    // From 17.12.26 to 17.12.27 there is no 29 February, hence 365 days; the time of day is the
    // same, hence 0 h 0 min.
    QTest::newRow("a year ahead, cancelled")
        << QStringList{"17", "12", "27", "10", "15"} << QStringLiteral("365 дн. 0 ч 0 мин") << false;
    QTest::newRow("two days and a minute ahead, confirmed")
        << QStringList{"19", "12", "26", "10", "16"} << QStringLiteral("2 дн. 0 ч 1 мин") << true;
    // Asked too, naming both times (it used to go out unasked and come back refused).
    QTest::newRow("back: the register refuses it")
        << QStringList{"16", "12", "26", "10", "15"} << QStringLiteral("раньше часов ФР") << true;
}

void TestDateTime::clockAheadAsksFirst()
{
    QFETCH(QStringList, values);
    QFETCH(QString, question);
    QFETCH(bool, answer);
    ConsoleFixture f;
    // The first answer serves the read, 11 0C 1A 0A 0F being 17.12.26 10:15, the second the set. A
    // cancelled set leaves the second unused.
    f.port->setScript({reply("00 11 0C 1A 0A 0F"), reply("00 00 00")}); // 17.12.26 10:15
    f.form2->clockPage.readClock();
    // Forgets the read's own frame, so the count of writes at the end is about the set alone.
    f.port->clearEvents();
    typeClock(f, values);
    f.form2->control<QLineEdit>("Edit12")->setText("1");
    // Queued for rows without a question too, where it stays unused; their "true" then just means
    // that a frame is expected.
    f.dialogs.confirmAnswers = {answer};

    QTest::keyClick(f.form2->control<QLineEdit>("Edit25"), Qt::Key_Return);

    const QStringList questions = f.dialogs.questions();
    QCOMPARE(questions.size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty()) {
        QVERIFY2(questions[0].contains(question), qPrintable(questions[0]));
        // The question has to name the clock it compares with and the date asked for, or the user
        // could not tell which of the two is wrong.
        QVERIFY(questions[0].contains(QStringLiteral("17.12.26 10:15")));
        QVERIFY(questions[0].contains(values[0] + '.' + values[1] + '.' + values[2]));
    }
    QCOMPARE(f.port->writes().size(), answer ? 1 : 0);
}

void TestDateTime::readEnablesSetWhenPasswordGiven_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("given") << "1" << true;
    // The set request carries no inspector password: the button follows the date and time read
    // (it used to wait for a password typed).
    QTest::newRow("empty") << "" << true;
}

void TestDateTime::readEnablesSetWhenPasswordGiven()
{
    QFETCH(QString, password);
    QFETCH(bool, enabled);
    ConsoleFixture f;
    f.form2->control<QLineEdit>("Edit12")->setText(password);
    typeClock(f, {"31", "12", "5", "23", "59"}); // the read changes no text: no check runs
    // The valid values typed above have enabled the button, so it is switched off by hand. As the
    // read brings the same texts and no change signal, a button enabled afterwards can only come
    // from readClock itself.
    f.form2->control<QPushButton>("BitBtn9")->setEnabled(false);
    f.port->setScript({reply("00 1F 0C 05 17 3B 00 00")});

    f.form2->clockPage.readClock();

    QCOMPARE(f.form2->control<QPushButton>("BitBtn9")->isEnabled(), enabled);
}

void TestDateTime::failedReadChangesNothing_data()
{
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<QStringList>("messages");
    // A refused read shows no box, unlike a short or missing answer. The bytes after A6 would make
    // a valid clock, so the row also proves that they are not used when the code is not zero.
    QTest::newRow("refused") << reply("A6 1F 0C 05 17 3B 00 00") << QStringList{};
    // Code, day, month and year arrived, hour and minute did not. The part that came must not be
    // shown.
    QTest::newRow("only three values") << reply("00 1F 0C 05") << QStringList{texts::ShortAnswer};
    QTest::newRow("silent") << SimulatedPort::silence() << QStringList{texts::NoAnswer};
}

void TestDateTime::failedReadChangesNothing()
{
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(QStringList, messages);
    ConsoleFixture f;
    f.port->setScript({answer});
    const Shown before = shown(f);

    f.form2->clockPage.readClock();

    // The clock page shows no clock rather than the values it had (they looked like the
    // register's after a failed read; the page once kept them).
    const Shown after = shown(f);
    QCOMPARE(after.clockPage, QStringList(5, QString()));
    // isVisibleTo asks whether the label would show if its page did. isVisible would be false here
    // simply because the window is not on screen.
    QVERIFY(f.form2->control<QLabel>("ClockUnread")->isVisibleTo(f.form2->control<QWidget>("TabSheet4")));
    QVERIFY(!f.form2->control<QPushButton>("BitBtn9")->isEnabled());
    QCOMPARE(after.statePage, before.statePage);
    // Compared with fixed values, unlike the two pages around it: this is the date the fiscal page
    // holds while no read has succeeded.
    QCOMPARE(after.fiscalEnd, (QStringList{"31", "12", "04"}));
    QCOMPARE(after.eklzEnd, before.eklzEnd);
    QCOMPARE(f.dialogs.texts(), messages);
    // A box waits for the user, so the port has to be closed before it appears, or it would stay
    // occupied for as long as nobody answers.
    for (const auto &s : f.dialogs.shown)
        QVERIFY(!s.portOpen);
    QVERIFY(!f.port->isOpen());
}

void TestDateTime::inputRules_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("valid") << QStringList{"31", "12", "05", "23", "59"} << true;
    QTest::newRow("lower bounds") << QStringList{"1", "1", "00", "0", "0"} << true;
    // The fields are judged separately, day up to 31 and month up to 12, so a date the calendar
    // does not have still enables the button.
    QTest::newRow("31 February passes") << QStringList{"31", "2", "5", "10", "10"} << true;
    QTest::newRow("day 0") << QStringList{"0", "1", "5", "10", "10"} << false;
    QTest::newRow("day 32") << QStringList{"32", "1", "5", "10", "10"} << false;
    QTest::newRow("month 13") << QStringList{"1", "13", "5", "10", "10"} << false;
    // "-1" fits into two characters, so the length limit does not stop it and the range check has
    // to.
    QTest::newRow("year -1") << QStringList{"1", "1", "-1", "10", "10"} << false;
    QTest::newRow("hour 24") << QStringList{"1", "1", "5", "24", "10"} << false;
    QTest::newRow("minute 60") << QStringList{"1", "1", "5", "10", "60"} << false;
    QTest::newRow("empty minute") << QStringList{"1", "1", "5", "10", ""} << false;
    QTest::newRow("placeholder hour") << QStringList{"1", "1", "5", "Чч", "10"} << false;
}

void TestDateTime::inputRules()
{
    QFETCH(QStringList, values);
    QFETCH(bool, enabled);
    ConsoleFixture f;
    typeClock(f, values);
    // The button starts disabled, so in the valid rows it was the typing that enabled it, with no
    // read and no inspector password.
    QCOMPARE(f.form2->control<QPushButton>("BitBtn9")->isEnabled(), enabled);
    QVERIFY(f.port->events().empty()); // judging the inputs sends nothing
}

void TestDateTime::setFrames_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QByteArray>("frame");
    // 79 is the command and the next five bytes are the values as numbers: 31 is 1F, 12 is 0C, 5
    // is 05, 23 is 17, 59 is 3B. "05" and "5" give the same byte, so both rows expect the same
    // frame.
    const QByteArray example = hex("79 1F 0C 05 17 3B 02 C3");
    QTest::newRow("button") << QStringList{"31", "12", "05", "23", "59"} << false << example;
    QTest::newRow("year 5 as 05") << QStringList{"31", "12", "5", "23", "59"} << false << example;
    // These values disable the button, and Enter with it: nothing goes out (the toolkit the
    // window was made for let Enter send their low eight bits).
    QTest::newRow("-1 minute by Enter") << QStringList{"31", "12", "5", "23", "-1"} << true << QByteArray();
    QTest::newRow("month 13 by Enter") << QStringList{"31", "13", "5", "23", "59"} << true << QByteArray();
    QTest::newRow("hour 25 by Enter") << QStringList{"31", "12", "5", "25", "59"} << true << QByteArray();
}

void TestDateTime::setFrames()
{
    QFETCH(QStringList, values);
    QFETCH(bool, byEnter);
    QFETCH(QByteArray, frame);
    ConsoleFixture f;
    typeClock(f, values);
    f.port->setScript({reply("00 00 00")});

    if (byEnter) {
        // States the precondition first: Enter must do nothing because the button is disabled, not
        // because the key missed its target.
        QVERIFY(!f.form2->control<QPushButton>("BitBtn9")->isEnabled());
        QTest::keyClick(f.form2->control<QLineEdit>("Edit25"), Qt::Key_Return);
    } else {
        QTest::mouseClick(f.form2->control<QPushButton>("BitBtn9"), Qt::LeftButton);
    }

    if (frame.isEmpty()) {
        QCOMPARE(f.port->openCount(), 0);
        QVERIFY(f.dialogs.shown.isEmpty());
        return;
    }
    QCOMPARE(f.port->writes(), QList<QByteArray>{frame});
    QCOMPARE(f.port->sleeps(), QList<int>{100});
    // No question either: this window has read no clock, and without one a date is sent unasked.
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(!f.port->isOpen());
    QCOMPARE(shown(f).clockPage, values); // the date is not read back
}

void TestDateTime::setAnswers_data()
{
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<QString>("message");
    // Byte 1 is shown in decimal, 0x26 as 38, and just for the codes 136 and 166. Code 129 (0x81)
    // comes with the same byte and leaves it out, and a bare 88 has none to show.
    QTest::newRow("136 with byte 1") << reply("88 26 00") << "Ошибка установки даты 136 (38)";
    QTest::newRow("166 with byte 1") << reply("A6 02 00") << "Ошибка установки даты 166 (2)";
    QTest::newRow("136 without byte 1") << reply("88") << "Ошибка установки даты 136";
    QTest::newRow("other code") << reply("81 26 00") << "Ошибка установки даты 129";
    QTest::newRow("silent") << SimulatedPort::silence() << texts::NoAnswer;
}

void TestDateTime::setAnswers()
{
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(QString, message);
    ConsoleFixture f;
    typeClock(f, {"1", "2", "3", "4", "5"});
    f.port->setScript({answer});

    f.form2->clockPage.onSetClock();

    QCOMPARE(f.dialogs.texts(), QStringList{message});
    // One frame even when the register stays silent: a set is not repeated by itself.
    QCOMPARE(f.port->writes().size(), 1);
    QVERIFY(!f.port->isOpen());
}

// A refused set leaves the register's clock as it was: the page shows the clock last read again,
// not the values the register refused (they stayed, and looked set).
void TestDateTime::refusedSetShowsTheRegistersClock()
{
    ConsoleFixture f;
    f.port->setScript({reply("00 1F 0C 05 17 3B 00 00")});
    QVERIFY(f.form2->clockPage.readClock());
    // 01.02.06 04:05 is 31 days 4 h 6 min after the clock just read, so this set is asked about
    // first. No answer is queued, which counts as a yes, and the frame goes out to meet the
    // refusal.
    typeClock(f, {"1", "2", "6", "4", "5"});
    f.port->setScript({reply("88 25")});

    f.form2->clockPage.onSetClock();

    // The values come back in the form a read gives them, the year as "5". They are the clock last
    // read, so the label for an unread clock has to stay hidden.
    QCOMPARE(shown(f).clockPage, (QStringList{"31", "12", "5", "23", "59"}));
    QVERIFY(!f.form2->control<QLabel>("ClockUnread")->isVisibleTo(f.form2->control<QWidget>("TabSheet4")));
    for (const auto &s : f.dialogs.shown)
        QVERIFY(!s.portOpen);
}

void TestDateTime::enterOverPlaceholderSendsNothing()
{
    ConsoleFixture f;
    typeClock(f, {"31", "12", "5", "Чч", "59"});

    // Key_Enter is the keypad's key; other tests press Key_Return, and both must respect the
    // disabled button.
    QTest::keyClick(f.form2->control<QLineEdit>("Edit24"), Qt::Key_Enter);
    QVERIFY(f.dialogs.shown.isEmpty()); // the placeholder disables the button, and Enter with it

    // Calls the handler past the disabled button to reach its second line of defence: the text
    // that is no number ends as an Error box, and the values are converted before anything is
    // written.
    RunHandler(f.dialogs, [&] { f.form2->clockPage.onSetClock(); });
    QCOMPARE(f.dialogs.texts(), QStringList{ConversionErrorText("Чч")});
    QCOMPARE(f.dialogs.shown.first().kind, RecordingDialogs::Shown::Error);
    QVERIFY(f.port->writes().isEmpty());
    QVERIFY(!f.port->isOpen());
}

// The include after this line brings in the meta-object code for the class above, which moc makes
// from this .cpp; without it the test would not link.
QTEST_MAIN(TestDateTime)
#include "test_date_time.moc"
