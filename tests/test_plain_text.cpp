// Text from the register, the port field or a file is shown as text: markup shows as typed,
// and nothing the window shows loads a resource (a picture path may be a FIFO that never opens).
#include "support/console_fixture.h"
#include "support/emulator_peer.h"
#include "toolkit/plain_text.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QtTest>
#include <sys/stat.h>

class TestPlainText : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void registerTextShowsAsTyped_data();
    void registerTextShowsAsTyped();
    void portNameShowsAsTyped_data();
    void portNameShowsAsTyped();
    void outsideTextIsBoundedAndIsolated_data();
    void outsideTextIsBoundedAndIsolated();
    void tabGoesThroughThePageThenTheFrame();

  private:
    QTemporaryDir dir_;
};

// The window works in a folder where a FIFO waits under the name a picture would load.
void TestPlainText::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(::mkfifo(QFile::encodeName(dir_.filePath("p")).constData(), 0600) == 0);
    QVERIFY(QDir::setCurrent(dir_.path()));
}

void TestPlainText::registerTextShowsAsTyped_data()
{
    QTest::addColumn<QByteArray>("factoryNumber"); // Windows-1251, at most the field's 12 bytes
    QTest::newRow("picture") << QByteArray("<img src=p>");
    QTest::newRow("heading") << QByteArray("<h1>\xD4\xD0"
                                           "1</h1>"); // <h1>ФР1</h1>
    QTest::newRow("entity") << QByteArray("&amp;&lt;");
}

// A factory number of markup: the state page, the status bar and its tooltip show it as it came.
void TestPlainText::registerTextShowsAsTyped()
{
    QFETCH(QByteArray, factoryNumber);
    ConsoleFixture f;
    RegisterState state = demoState(QDateTime::currentDateTime());
    state.factoryNumber = factoryNumber;
    RegisterModel model(state);
    EmulatorPeer peer(*f.port, model);
    f.form2->ShowPageAfterLogin();
    f.form2->show();
    const QString number = *f.form2->snapshot().factoryNumber;
    QCOMPARE(f.form2->control<QLineEdit>("Edit27")->text(), number);
    auto *label = f.form2->findChild<QLabel *>(QStringLiteral("RegisterLabel"));
    QVERIFY2(label->text().contains(number), qPrintable(label->text()));
    f.form2->grab(); // paints every label: a picture would be loaded now
    for (QLabel *l : f.form2->findChildren<QLabel *>())
        QVERIFY2(l->textFormat() == Qt::PlainText, qPrintable(l->objectName()));
    // The result's tooltip shows the text as it is, markup and all.
    auto *result = f.form2->findChild<QLabel *>(QStringLiteral("LastResult"));
    QCOMPARE(QTextDocumentFragment::fromHtml(result->toolTip()).toPlainText(), result->text());
    const QString literal = QStringLiteral("<h1>x</h1>\n&amp;");
    QCOMPARE(QTextDocumentFragment::fromHtml(LiteralRichText(literal)).toPlainText(), literal);
}

void TestPlainText::portNameShowsAsTyped_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("picture") << "<img src=p>";
    QTest::newRow("heading") << "<h1>COM1</h1>";
    QTest::newRow("right-to-left mark") << QString::fromUtf8("COM\u202E1");
    QTest::newRow("4 KB") << QString(4096, QLatin1Char('<'));
}

// A port that will not open, named with markup: the diagnostics panel says so in words.
void TestPlainText::portNameShowsAsTyped()
{
    QFETCH(QString, port);
    ConsoleFixture f;
    f.showWithoutReads();
    f.portName = port;
    f.port->setOpenFailure(OpenFailure::NotFound);
    f.form2->statePage.onReadDayTotals();
    QLabel *panel = f.form2->control<QLabel>("Panel5");
    QCOMPARE(panel->textFormat(), Qt::PlainText);
    QVERIFY(panel->text().contains(port.left(64)));
    f.form2->grab();
}

void TestPlainText::outsideTextIsBoundedAndIsolated_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shown"); // what the status bar holds after «Порт: »
    QTest::newRow("right-to-left override")
        << QString::fromUtf8("COM\u202E1") << QString::fromUtf8("\u2068COM1\u2069");
    QTest::newRow("200 000 characters")
        << QString(200000, u'x') << QChar(0x2068) + QString(199, u'x') + QChar(0x2026) + QChar(0x2069);
    QTest::newRow("markup") << "<b>COM1</b>" << QString::fromUtf8("\u2068<b>COM1</b>\u2069");
}

// A port name from the settings or the field, as the status bar shows it once an operation ended:
// cut to a bound and isolated, so that a direction mark in it cannot turn the bar's text.
void TestPlainText::outsideTextIsBoundedAndIsolated()
{
    QFETCH(QString, port);
    QFETCH(QString, shown);
    ConsoleFixture f;
    f.showWithoutReads();
    f.portName = port;
    f.port->setOpenFailure(OpenFailure::NotFound);
    f.form2->control<QPushButton>("BitBtn8")->click(); // «Обновить»: reads that fail, and are said
    auto *label = f.form2->control<QLabel>("RegisterLabel");
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text().section(QStringLiteral("  ·  "), 0, 0), QStringLiteral("Порт: ") + shown);
}

// Tab runs through the page top to bottom, then the frame's buttons: «Обновить», «Закрыть» last.
void TestPlainText::tabGoesThroughThePageThenTheFrame()
{
    ConsoleFixture f;
    f.showWithoutReads();
    MainWindow &w = *f.form2;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.ShowPageAfterLogin();
    w.control<QPushButton>("BitBtn11")->setFocus();
    QStringList order;
    for (int i = 0; i < 12 && QApplication::focusWidget(); ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const int refresh = int(order.indexOf(QStringLiteral("BitBtn8")));
    QVERIFY2(refresh > 0 && order.value(refresh + 1) == QStringLiteral("BitBtn4"),
             qPrintable(order.join(' ')));
}

QTEST_MAIN(TestPlainText)
#include "test_plain_text.moc"
