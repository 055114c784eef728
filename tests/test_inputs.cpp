/*
 * Pins down the input helpers of toolkit/inputs.h: the digit filter on a line edit, the INN check,
 * the grouping of long numbers, the wording for an impossible date or time, and the look of a
 * disabled field that shows a value. Most tests are tables, where a _data slot lists inputs with
 * the expected result and the slot of the same name runs each row. The filter is tried by typing,
 * by the paste shortcut and by the context menu, since text can enter by each of these routes. The
 * clipboard and the application's style sheet are shared by the whole process, so a test sets them
 * itself before relying on them.
 */
#include "toolkit/inputs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

class TestInputs : public QObject
{
    Q_OBJECT
  private slots:
    void digitsOnly_data();
    void digitsOnly();
    void contextMenuPasteIsCleaned();
    void innCheckDigits_data();
    void innCheckDigits();
    void groupedDigits_data();
    void groupedDigits();
    void clockInputProblem_data();
    void clockInputProblem();
    void valueIsDrawnInTheTextColour();
};

namespace
{
// A registration field as the page has it: twelve characters at most.
struct DigitsField {
    DigitsField()
    {
        // The limit is set before the filter is attached, and digitsOnly() checks that it still
        // reads 12 after the input.
        edit.setMaxLength(12);
        AcceptDigitsOnly(&edit);
        edit.show();
        edit.setFocus();
    }
    QLineEdit edit;
};
} // namespace

void TestInputs::digitsOnly_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");

    QTest::newRow("letter l typed") << ""
                                    << "00000005432l"
                                    << ""
                                    << "00000005432";
    // Typed characters are judged one at a time: the two letters are dropped and the ten digits
    // around them stay.
    QTest::newRow("letters O typed") << ""
                                     << "5001OO732259"
                                     << ""
                                     << "5001732259";
    QTest::newRow("spaces typed") << ""
                                  << "5001 0073 2259"
                                  << ""
                                  << "500100732259";
    // The pasted text is 14 characters long. Cutting it to 12 first and cleaning it afterwards
    // would leave 5001007322, two digits short.
    QTest::newRow("paste with spaces, cleaned before the length") << ""
                                                                  << ""
                                                                  << "5001 0073 2259"
                                                                  << "500100732259";
    QTest::newRow("paste with hyphens and a newline") << ""
                                                      << ""
                                                      << "0000-0005-432\n"
                                                      << "00000005432";
    // Unlike typing, a paste holding a letter changes nothing. Dropping the letters would quietly
    // yield a shorter number that looks complete.
    QTest::newRow("paste with a letter is refused whole") << "12"
                                                          << ""
                                                          << "5001OO732259"
                                                          << "12";
    QTest::newRow("paste with a Cyrillic O is refused") << ""
                                                        << ""
                                                        << "5001ОО732259"
                                                        << "";
    // Cleaning leaves 15 digits, of which the first 12 are kept.
    QTest::newRow("paste longer than the field is cut") << ""
                                                        << ""
                                                        << "1234 5678 9012 345"
                                                        << "123456789012";
    QTest::newRow("paste follows what is there") << "1289"
                                                 << ""
                                                 << "3 4 5 6 7"
                                                 << "128934567";
}

void TestInputs::digitsOnly()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    DigitsField f;
    f.edit.setText(before);
    // The cursor goes to the end with nothing selected, so the input is added after the existing
    // text and does not replace it.
    f.edit.end(false);
    if (!typed.isEmpty())
        QTest::keyClicks(&f.edit, typed);
    if (!pasted.isEmpty()) {
        QApplication::clipboard()->setText(pasted);
        QTest::keySequence(&f.edit, QKeySequence::Paste);
    }
    QCOMPARE(f.edit.text(), text);
    QCOMPARE(f.edit.maxLength(), 12);
}

