/*
 * Drives the fiscal report page through a console fixture with a simulated port, checking which
 * report the chosen controls select, when the print button is enabled, which bytes go out and
 * which messages come back. Short step strings set up the page, so a table row can describe a
 * whole sequence of clicks and edits. A print is two exchanges, the inspector password and then
 * the report request, and the second is sent only after the first is accepted. The tests that
 * print script the port's answers beforehand and afterwards compare its recorded writes and
 * pauses. They also check that the port is closed again, whatever the outcome.
 */
#include "link/frame_crc.h"
#include "support/console_fixture.h"
#include "toolkit/app_context.h"

#include "toolkit/handlers.h"

#include <QtTest>

// Lets an Answer travel inside a QVariant, which is how addColumn and QFETCH carry a column's
// values. The declaration has to stand at global scope, before the first use of the type as a
// column.
Q_DECLARE_METATYPE(SimulatedPort::Answer)

namespace
{

// The eight parameter edits by name.
QLineEdit *edit(ConsoleFixture &f, const QString &name)
{
    // The search covers only the children of TabSheet2, so the password edit Edit12 is set through
    // the window's control() in the tests and not through this helper.
    auto *e = f.form2->control<QWidget>("TabSheet2")->findChild<QLineEdit *>(name);
    Q_ASSERT(e);
    return e;
}

// Runs a list of steps on the page: "r1" / "r2" choose a radio button, "+" / "-" tick and
// untick CheckBox5, "e+" / "e-" the EKLZ page's CheckBox4, "Edit7=5" sets an edit's text.
void run(ConsoleFixture &f, const QString &steps)
{
    // Steps run from left to right and the order counts: "+ r2 r1" passes through by number before
    // ending by date. Steps are split at spaces, so a value cannot contain one. In "Edit8=" the
    // part after the sign is empty, which clears the edit. A negative value such as "Edit11=-5" is
    // not taken for the "-" step, because that comparison is on the whole step.
    MainWindow &p = *f.form2;
    for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
        if (step == "r1")
            p.control<QRadioButton>("RadioButton1")->setChecked(true);
        else if (step == "r2")
            p.control<QRadioButton>("RadioButton2")->setChecked(true);
        else if (step == "+" || step == "-")
            p.control<QCheckBox>("CheckBox5")->setChecked(step == "+");
        else if (step == "e+" || step == "e-")
            f.form2->control<QCheckBox>("CheckBox4")->setChecked(step == "e+");
        else if (step.contains('='))
            edit(f, step.section('=', 0, 0))->setText(step.section('=', 1));
        else
            QFAIL(qPrintable("unknown step " + step));
    }
}

// The order is start day, month, year, then end day, month, year. pageAsDesigned matches the
// designed texts to these names by position and takes the first six as the two-character ones, so
// reordering or extending either list means changing that test too.
const QStringList DateEdits{"Edit1", "Edit5", "Edit6", "Edit7", "Edit8", "Edit9"};
const QStringList NumberEdits{"Edit10", "Edit11"};
} // namespace

// Qt Test pairs a slot with its _data slot by name and runs it once for each row, so the two must
// be renamed together. A new ConsoleFixture is built for every run, so no row sees the controls or
// the port traffic left by another.
class TestFiscalReport : public QObject
{
    Q_OBJECT
  private slots:
    void pageAsDesigned();
    void kindAndWarning_data();
    void kindAndWarning();
    void enablingRule_data();
    void enablingRule();
    void reportFrames_data();
    void reportFrames();
    void results_data();
    void results();
};

// The state before the user touches anything: kind 1 is already held although neither radio button
// is checked, and until one is chosen the edits and the print button stay disabled.
void TestFiscalReport::pageAsDesigned()
{
    ConsoleFixture f;
    const MainWindow &p = *f.form2;
    // The kind starts full by number; the page keeps it (the hidden RadioGroup1 used to hold it
    // as its item index, and stays hidden).
    QCOMPARE(p.fiscalPage.reportKind(), 1);
    QVERIFY(p.control<RadioGroup>("RadioGroup1")->isHidden());
    QVERIFY(p.control<QLabel>("Label37")->isHidden());
    QVERIFY(p.control<QCheckBox>("CheckBox5")->isEnabled());
    QVERIFY(!p.control<QPushButton>("BitBtn5")->isEnabled());
    QVERIFY(!p.control<QRadioButton>("RadioButton1")->isChecked() &&
            !p.control<QRadioButton>("RadioButton2")->isChecked());
    // The spaces are part of the caption, so changing the 13 or the 14 fails the comparison for
    // both labels.
    const QString under = QStringLiteral("день") + QString(13, ' ') + QStringLiteral("месяц") +
                          QString(14, ' ') + QStringLiteral("год");
    QCOMPARE(p.control<QLabel>("StaticText5")->text(), under);
    QCOMPARE(p.control<QLabel>("StaticText6")->text(), under);
    const QStringList texts{"01", "01", "04", "31", "12", "04", "0001", "0200"};
    const QStringList names = DateEdits + NumberEdits;
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(edit(f, names[i])->text(), texts[i]);
        // The limits also bound what the other tables can type: a day such as "-1" just fits two
        // characters, and "-999" or "9999" just fits four.
        QCOMPARE(edit(f, names[i])->maxLength(), i < 6 ? 2 : 4);
        QVERIFY(!edit(f, names[i])->isEnabled());
    }
}

