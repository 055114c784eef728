/*
 * Drives the report page of the main window through ConsoleFixture, whose scripted port and
 * recording dialogs stand in for the device and the user. A test picks a kind of report with a
 * radio button, fills the parameter edits, then presses BitBtn7 or calls the handler, and checks
 * the bytes written, how the port was opened and closed, and the messages shown. Other tests
 * follow the enabled state of that button, which depends on both the kind and its parameters.
 * PackDigits, which turns edit texts into frame bytes, is also tested directly, without a window.
 * Answers have to be scripted before the click that consumes them.
 */
#include "link/app_error.h"
#include "pack_digits.h"
#include "support/console_fixture.h"
#include "toolkit/app_context.h"
#include "toolkit/conversions.h"

#include "toolkit/handlers.h"

#include <QtTest>

namespace
{
// The search covers only the descendants of TabSheet3, so a radio button of the same name
// elsewhere in the window can't be picked up by mistake. The assertion stops a debug build on a
// mistyped name in a data row, before the null pointer is used.
QRadioButton *kindButton(ConsoleFixture &f, const QString &name)
{
    auto *button = f.form2->control<QWidget>("TabSheet3")->findChild<QRadioButton *>(name);
    Q_ASSERT(button);
    return button;
}

// Same narrowed lookup as kindButton, for the edits. The data rows name their edit as a string, so
// a renamed widget shows up here at run time and not when the test is compiled.
QLineEdit *parameterEdit(ConsoleFixture &f, const QString &name)
{
    auto *edit = f.form2->control<QWidget>("TabSheet3")->findChild<QLineEdit *>(name);
    Q_ASSERT(edit);
    return edit;
}

// Expected for status A6, whether the answer has its full length or is that single byte. The
// comparison is exact, so punctuation counts.
const QString ParametersMessage =
    QStringLiteral("Ошибка при печати отчета из ЭКЛЗ! Возможно введены некорректные параметры!");
} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table; a table whose name doesn't match its test is not used by it. Tests that
// need the window build their own ConsoleFixture, so no choice of kind, edit text or port script
// passes from one row to the next.
class TestEklzReports : public QObject
{
    Q_OBJECT
  private slots:
    void pageStartsWithNoKindChosen();
    void choosingAKind_data();
    void choosingAKind();
    void reportFrames_data();
    void reportFrames();
    void reportResults_data();
    void reportResults();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void packDigits_data();
    void packDigits();
    void parameterRules_data();
    void parameterRules();
    void dateReadJudgesHiddenDatePage();
    void inspectorPasswordEnablesReportOnlyWithKind();
    void stopPrinting_data();
    void stopPrinting();
};

void TestEklzReports::pageStartsWithNoKindChosen()
{
    ConsoleFixture f;
    const MainWindow &p = *f.form2;
    // The starting state has to be consistent: no kind code, no checked radio button, parameter
    // widgets hidden and the report button disabled. BitBtn1, which stops printing, is enabled
    // from the start because it depends on none of these.
    QVERIFY(!p.eklzPage.chosenKindCode());
    QVERIFY(p.control<QLabel>("Label38")->isHidden());
    QVERIFY(p.control<QCheckBox>("CheckBox4")->isHidden());
    QVERIFY(!p.control<QCheckBox>("CheckBox4")->isChecked());
    QVERIFY(p.control<QFrame>("Panel3")->isHidden());
    QVERIFY(p.control<QStackedWidget>("PageControl3")->isHidden());
    // The stacked widget has a current page even while it is hidden, so the page is compared
    // separately from the visibility.
    QCOMPARE(p.control<QStackedWidget>("PageControl3")->currentWidget(), p.control<QWidget>("TabSheet13"));
    QVERIFY(!p.control<QPushButton>("BitBtn7")->isEnabled());
    QVERIFY(p.control<QPushButton>("BitBtn1")->isEnabled());
    QVERIFY(!p.control<QPushButton>("BitBtn10")->isEnabled());
    QCOMPARE(p.control<QLineEdit>("Edit23")->echoMode(), QLineEdit::Password);
    // The caption is compared exactly, including the two spaces before the last word.
    QCOMPARE(p.control<QLabel>("Label41")->text(), QStringLiteral("Номер  КПК:"));
    for (QRadioButton *b : p.control<QGroupBox>("GroupBox14")->findChildren<QRadioButton *>())
        QVERIFY(!b->isChecked());
}