void TestInputs::contextMenuPasteIsCleaned()
{
    DigitsField f;
    QApplication::clipboard()->setText(QStringLiteral("5001 0073 2259"));
    bool pasteFound = false;
    // The timer is queued before the event is sent because it can fire only from an event loop,
    // and pasteFound is checked as soon as sendEvent() returns. The test therefore relies on the
    // menu running its own loop inside that call; closing the menu from here lets the call return.
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // Menu texts carry the shortcut after a tab, so the Paste action is found by its key and
        // not by a label that changes with the language.
        const QString pasteKey = u'\t' + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        for (QAction *action : menu->actions())
            if (action->text().endsWith(pasteKey)) {
                pasteFound = true;
                action->trigger();
            }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), f.edit.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&f.edit, &event);
    QVERIFY(pasteFound);
    QCOMPARE(f.edit.text(), QStringLiteral("500100732259"));
}

void TestInputs::innCheckDigits_data()
{
    QTest::addColumn<QString>("inn");
    QTest::addColumn<bool>("valid");

    // The last digit is checked against the weights 2, 4, 10, 3, 5, 9, 4, 6, 8. For 770708389 the
    // sum is 267, which leaves 3 on division by 11, and the number does end in 3.
    QTest::newRow("10 digits") << "7707083893" << true;
    QTest::newRow("10 digits, check digit altered") << "7707083894" << false;
    // Two neighbouring digits change places, the usual slip when copying. The sum becomes 265,
    // which leaves 1 and not 3.
    QTest::newRow("10 digits, a digit altered") << "7707083983" << false;
    // Twelve digits carry two check digits. Here the sums are 148 and 141, leaving 5 and 9 on
    // division by 11, the last two digits. The next two rows spoil one of them each.
    QTest::newRow("12 digits") << "500100732259" << true;
    QTest::newRow("12 digits, 11th altered") << "500100732269" << false;
    QTest::newRow("12 digits, 12th altered") << "500100732258" << false;
    QTest::newRow("12 digits, a digit altered") << "500100372259" << false;
    // Two leading zeros pad a 10-digit INN to 12 places. The 12-digit rule would refuse this
    // number, its first sum leaving 5 where the 11th digit is 9, so the part after the zeros has
    // to be judged by the 10-digit rule.
    QTest::newRow("00 and a valid 10-digit INN") << "007707083893" << true;
    QTest::newRow("00 and an invalid 10-digit INN") << "007707083894" << false;
    // One leading zero is no accepted padding: 11 digits fail though the ten after the zero are
    // valid.
    QTest::newRow("11 digits") << "07707083893" << false;
    // The length is right at 12, so the characters themselves have to be checked and not just
    // counted.
    QTest::newRow("letter O for a zero") << "5001OO732259" << false;
    QTest::newRow("empty") << "" << false;
}

void TestInputs::innCheckDigits()
{
    QFETCH(QString, inn);
    QFETCH(bool, valid);
    QCOMPARE(InnCheckDigitsValid(inn), valid);
}

void TestInputs::groupedDigits_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("grouped");

    // Groups of four are counted from the left, so 11 digits split as 4, 4 and 3, with the short
    // group last.
    QTest::newRow("registration number") << "00000005432"
                                         << "0000 0005 432";
    // A length that divides evenly ends without a trailing space.
    QTest::newRow("INN") << "500100732259"
                         << "5001 0073 2259";
    QTest::newRow("shorter than a group") << "123"
                                          << "123";
    QTest::newRow("empty") << ""
                           << "";
}

void TestInputs::groupedDigits()
{
    QFETCH(QString, digits);
    QFETCH(QString, grouped);
    QCOMPARE(GroupedDigits(digits), grouped);
}