// The index is 0 for dates and 1 for numbers, plus 2 when the short report is ticked. "r2 +"
// therefore gives 1 + 2 = 3, and unticking brings it back to 1.
void TestFiscalReport::kindAndWarning_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QString>("enabledEdits"); // "dates", "numbers" or "none"
    QTest::newRow("nothing chosen") << "" << 1 << false << "none";
    // With no radio button chosen the tick does not turn 1 into 3, yet the warning already shows:
    // Label37 follows the box alone. The tick is remembered, so choosing by date afterwards gives
    // 2.
    QTest::newRow("box alone keeps the index") << "+" << 1 << true << "none";
    QTest::newRow("by date") << "r1" << 0 << false << "dates";
    QTest::newRow("by date, then short") << "r1 +" << 2 << true << "dates";
    QTest::newRow("short, then by date") << "+ r1" << 2 << true << "dates";
    QTest::newRow("by number, short") << "r2 +" << 3 << true << "numbers";
    QTest::newRow("by number, short and back") << "r2 + -" << 1 << false << "numbers";
    QTest::newRow("short, by number, by date") << "+ r2 r1" << 2 << true << "dates";
    QTest::newRow("by date, by number") << "r1 r2" << 1 << false << "numbers";
    // The two boxes sit on different pages and must stay independent: ticking CheckBox4 must leave
    // both the kind and the warning of the fiscal page alone.
    QTest::newRow("EKLZ CheckBox4 changes nothing") << "r1 e+" << 0 << false << "dates";
    QTest::newRow("EKLZ CheckBox4 off changes nothing") << "r2 + e+ e-" << 3 << true << "numbers";
}

void TestFiscalReport::kindAndWarning()
{
    QFETCH(QString, steps);
    QFETCH(int, index);
    QFETCH(bool, warning);
    QFETCH(QString, enabledEdits);
    ConsoleFixture f;
    f.form2->control<QLineEdit>("Edit12")->setText(QStringLiteral("1"));
    run(f, steps);
    QCOMPARE(f.form2->fiscalPage.reportKind(), index);
    // isHidden() reads the label's own hidden state, so the result does not depend on whether the
    // window itself is on the screen.
    QCOMPARE(f.form2->control<QLabel>("Label37")->isHidden(), !warning);
    for (const QString &name : DateEdits)
        QCOMPARE(edit(f, name)->isEnabled(), enabledEdits == "dates");
    for (const QString &name : NumberEdits)
        QCOMPARE(edit(f, name)->isEnabled(), enabledEdits == "numbers");
}