// Each row ties a radio button to the kind code, the parameter page and whether the partial report
// is offered. Two kinds, codes 3 and 6, share TabSheet12 and therefore the same number edit, so
// the page alone doesn't tell which kind is chosen.
void TestEklzReports::choosingAKind_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("page"); // empty: no parameters, Panel3 shows its caption
    QTest::addColumn<bool>("partialOffered");
    QTest::newRow("by shifts") << "RadioButton3"
                               << "1"
                               << "TabSheet10" << true;
    QTest::newRow("by dates") << "RadioButton4"
                              << "2"
                              << "TabSheet11" << true;
    QTest::newRow("shift totals") << "RadioButton7"
                                  << "3"
                                  << "TabSheet12" << false;
    QTest::newRow("activation totals") << "RadioButton8"
                                       << "4"
                                       << "" << false;
    QTest::newRow("document by KPK") << "RadioButton5"
                                     << "5"
                                     << "TabSheet13" << false;
    QTest::newRow("control tape") << "RadioButton6"
                                  << "6"
                                  << "TabSheet12" << false;
}

void TestEklzReports::choosingAKind()
{
    QFETCH(QString, button);
    QFETCH(QString, code);
    QFETCH(QString, page);
    QFETCH(bool, partialOffered);
    ConsoleFixture f;
    const MainWindow &p = *f.form2;
    // Edit60 and Edit61 are filled in so that the kinds reading them find acceptable parameters.
    // Without this the final check that BitBtn7 is enabled would fail for those rows, although the
    // choice of kind had worked.
    p.control<QLineEdit>("Edit60")->setText("1");
    p.control<QLineEdit>("Edit61")->setText("1");
    // Start from another kind with the partial report ticked: the tick survives hiding.
    p.control<QRadioButton>("RadioButton4")->click();
    p.control<QCheckBox>("CheckBox4")->setChecked(true);

    kindButton(f, button)->click();
    // The page keeps the kind (its code used to be written into the hidden Label38).
    QCOMPARE(p.eklzPage.chosenKindCode(), code.toInt());
    // The label still holds its own name as text, which shows that choosing a kind writes nothing
    // into it.
    QCOMPARE(p.control<QLabel>("Label38")->text(), QStringLiteral("Label38"));
    QVERIFY(!p.control<QFrame>("Panel3")->isHidden());
    QCOMPARE(p.control<QStackedWidget>("PageControl3")->isHidden(), page.isEmpty());
    QCOMPARE(p.control<QLabel>("Panel3Caption")->isHidden(), !page.isEmpty());
    // The activation totals leave the previous parameter page active.
    QCOMPARE(p.control<QStackedWidget>("PageControl3")->currentWidget()->objectName(),
             page.isEmpty() ? QStringLiteral("TabSheet11") : page);
    QCOMPARE(p.control<QCheckBox>("CheckBox4")->isHidden(), !partialOffered);
    QVERIFY(p.control<QCheckBox>("CheckBox4")->isChecked());
    QVERIFY(p.control<QPushButton>("BitBtn7")->isEnabled());
    // Choosing a kind only rearranges the page; nothing may reach the port until the report is
    // requested.
    QVERIFY(f.port->writes().isEmpty());
}