void TestInputs::clockInputProblem_data()
{
    QTest::addColumn<QStringList>("fields"); // day, month, year, hour, minute
    QTest::addColumn<QString>("problem");

    // An empty string in the problem column stands for no problem found.
    QTest::newRow("a date") << QStringList{"28", "02", "27", "09", "45"} << "";
    // The year has two digits and 28 is a leap year, so the 29th exists; the same day in 27 is
    // refused below.
    QTest::newRow("29 February of a leap year") << QStringList{"29", "02", "28", "00", "00"} << "";
    QTest::newRow("31 February") << QStringList{"31", "02", "27", "09", "45"}
                                 << "Дата: 31.02.27 — такой даты нет. Исправьте дату.";
    // Single digits are accepted as typed, but the message pads them to two places, giving
    // 29.02.27.
    QTest::newRow("29 February of a common year")
        << QStringList{"29", "2", "27", "9", "45"} << "Дата: 29.02.27 — такой даты нет. Исправьте дату.";
    // The time 23:59 is the latest valid one, so the date alone is reported.
    QTest::newRow("31 April") << QStringList{"31", "04", "26", "23", "59"}
                              << "Дата: 31.04.26 — такой даты нет. Исправьте дату.";
    QTest::newRow("month 13") << QStringList{"01", "13", "26", "10", "00"}
                              << "Дата: 01.13.26 — такой даты нет. Исправьте дату.";
    // Midnight is written 00:00; 24:00 is refused even with a valid date.
    QTest::newRow("hour 24") << QStringList{"01", "01", "26", "24", "00"}
                             << "Время: 24:00 — такого времени нет. Исправьте время.";
    QTest::newRow("minute 60") << QStringList{"01", "01", "26", "10", "60"}
                               << "Время: 10:60 — такого времени нет. Исправьте время.";
    // A field that is no number is the conversion error's to name.
    QTest::newRow("day not a number") << QStringList{"Дд", "02", "27", "09", "45"} << "";
}

void TestInputs::clockInputProblem()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, problem);
    // The helper returns an optional, and value_or() turns its empty state into the empty string
    // used in the table.
    const std::optional<QString> found =
        ClockInputProblem(fields[0], fields[1], fields[2], fields[3], fields[4]);
    QCOMPARE(found.value_or(QString()), problem);
}

void TestInputs::valueIsDrawnInTheTextColour()
{
    // With the application's style sheet, as the console runs.
    qApp->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    // Finds the darkest pixel of the drawn field, from 0 for black to 255 for white. The outer 4
    // pixels are skipped so that the frame is not taken for text.
    auto darkest = [](QLineEdit &edit) {
        const QImage image = edit.grab().toImage();
        int least = 255;
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 4; x < image.width() - 4; ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    QLineEdit value(QStringLiteral("0012345678"));
    // Same text, size and disabled state as the first field, so a difference in darkness comes
    // from ShowAsValue().
    QLineEdit greyed(QStringLiteral("0012345678"));
    value.setEnabled(false);
    greyed.setEnabled(false);
    ShowAsValue(&value);
    value.resize(200, 30);
    greyed.resize(200, 30);
    // Polishing applies the style sheet, which can alter the palette, so the colours are compared
    // after it.
    value.ensurePolished();

    QCOMPARE(value.palette().color(QPalette::Disabled, QPalette::Text),
             value.palette().color(QPalette::Active, QPalette::Text));
    // The text must be readable while the field stays disabled; enabling it would pass the colour
    // checks but let the value be edited.
    QVERIFY(!value.isEnabled());
    QVERIFY2(darkest(value) < 64, qPrintable(QString::number(darkest(value))));
    // The plain field has to be clearly paler: if the value's darkest pixel is 0, this one's must
    // be above 64. It shows that the measurement can tell greyed text from normal.
    QVERIFY2(darkest(greyed) > darkest(value) + 64, qPrintable(QString::number(darkest(greyed))));
    // The style sheet belongs to the application and would otherwise stay in force for widgets
    // made later.
    qApp->setStyleSheet(QString());
}

// The macro creates the application object before the slots run; the widgets, the clipboard and
// qApp need it.
QTEST_MAIN(TestInputs)
#include "test_inputs.moc"