// The button's rule looks at each field by itself: days 1 to 31, months 1 to 12, years 0 to 99,
// numbers from 1 up to the four digits the edit holds. Only the edits of the chosen kind count,
// and a password must be present.
void TestFiscalReport::enablingRule_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("dates as designed") << "r1" << true;
    QTest::newRow("year 00") << "r1 Edit6=00 Edit9=0" << true;
    QTest::newRow("year 99") << "r1 Edit6=99 Edit9=99" << true;
    QTest::newRow("start day 00") << "r1 Edit1=00" << false;
    QTest::newRow("start day 32") << "r1 Edit1=32" << false;
    QTest::newRow("end day 31") << "r1 Edit7=31" << true;
    QTest::newRow("end day 0") << "r1 Edit7=0" << false;
    QTest::newRow("start month 12") << "r1 Edit5=12" << true;
    QTest::newRow("end month 13") << "r1 Edit8=13" << false;
    QTest::newRow("end month empty") << "r1 Edit8=" << false;
    QTest::newRow("start year letters") << "r1 Edit6=ab" << false;
    QTest::newRow("day -1") << "r1 Edit1=-1" << false;
    // Day 31 and month 2 are each in range, so the button stays enabled. A date missing from the
    // calendar is refused later, in the print handler; see the 29.02.05 row of the results table.
    QTest::newRow("no calendar check: 31.02") << "r1 Edit7=31 Edit8=02" << true;
    // The order of the two ends is not checked either, for dates or for numbers. The frames table
    // shows 300 to 200 being sent just as typed.
    QTest::newRow("start after end") << "r1 Edit6=99 Edit9=00" << true;
    QTest::newRow("numbers as designed") << "r2" << true;
    QTest::newRow("number 0") << "r2 Edit10=0" << false;
    QTest::newRow("number 9999") << "r2 Edit10=9999 Edit11=9999" << true;
    QTest::newRow("number -5") << "r2 Edit11=-5" << false;
    QTest::newRow("number 12a") << "r2 Edit11=12a" << false;
    QTest::newRow("300 to 200") << "r2 Edit10=300 Edit11=200" << true;
    // Bad text in the edits of the other kind does not block the print. Choosing that kind again
    // must recheck it, which is what the row going back to the bad dates covers.
    QTest::newRow("bad dates, by number") << "Edit1=xx r2" << true;
    QTest::newRow("bad numbers, by date") << "Edit10=0 r1" << true;
    QTest::newRow("back to bad dates") << "Edit1=xx r2 r1" << false;
    // No kind chosen: the clock read's edit change used to enable the button.
    QTest::newRow("no kind: an edit change does not enable") << "Edit7=5" << false;
    // The edits are disabled at this point, but setText still changes them and emits the change
    // signal, so the button's rule is reached as it is when the program fills them in.
    QTest::newRow("no kind: any text") << "Edit7=zz" << false;
    QTest::newRow("no password") << "r1 Edit12=" << false;
}

void TestFiscalReport::enablingRule()
{
    QFETCH(QString, steps);
    QFETCH(bool, enabled);
    ConsoleFixture f;
    // A password is filled in first, so that a disabled button in the other rows can only come
    // from the kind or the fields.
    f.form2->control<QLineEdit>("Edit12")->setText(QStringLiteral("1"));
    // Removes the step together with the space before it, eight characters, leaving "r1". The
    // password is emptied before the steps run because run() could not find Edit12 on the fiscal
    // page.
    if (steps.endsWith("Edit12=")) {
        steps.chop(8);
        f.form2->control<QLineEdit>("Edit12")->clear();
    }
    run(f, steps);
    QCOMPARE(f.form2->control<QPushButton>("BitBtn5")->isEnabled(), enabled);
}

void TestFiscalReport::reportFrames_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("enterIn"); // empty: click BitBtn5 (which must be enabled)
    // An empty frame: the button is disabled, and Enter sends nothing.
    QTest::addColumn<QByteArray>("frame");
    // 94 asks for a full report and E4 for a short one; the next byte is 01 for numbers and 00 for
    // dates. Both ends follow as 16-bit values, low byte first: 1 is 01 00 and 200 is C8 00. The
    // last two bytes are the checksum, written out in this row and the next so that they do not
    // depend on withCrc.
    QTest::newRow("full by numbers 1..200") << "r2"
                                            << "" << hex("94 01 01 00 C8 00 33 77");
    // A date is packed as year * 512 + month * 32 + day. 01.01.04 gives 2048 + 32 + 1 = 2081, hex
    // 0821, sent as 21 08; 31.12.04 gives 2048 + 384 + 31 = 2463, hex 099F, sent as 9F 09.
    QTest::newRow("full by dates 01.01.04..31.12.04") << "r1"
                                                      << "" << hex("94 00 21 08 9F 09 C7 3E");
    QTest::newRow("short by dates") << "r1 +"
                                    << "" << withCrc(hex("E4 00 21 08 9F 09"));
    QTest::newRow("short by numbers, 300 to 200 as typed") << "r2 + Edit10=300 Edit11=200"
                                                           << "" << withCrc(hex("E4 01 2C 01 C8 00"));
    QTest::newRow("end date 31.12.99") << "r1 Edit9=99"
                                       << "" << withCrc(hex("94 00 21 08 9F C7"));
    // Single digits must pack like padded ones: 5.3.7 gives 3584 + 96 + 5 = 3685, hex 0E65, sent
    // as 65 0E.
    QTest::newRow("date from the clock, no leading zero") << "r1 Edit7=5 Edit8=3 Edit9=7"
                                                          << "" << withCrc(hex("94 00 21 08 65 0E"));
    // Out-of-range values went out by Enter, packed into other dates or numbers.
    QTest::newRow("Enter: day 99") << "r1 Edit7=99"
                                   << "Edit9" << QByteArray();
    QTest::newRow("Enter: negative numbers") << "r2 Edit10=-1 Edit11=-999"
                                             << "Edit11" << QByteArray();
    QTest::newRow("Enter: negative month") << "r1 Edit5=-1"
                                           << "Edit1" << QByteArray();
    // No kind chosen went out as a full report by numbers.
    QTest::newRow("no kind chosen") << "Edit7=5 Edit1=zz"
                                    << "Edit1" << QByteArray();
}