void TestEklzReports::reportFrames_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("editName"); // the parameter typed before the kind is chosen
    QTest::addColumn<QString>("editText");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<bool>("viaEnter"); // Enter in the edit; it runs only what the button would
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<QByteArray>("frame");

    // The edits keep their initial values here: shift 1 goes out as 00 01 and shift 3007 as 0B BF,
    // since 11 * 256 + 191 = 3007. Ticking the partial box turns byte 06 into 07 (04 into 05 for
    // dates), and the last two bytes change too, so an expected frame can't be edited in one place
    // only.
    QTest::newRow("by shifts, full") << "RadioButton3"
                                     << ""
                                     << "" << false << false << true << hex("52 A2 06 00 01 0B BF C7 EE");
    QTest::newRow("by shifts, partial") << "RadioButton3"
                                        << ""
                                        << "" << true << false << true << hex("52 A2 07 00 01 0B BF 07 D3");
    QTest::newRow("by dates, full") << "RadioButton4"
                                    << ""
                                    << "" << false << false << true
                                    << hex("52 A2 04 04 01 01 05 01 01 1B CC");
    QTest::newRow("by dates, partial")
        << "RadioButton4"
        << ""
        << "" << true << false << true << hex("52 A2 05 04 01 01 05 01 01 DB DC");
    QTest::newRow("shift totals") << "RadioButton7"
                                  << "Edit60"
                                  << "5" << false << false << true << hex("52 A3 00 05 BD 20");
    QTest::newRow("control tape") << "RadioButton6"
                                  << "Edit60"
                                  << "5" << false << false << true << hex("52 A0 00 05 BD D0");
    // The box is hidden for this kind but keeps its tick, so the frame must be built from the kind
    // and not from the box alone. The number 9999 is sent in binary as 27 0F.
    QTest::newRow("control tape, ticked box ignored")
        << "RadioButton6"
        << "Edit60"
        << "9999" << true << false << true << hex("52 A0 27 0F 4A 4B");
    // The letter in Edit61 would be refused for the report by KPK; here the frame has no parameter
    // bytes at all, so the edit must not be read.
    QTest::newRow("activation totals, edits ignored") << "RadioButton8"
                                                      << "Edit61"
                                                      << "x" << false << false << true << hex("52 A4 6B 3D");
    // Unlike shift numbers, this one is packed two decimal digits to a byte: 123456 is padded to
    // 00123456 and sent as 00 12 34 56.
    QTest::newRow("document by KPK") << "RadioButton5"
                                     << "Edit61"
                                     << "123456" << false << false << true << hex("52 A1 00 12 34 56 8B 86");
    // Inputs that disable the button send nothing by Enter either (they used to go out as
    // 52 A2 04 01 01 00 ... and 52 A3 00 00).
    QTest::newRow("four-character date by Enter") << "RadioButton4"
                                                  << "Edit54"
                                                  << "0101" << false << true << false << QByteArray();
    QTest::newRow("empty shift number by Enter") << "RadioButton7"
                                                 << "Edit60"
                                                 << "" << false << true << false << QByteArray();
}

void TestEklzReports::reportFrames()
{
    QFETCH(QString, button);
    QFETCH(QString, editName);
    QFETCH(QString, editText);
    QFETCH(bool, partial);
    QFETCH(bool, viaEnter);
    QFETCH(bool, buttonEnabled);
    QFETCH(QByteArray, frame);
    ConsoleFixture f;
    const MainWindow &p = *f.form2;
    f.port->setScript({reply("00 00 00 00 00")});

    // Rows without an edit name press the button, so Edit52 is then only a valid pointer that
    // receives no key. A new row that uses Enter should name its edit.
    QLineEdit *edit = editName.isEmpty() ? p.control<QLineEdit>("Edit52") : parameterEdit(f, editName);
    if (!editName.isEmpty())
        edit->setText(editText);
    // Text and tick are set before the kind is chosen, so the click on the radio button has to
    // judge values that are already there and can't rely on a later change signal.
    p.control<QCheckBox>("CheckBox4")->setChecked(partial);
    kindButton(f, button)->click();
    QCOMPARE(p.control<QPushButton>("BitBtn7")->isEnabled(), buttonEnabled);

    if (viaEnter)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        p.control<QPushButton>("BitBtn7")->click();

    QCOMPARE(f.port->writes(), frame.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{frame});
    // A refused Enter must not even open the port, and an accepted report opens it exactly once,
    // with no pause around the exchange.
    QCOMPARE(f.port->openCount(), frame.isEmpty() ? 0 : 1);
    QVERIFY(f.dialogs.texts().isEmpty());
    QVERIFY(!f.port->isOpen());
    QVERIFY(f.port->sleeps().isEmpty());
}

void TestEklzReports::reportResults_data()
{
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<QString>("message"); // empty: none
    // The first byte of the answer decides the message: 00 means success and shows nothing, A6
    // gives the parameters message, and 88 is shown in decimal as 136. The one-byte A6 row checks
    // that a refusal is recognised without the rest of the answer, and silence has its own text.
    QTest::newRow("printed") << reply("00 00 00 00 00") << QString();
    QTest::newRow("bad parameters") << reply("A6 00 00 00 00") << ParametersMessage;
    QTest::newRow("locked") << reply("88 00 00 00 00") << QStringLiteral("ФР заблокирован! Код:136");
    QTest::newRow("short refusal") << reply("A6") << ParametersMessage;
    QTest::newRow("no answer") << SimulatedPort::silence() << texts::NoAnswer;
}