// The password exchange (filled with zero bytes), then the report request.
void TestFiscalReport::reportFrames()
{
    QFETCH(QString, steps);
    QFETCH(QString, enterIn);
    QFETCH(QByteArray, frame);
    ConsoleFixture f;
    f.form2->control<QLineEdit>("Edit12")->setText(QStringLiteral("123"));
    run(f, steps);
    // One answer for each exchange, password first. A first byte of zero means accepted, so both
    // frames go out.
    f.port->setScript({reply("00 00 00"), reply("00 00 00")});

    if (enterIn.isEmpty()) {
        QVERIFY(f.form2->control<QPushButton>("BitBtn5")->isEnabled());
        f.form2->control<QPushButton>("BitBtn5")->click();
    } else {
        // Pressing Enter in an edit is a second way to start the print, so it has to obey the same
        // rule as the disabled button.
        QVERIFY(!f.form2->control<QPushButton>("BitBtn5")->isEnabled());
        QTest::keyClick(edit(f, enterIn), Qt::Key_Return);
    }

    // A refused Enter is silent: the port is not even opened and no message appears.
    if (frame.isEmpty()) {
        QCOMPARE(f.port->openCount(), 0);
        QVERIFY(f.dialogs.shown.isEmpty());
        return;
    }
    // The password goes as its characters, 31 32 33 for "123", padded with zero bytes to five. The
    // list is compared whole, so an extra or reordered frame fails too.
    QCOMPARE(f.port->writes(), (QList<QByteArray>{withCrc(hex("8F 31 32 33 00 00")), frame}));
    QCOMPARE(f.port->sleeps(), (QList<int>{300, 300}));
    QVERIFY(f.dialogs.texts().isEmpty());
    QCOMPARE(f.link.portHandle(), 0);
}

void TestFiscalReport::results_data()
{
    QTest::addColumn<bool>("portFails");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<SimulatedPort::Answer>("passwordAnswer");
    QTest::addColumn<SimulatedPort::Answer>("reportAnswer");
    QTest::addColumn<QStringList>("messages");
    // Counts the password and report frames only; results() adds the identity read that goes
    // before them. Zero means that nothing was written at all.
    QTest::addColumn<int>("writes");
    QTest::addColumn<bool>("blocked");
    const SimulatedPort::Answer ok = reply("00 00 00");
    const SimulatedPort::Answer none = SimulatedPort::silence();
    QTest::newRow("printed") << false << "" << ok << ok << QStringList() << 2 << false;
    // The port's failure used to end the operation without a word.
    QTest::newRow("port cannot be opened")
        << true << "" << ok << ok
        << QStringList{QStringLiteral("Нет связи с ФР: порт не открыт, операция не выполнена.")} << 0
        << false;
    QTest::newRow("password character the register cannot take")
        << false << "Edit12=1😀" << ok << ok << QStringList{QStringLiteral("Символ «😀» нельзя передать в ФР.")}
        << 0 << false;
    // 145 used to switch the operations off without a word.
    QTest::newRow("wrong inspector password")
        << false << "" << reply("91 00 00") << ok
        << QStringList{QStringLiteral("Ошибка ввода пароля фининспектора 145")} << 1 << true;
    // The first byte of the answer is the error code, shown in decimal: hex 87 is 135. Only 145,
    // hex 91, blocks the operations; other refusals leave them available.
    QTest::newRow("other password refusal")
        << false << "" << reply("87 00 00") << ok
        << QStringList{QStringLiteral("Ошибка ввода пароля фининспектора 135")} << 1 << false;
    QTest::newRow("no answer to the password")
        << false << "" << none << ok << QStringList{texts::NoAnswer} << 1 << false;
    QTest::newRow("not fiscalized") << false << "" << ok << reply("A4 00 00")
                                    << QStringList{QStringLiteral("Необходима фискализация ФР!")} << 2
                                    << false;
    QTest::newRow("other report refusal")
        << false << "" << ok << reply("A6")
        << QStringList{QStringLiteral("Ошибка вывода фискального отчета 166")} << 2 << false;
    QTest::newRow("no answer to the report")
        << false << "" << ok << none << QStringList{texts::NoAnswer} << 2 << false;
    // The text is turned into a number only after the password was accepted, hence one write and
    // no report request. A date of proper numbers that is not in the calendar is refused earlier,
    // with no write.
    QTest::newRow("start day not a number")
        << false << "Edit1=ab" << ok << ok
        << QStringList{QStringLiteral("Значение «ab» не является целым числом.")} << 1 << false;
    QTest::newRow("end number empty")
        << false << "r2 Edit11=" << ok << ok
        << QStringList{QStringLiteral("Значение «» не является целым числом.")} << 1 << false;
    // No calendar day: it used to be packed into another date (33.02.04 printed from 01.03.04).
    QTest::newRow("start date 33.02.04")
        << false << "Edit1=33 Edit5=2 Edit6=4" << ok << ok
        << QStringList{QStringLiteral("Начальная дата: 33.02.04 — такой даты нет. Исправьте дату.")} << 0
        << false;
    // 05 is not a leap year, while the next row's 04 is, so the same day and month print there.
    // The message pads the parts to two digits even when they were typed without the zero, as in
    // the 33.02.04 row.
    QTest::newRow("end date 29.02.05")
        << false << "Edit7=29 Edit8=02 Edit9=05" << ok << ok
        << QStringList{QStringLiteral("Конечная дата: 29.02.05 — такой даты нет. Исправьте дату.")} << 0
        << false;
    QTest::newRow("leap day 29.02.04")
        << false << "Edit7=29 Edit8=2 Edit9=4" << ok << ok << QStringList() << 2 << false;
}

// Run as the button runs it (some rows' inputs disable the button: the handler itself is judged).
void TestFiscalReport::results()
{
    QFETCH(bool, portFails);
    QFETCH(QString, steps);
    QFETCH(SimulatedPort::Answer, passwordAnswer);
    QFETCH(SimulatedPort::Answer, reportAnswer);
    QFETCH(QStringList, messages);
    QFETCH(int, writes);
    QFETCH(bool, blocked);
    ConsoleFixture f;
    f.identify(); // the activation is offered to a register whose state was read
    f.form2->control<QLineEdit>("Edit12")->setText(QStringLiteral("123"));
    // By date is the starting choice, and a row's own "r2" comes later and overrides it. Password
    // steps are taken out here because run() looks for edits only on the fiscal page; mid(7) skips
    // "Edit12=".
    QString pageSteps = "r1";
    for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
        if (step.startsWith("Edit12="))
            f.form2->control<QLineEdit>("Edit12")->setText(step.mid(7));
        else
            pageSteps += ' ' + step;
    }
    run(f, pageSteps);
    f.port->setScript({passwordAnswer, reportAnswer});
    if (portFails)
        f.port->setOpenFailure(OpenFailure::InUse);
    const QString before = edit(f, "Edit10")->text();

    RunHandler(f.dialogs, [&] { f.form2->fiscalPage.onPrintReport(); });

    // Once the port opened, the identity read went before the password (a read: no pause).
    QCOMPARE(f.port->writes().size(), writes == 0 ? 0 : 1 + writes);
    if (writes > 0)
        QCOMPARE(f.port->writes().first(), ConsoleFixture::identityRead);
    // Parentheses make this a count and a value: two writes expect {300, 300} and none expects an
    // empty list. The pause follows a frame that got no answer as well.
    QCOMPARE(f.port->sleeps(), QList<int>(writes, 300));
    QCOMPARE(f.dialogs.texts(), messages);
    QCOMPARE(f.link.portHandle(), 0);
    QVERIFY(!f.port->isOpen());
    // A wrong inspector password hides BitBtn12 and disables BitBtn3, both outcomes of the same
    // block; in the other rows they must stay as they were offered.
    QCOMPARE(f.form2->control<QPushButton>("BitBtn12")->isHidden(), !blocked);
    QCOMPARE(f.form2->control<QPushButton>("BitBtn3")->isEnabled(), !blocked);
    // Checked only when blocked, since in other rows the typed values may disable the button by
    // themselves, as "ab" for a day does.
    if (blocked)
        QVERIFY(!f.form2->control<QPushButton>("BitBtn5")->isEnabled());
    QCOMPARE(edit(f, "Edit10")->text(), before);
}

QTEST_MAIN(TestFiscalReport)
#include "test_fiscal_report.moc"