void TestEklzReports::reportResults()
{
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(QString, message);
    ConsoleFixture f;
    f.port->setScript({answer});
    // The activation totals need no parameters, so the button is enabled at once and the outcome
    // depends on the scripted answer alone.
    f.form2->control<QRadioButton>("RadioButton8")->click();
    f.form2->control<QPushButton>("BitBtn7")->click();

    // One write for every kind of answer, silence included: the report is not sent again, which
    // could otherwise print it twice.
    QCOMPARE(f.port->writes().size(), 1);
    QCOMPARE(f.dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    for (const RecordingDialogs::Shown &shown : f.dialogs.shown)
        QVERIFY(!shown.portOpen); // the report's answer is judged after the port is closed
    QVERIFY(!f.port->isOpen());
}

void TestEklzReports::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("button"); // empty: no kind chosen
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("editText");
    QTest::addColumn<int>("opens");
    QTest::addColumn<QString>("message");
    // The opens column records the order of the checks. A missing kind is noticed before the port
    // is opened, hence 0; a text that can't be packed is noticed after opening, hence 1, and the
    // port must then be closed on the way out of the error.
    QTest::newRow("no kind chosen") << ""
                                    << "Edit61"
                                    << "1" << 0 << QStringLiteral("Выберите вид отчета!");
    QTest::newRow("signed shift number") << "RadioButton7"
                                         << "Edit60"
                                         << "+5" << 1 << ConversionErrorText("+5");
    QTest::newRow("letter in KPK number") << "RadioButton5"
                                          << "Edit61"
                                          << "12a4" << 1 << ConversionErrorText("12a4");
    QTest::newRow("blank in a date") << "RadioButton4"
                                     << "Edit57"
                                     << "01 105" << 1 << ConversionErrorText("01 105");
    QTest::newRow("negative first shift") << "RadioButton3"
                                          << "Edit52"
                                          << "-1" << 1 << ConversionErrorText("-1");
}

void TestEklzReports::refusedBeforeSending()
{
    QFETCH(QString, button);
    QFETCH(QString, editName);
    QFETCH(QString, editText);
    QFETCH(int, opens);
    QFETCH(QString, message);
    ConsoleFixture f;
    // This answer should stay unused, because each row is refused before a frame is written.
    f.port->setScript({reply("00 00 00 00 00")});
    if (!button.isEmpty())
        kindButton(f, button)->click();
    QLineEdit *edit = parameterEdit(f, editName);
    edit->setText(editText);

    // Run as the button would (most of these inputs disable it, and Enter with it).
    RunHandler(f.dialogs, [&] { f.form2->eklzPage.onPrintReport(); });

    QVERIFY(f.port->writes().isEmpty());
    // Exactly one message is expected, so the error must not be reported a second time by an outer
    // handler. For a bad text it quotes what was typed in the edit.
    QCOMPARE(f.dialogs.texts(), QStringList{message});
    QCOMPARE(f.port->openCount(), opens);
    QVERIFY(!f.port->isOpen());
}

void TestEklzReports::packDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("packed"); // empty: refused
    // n is the number of bytes, and 2 * n digits are taken in both modes. Binary mode converts
    // those digits to one number, so 3007 becomes 0B BF; the other mode puts two decimal digits in
    // each byte. Short texts are padded with zeros on the left, and an empty text gives all zeros.
    // At n = 2 the largest value is 9999, which fits in two bytes.
    QTest::newRow("binary 0001") << "0001" << 2 << true << hex("00 01");
    QTest::newRow("binary 3007") << "3007" << 2 << true << hex("0B BF");
    QTest::newRow("binary 9999") << "9999" << 2 << true << hex("27 0F");
    QTest::newRow("binary empty") << "" << 2 << true << hex("00 00");
    QTest::newRow("binary padded") << "5" << 2 << true << hex("00 05");
    // Longer text is cut to its last 2 * n characters: 123456 leaves 3456, which is 0D 80. The
    // next row shows that the cut comes before the check of the digits, since the x falls away and
    // 1234 is packed as 04 D2.
    QTest::newRow("binary keeps last four") << "123456" << 2 << true << hex("0D 80");
    QTest::newRow("binary drops a bad leading part") << "x1234" << 2 << true << hex("04 D2");
    QTest::newRow("BCD date") << "010104" << 3 << false << hex("01 01 04");
    QTest::newRow("BCD padded date") << "0101" << 3 << false << hex("00 01 01");
    QTest::newRow("BCD KPK padded") << "123456" << 4 << false << hex("00 12 34 56");
    QTest::newRow("BCD all nines") << "99999999" << 4 << false << hex("99 99 99 99");
    QTest::newRow("BCD keeps last eight") << "1234567890" << 4 << false << hex("34 56 78 90");
    QTest::newRow("BCD empty") << "" << 4 << false << hex("00 00 00 00");
    QTest::newRow("plus sign") << "+5" << 2 << true << QByteArray();
    QTest::newRow("minus sign") << "-123" << 2 << true << QByteArray();
    QTest::newRow("blank") << " 5" << 2 << true << QByteArray();
    QTest::newRow("BCD letter") << "01a104" << 3 << false << QByteArray();
    QTest::newRow("BCD sign") << "-1" << 4 << false << QByteArray();
    // Only the digits 0 to 9 count. These characters are decimal digits in Unicode, so a check
    // with QChar::isDigit would let them through.
    QTest::newRow("non-Latin digits") << QStringLiteral("١٢") << 2 << true << QByteArray();
}

void TestEklzReports::packDigits()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(bool, binary);
    QFETCH(QByteArray, packed);
    // An empty expectation means refusal. It can't be confused with packed zeros, because an array
    // holding 00 00 has size 2 and is not empty.
    if (!packed.isEmpty()) {
        QCOMPARE(PackDigits(text, n, binary), packed);
        return;
    }
    try {
        PackDigits(text, n, binary);
        QFAIL("the text was packed");
    } catch (const AppError &error) {
        // The message is built from the text as passed in, not from a padded copy of it.
        QCOMPARE(error.message(), ConversionErrorText(text));
    }
}

void TestEklzReports::parameterRules_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("editName");
    QTest::addColumn<QString>("editText");
    QTest::addColumn<bool>("enabled");
    // These rules only decide whether the button is enabled. A shift number must be present and
    // not negative, with 0 allowed. A date needs six characters but is not checked against the
    // calendar, so 999999 passes; -10105 also has six characters and fails because of its sign.
    QTest::newRow("shift 0") << "RadioButton3"
                             << "Edit53"
                             << "0" << true;
    QTest::newRow("shift empty") << "RadioButton3"
                                 << "Edit52"
                                 << "" << false;
    QTest::newRow("shift negative") << "RadioButton3"
                                    << "Edit53"
                                    << "-1" << false;
    QTest::newRow("date of six digits") << "RadioButton4"
                                        << "Edit57"
                                        << "999999" << true;
    QTest::newRow("date of five digits") << "RadioButton4"
                                         << "Edit54"
                                         << "01010" << false;
    QTest::newRow("negative date") << "RadioButton4"
                                   << "Edit57"
                                   << "-10105" << false;
    QTest::newRow("shift totals empty") << "RadioButton7"
                                        << "Edit60"
                                        << "" << false;
    QTest::newRow("control tape letters") << "RadioButton6"
                                          << "Edit60"
                                          << "abc" << false;
    QTest::newRow("KPK eight digits") << "RadioButton5"
                                      << "Edit61"
                                      << "99999999" << true;
    QTest::newRow("KPK empty") << "RadioButton5"
                               << "Edit61"
                               << "" << false;
}

void TestEklzReports::parameterRules()
{
    QFETCH(QString, button);
    QFETCH(QString, editName);
    QFETCH(QString, editText);
    QFETCH(bool, enabled);
    ConsoleFixture f;
    const MainWindow &p = *f.form2;
    // A good value goes in first and the button is checked as enabled, so that a later disabled
    // state can come only from the one edit the row changes. The edits of the shift and date pages
    // already hold acceptable values.
    p.control<QLineEdit>("Edit60")->setText("1");
    p.control<QLineEdit>("Edit61")->setText("1");
    kindButton(f, button)->click();
    QVERIFY(p.control<QPushButton>("BitBtn7")->isEnabled());
    parameterEdit(f, editName)->setText(editText);
    QCOMPARE(p.control<QPushButton>("BitBtn7")->isEnabled(), enabled);
}

void TestEklzReports::dateReadJudgesHiddenDatePage()
{
    ConsoleFixture f;
    const MainWindow &p = *f.form2;
    p.control<QRadioButton>("RadioButton4")->click();
    p.control<QLineEdit>("Edit54")->setText("0101");
    QVERIFY(!p.control<QPushButton>("BitBtn7")->isEnabled());
    // Moving to a kind without parameters must enable the button again, although the short date is
    // still in its edit.
    p.control<QRadioButton>("RadioButton8")->click();
    QVERIFY(p.control<QPushButton>("BitBtn7")->isEnabled());

    // The clock read writes Edit57; the date page is judged only for the report by dates (it
    // used to disable the activation totals, which have no parameters, over a hidden page).
    f.port->setScript({reply("00 01 01 00 00 00 00 00")});
    f.form2->clockPage.readClock();
    QCOMPARE(p.control<QLineEdit>("Edit57")->text(), QStringLiteral("010100"));
    QVERIFY(p.control<QPushButton>("BitBtn7")->isEnabled());
    p.control<QRadioButton>("RadioButton4")->click();
    QVERIFY(!p.control<QPushButton>("BitBtn7")->isEnabled()); // «010100» with a start of «0101»

    // Passing through a kind whose number edit is empty must leave no refusal behind: each choice
    // judges the button afresh for the new kind.
    p.control<QRadioButton>("RadioButton7")->click();
    p.control<QRadioButton>("RadioButton8")->click();
    QVERIFY(p.control<QPushButton>("BitBtn7")->isEnabled());
}

void TestEklzReports::inspectorPasswordEnablesReportOnlyWithKind()
{
    ConsoleFixture f;
    const MainWindow &p = *f.form2;
    f.form2->control<QLineEdit>("Edit12")->setText("1");
    QVERIFY(!p.control<QPushButton>("BitBtn7")->isEnabled()); // no kind chosen
    QVERIFY(p.control<QPushButton>("BitBtn1")->isEnabled());

    p.control<QRadioButton>("RadioButton7")->click(); // Edit60 is empty: the parameters refuse
    QVERIFY(!p.control<QPushButton>("BitBtn7")->isEnabled());
    // The text has to differ from the earlier one, because QLineEdit emits textChanged only on a
    // real change and the check would otherwise not run.
    f.form2->control<QLineEdit>("Edit12")->setText("12");
    QVERIFY(!p.control<QPushButton>("BitBtn7")
                 ->isEnabled()); // the password's change asks the parameters too (it did not)
    p.control<QLineEdit>("Edit60")->setText("5");
    QVERIFY(p.control<QPushButton>("BitBtn7")->isEnabled());

    // The report's request carries no inspector password: clearing the field leaves it as its
    // kind and parameters say (it used to disable it, until a kind was chosen again).
    f.form2->control<QLineEdit>("Edit12")->clear();
    QVERIFY(p.control<QPushButton>("BitBtn7")->isEnabled());
    QVERIFY(p.control<QPushButton>("BitBtn1")
                ->isEnabled()); // stopping a print needs no password (it was disabled)
}

void TestEklzReports::stopPrinting_data()
{
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<QString>("message");
    // As with reports, a zero first byte is silent success. A refusal shows the code in decimal,
    // so A3 appears as 163.
    QTest::newRow("stopped") << reply("00 00 00") << QString();
    QTest::newRow("refused") << reply("A3 00 00") << QStringLiteral("Ошибка прекращения печати 163");
    QTest::newRow("no answer") << SimulatedPort::silence() << texts::NoAnswer;
}

void TestEklzReports::stopPrinting()
{
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(QString, message);
    ConsoleFixture f;
    f.port->setScript({answer});
    f.form2->control<QPushButton>("BitBtn1")->click();

    QCOMPARE(f.port->writes(), QList<QByteArray>{hex("1B 4B FF")});
    // The single pause of 300 is expected for every answer, silence included; the report exchange
    // has none. The whole list is compared, so an extra pause or a different length fails the
    // test.
    QCOMPARE(f.port->sleeps(), QList<int>{300});
    QCOMPARE(f.dialogs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    QVERIFY(!f.port->isOpen());
}

// The window needs an application object, which this macro creates before running the tests. The
// moc output is included below because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(TestEklzReports)
#include "test_eklz_reports.moc"
