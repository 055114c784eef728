#include "link/cp1251.h"
#include "link/frame_crc.h"
#include "link/request_frame.h"
#include "support/console_fixture.h"
#include "support/paint_counter.h"
#include "toolkit/app_context.h"
#include "toolkit/busy_indicator.h"

#include <QtTest>
#include <map>

namespace
{
std::uint16_t Packed(int day, int month, int year)
{
    return static_cast<std::uint16_t>(day | month << 5 | year << 9);
}

QByteArray Field(const QString &text, int width)
{
    return cp1251::encode(text).leftJustified(width, '\0', true);
}

QByteArray WordLE(std::uint16_t word)
{
    return QByteArray().append(char(word & 0xFF)).append(char(word >> 8));
}

QByteArray Corrupted(QByteArray record)
{
    record[record.size() - 1] = char(record.at(record.size() - 1) ^ 0x01);
    return record;
}

QByteArray RegistrationRecord(const QString &number, const QString &inn, std::uint16_t date)
{
    return withCrc(QByteArray(1, '\x01') + QByteArray(6, '\0') + WordLE(date) + Field(number, 12) +
                   Field(inn, 12) + QByteArray(1, '\0'));
}

QByteArray ActivationRecord(const QString &eklzNumber, std::uint16_t date)
{
    return withCrc(Field(eklzNumber, 10) + QByteArray(2, '\0') + WordLE(date));
}

QByteArray DayTotalRecord(std::uint16_t date)
{
    return withCrc(QByteArray(3, '\0') + WordLE(date) + QByteArray(25, '\0'));
}

int RegistrationAddress(int j)
{
    return 0xC000 + j * 0x100;
}

// Activation k after registration j (j = the number of valid registrations).
int ActivationAddress(int j, int k)
{
    return 0xC018 + (j - 1) * 0x100 + k * 8;
}

QByteArray MemoryRequest(std::uint8_t command, int length, int address)
{
    return RequestFrame(command).byte(std::uint8_t(length)).wordLE(std::uint16_t(address)).finish();
}

// The register's fiscal memory as the reads see it: records by address (erased memory reads
// as 0xFF), the shift flag, and answers that replace the n-th one (counting from 0).
struct FiscalMemory {
    std::map<int, QByteArray> records;
    QByteArray shiftFlag = QByteArray(2, '\0');
    std::map<int, SimulatedPort::Answer> replaced;
    std::function<QByteArray(int address, int length)> fill; // for addresses without a record
    int requests = 0;

    void attach(SimulatedPort *port)
    {
        port->setPeer([this](const QByteArray &request) -> SimulatedPort::Answer {
            const int n = requests++;
            if (replaced.count(n))
                return replaced.at(n);
            const int length = static_cast<std::uint8_t>(request.at(1));
            const int address =
                static_cast<std::uint8_t>(request.at(2)) | static_cast<std::uint8_t>(request.at(3)) << 8;
            if (static_cast<std::uint8_t>(request.at(0)) == 0xE7)
                return SimulatedPort::bytes(QByteArray(1, '\0') + shiftFlag);
            QByteArray data = records.count(address) ? records.at(address)
                              : fill                 ? fill(address, length)
                                                     : QByteArray(length, '\xFF');
            return SimulatedPort::bytes(QByteArray(1, '\0') + data.left(length));
        });
    }
};

FiscalMemory Fiscalized(int registrations, int activations)
{
    FiscalMemory m;
    m.records[0xBF00] = Field("0012345678", 12);
    for (int j = 0; j < registrations; ++j)
        m.records[RegistrationAddress(j)] = RegistrationRecord(
            QString("RN%1").arg(j, 10, 10, QChar('0')), QString("77010000000%1").arg(j), Packed(j + 1, 2, 5));
    for (int k = 0; k < activations; ++k)
        m.records[ActivationAddress(registrations, k)] =
            ActivationRecord(QString("EK%1").arg(k, 8, 10, QChar('0')), Packed(k + 1, 3, 6));
    return m;
}

const QString DiagnosticsError = QStringLiteral("Ошибка диагностики! Код: ");
const QString ShiftMessage =
    QStringLiteral("Для работы с программой фининспектора необходимо закрыть смену!");
} // namespace

class TestDeviceState : public QObject
{
    Q_OBJECT
  private slots:
    void pageControls();
    void noValidRegistration();
    void fullRegistrationsAndActivations();
    void checksumEndsLoopsWithLastNonEmptyRecordShown();
    void shortRecordEndsTheReadWithAMessage();
    void failureCodeMidWay();
    void secondRegisterLeavesNothingOfTheFirst();
    void yearsPast2099();
    void silentRegister();
    void busyRestartsFromFactoryNumber();
    void busyLimit();
    void openShift();
    void diagnosticsCount_data();
    void diagnosticsCount();
    void diagnosticsFailures_data();
    void diagnosticsFailures();
    void diagnosticsStopsAtTopOfMemory();
    void diagnosticsPanelIsPaintedBeforeTheWalk();
    void diagnosticsShowsHowFarItHasCome();
    void diagnosticsStopped_data();
    void diagnosticsStopped();
    void windowKeepsItsSizeThroughTheWalk();
};

void TestDeviceState::pageControls()
{
    ConsoleFixture f;
    const MainWindow &s = *f.form2;
    QCOMPARE(s.control<QLabel>("Label28")->text(),
             "Текущая дата:" + QString(17, ' ') + "д" + QString(11, ' ') + "м" + QString(11, ' ') + "г ");
    QCOMPARE(s.control<QLabel>("Label33")->text(), "Текущее время:" + QString(14, ' ') + "ч" + QString(12, ' ') + "мин");
    QCOMPARE(s.control<QLabel>("Label32")->text(), "день" + QString(14, ' ') + "мес" + QString(14, ' ') + "год");
    QCOMPARE(s.control<QLabel>("Label8")->text(), QStringLiteral("00 00 0000"));
    QCOMPARE(s.control<QLabel>("Label35")->text(), QStringLiteral("неизвестно"));
    QVERIFY(s.control<QLabel>("Panel5")->isHidden());
    QCOMPARE(s.control<QLabel>("Panel5")->text(), QStringLiteral("Panel5"));
    // Values read from the register: read-only, not disabled, so Tab and a screen reader reach them.
    for (const QLineEdit *e : s.control<QFrame>("Panel4")->findChildren<QLineEdit *>())
        QVERIFY2(e->isReadOnly() && e->isEnabled(), qPrintable(e->objectName()));
}

void TestDeviceState::noValidRegistration()
{
    ConsoleFixture f;
    FiscalMemory m = Fiscalized(0, 1);
    m.attach(f.port);

    f.form2->ReadDeviceState();

    const QList<QByteArray> expected{hex("97 0C 00 BF E3 AD"),        hex("E7 02 30 10 9C 82"),
                                     hex("97 24 00 C0 0B 6C"),        hex("97 24 00 C0 0B 6C"),
                                     MemoryRequest(0x97, 16, 0xBF18), MemoryRequest(0x97, 16, 0xBF20)};
    QCOMPARE(f.port->writes(), expected);
    QVERIFY(f.port->sleeps().isEmpty());
    const MainWindow &s = *f.form2;
    QCOMPARE(s.control<QLineEdit>("Edit27")->text(), QStringLiteral("0012345678"));
    QCOMPARE(s.control<QLabel>("Label35")->text(), QStringLiteral("ЗАКРЫТА"));
    QCOMPARE(s.control<QLabel>("Label36")->text(), QStringLiteral("НЕ фискальный"));
    QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QStringLiteral("0"));
    QVERIFY(s.control<QLabel>("Label4")->isHidden() && s.control<QLabel>("Label8")->isHidden());
    QCOMPARE(s.control<QLineEdit>("Edit29")->text(), QStringLiteral("1"));
    QCOMPARE(s.control<QLineEdit>("Edit32")->text(), QStringLiteral("EK00000000"));
    QCOMPARE(s.control<QLabel>("Label9")->text(), QStringLiteral("01 03 2006"));
    QVERIFY(!s.control<QLabel>("Label7")->isHidden() && !s.control<QLabel>("Label9")->isHidden() && !s.control<QLabel>("Label10")->isHidden() &&
            !s.control<QLabel>("Label11")->isHidden());
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(!f.port->isOpen());
}

void TestDeviceState::fullRegistrationsAndActivations()
{
    ConsoleFixture f;
    FiscalMemory m = Fiscalized(5, 20);
    // The last activation's archive is closed: bit 15 is the flag, not part of the year.
    m.records[ActivationAddress(5, 19)] = ActivationRecord("EK19", Packed(5, 3, 5) | 0x8000);
    m.attach(f.port);
    f.form2->control<QPushButton>("BitBtn8")->setEnabled(false);

    f.form2->ReadDeviceState();

    const QList<QByteArray> writes = f.port->writes();
    QCOMPARE(writes.size(), 28);
    QCOMPARE(writes[7], MemoryRequest(0x97, 36, 0xC400));     // the fifth registration ends the loop
    QCOMPARE(writes[8], MemoryRequest(0x97, 16, 0xC418));     // activations after the fifth
    QCOMPARE(writes.last(), MemoryRequest(0x97, 16, 0xC4B0)); // the twentieth
    const MainWindow &s = *f.form2;
    QCOMPARE(s.control<QLabel>("Label36")->text(), QStringLiteral("ФИСКАЛЬНЫЙ"));
    QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QStringLiteral("5"));
    QCOMPARE(s.control<QLineEdit>("Edit40")->text(), QStringLiteral("RN0000000004"));
    QCOMPARE(s.control<QLineEdit>("Edit38")->text(), QStringLiteral("770100000004"));
    QCOMPARE(s.control<QLabel>("Label8")->text(), QStringLiteral("05 02 2005"));
    QVERIFY(!s.control<QLabel>("Label4")->isHidden() && !s.control<QLabel>("Label8")->isHidden());
    QCOMPARE(s.control<QLineEdit>("Edit29")->text(), QStringLiteral("20"));
    QCOMPARE(s.control<QLineEdit>("Edit32")->text(), QStringLiteral("EK19"));
    QCOMPARE(s.control<QLabel>("Label9")->text(), QStringLiteral("05 03 2005"));
    QCOMPARE(s.control<QLabel>("Label11")->text(), QStringLiteral("ЗАКРЫТ"));
    QVERIFY(f.form2->control<QPushButton>("BitBtn8")->isEnabled());
    QVERIFY(!f.port->isOpen());
}

void TestDeviceState::checksumEndsLoopsWithLastNonEmptyRecordShown()
{
    ConsoleFixture f;
    FiscalMemory m = Fiscalized(2, 0);
    m.records[RegistrationAddress(2)] = Corrupted(RegistrationRecord("BAD", "BADINN", Packed(9, 9, 9)));
    m.records[ActivationAddress(2, 0)] = ActivationRecord("EK-A", Packed(1, 1, 7));
    m.records[ActivationAddress(2, 1)] = Corrupted(ActivationRecord("EK-B", Packed(2, 2, 8)));
    m.attach(f.port);

    f.form2->ReadDeviceState();

    const MainWindow &s = *f.form2;
    QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QStringLiteral("2"));
    QCOMPARE(s.control<QLineEdit>("Edit40")->text(), QStringLiteral("BAD"));
    QCOMPARE(s.control<QLineEdit>("Edit38")->text(), QStringLiteral("BADINN"));
    QCOMPARE(s.control<QLabel>("Label8")->text(), QStringLiteral("09 09 2009"));
    QCOMPARE(f.port->writes().at(6), MemoryRequest(0x97, 16, 0xC118));
    QCOMPARE(s.control<QLineEdit>("Edit29")->text(), QStringLiteral("1"));
    QCOMPARE(s.control<QLineEdit>("Edit32")->text(), QStringLiteral("EK-B"));
    QCOMPARE(s.control<QLabel>("Label9")->text(), QStringLiteral("02 02 2008"));
    QCOMPARE(s.control<QLabel>("Label11")->text(), QStringLiteral("ОТКРЫТ"));
    QCOMPARE(f.port->writes().size(), 8);
}

void TestDeviceState::shortRecordEndsTheReadWithAMessage()
{
    ConsoleFixture f;
    FiscalMemory m = Fiscalized(1, 0);
    // The first registration record stops after 20 of its 36 bytes: the line lost the rest.
    const QByteArray cut = QByteArray(1, '\0') + m.records[RegistrationAddress(0)].left(20);
    m.replaced[2] = SimulatedPort::bytes(cut);
    m.attach(f.port);

    f.form2->ReadDeviceState();

    const MainWindow &s = *f.form2;
    // No verdict is drawn from a record that did not arrive whole.
    QCOMPARE(s.control<QLabel>("Label36")->text(), QStringLiteral("неизвестно"));
    QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QString());
    QCOMPARE(f.port->writes().size(), 3);
    QCOMPARE(f.dialogs.texts(), QStringList{texts::ShortAnswer});
    QVERIFY(!f.dialogs.shown.first().portOpen);
    QVERIFY(!f.port->isOpen());
}

void TestDeviceState::failureCodeMidWay()
{
    ConsoleFixture f;
    FiscalMemory m = Fiscalized(1, 3);
    m.replaced[6] = reply("81"); // the second activation read
    m.attach(f.port);
    f.form2->control<QLineEdit>("Edit29")->setText("old");

    f.form2->ReadDeviceState();

    QCOMPARE(f.dialogs.texts(), QStringList{DiagnosticsError + "129"});
    QVERIFY(!f.dialogs.shown.first().portOpen);
    QCOMPARE(f.port->writes().size(), 7);
    const MainWindow &s = *f.form2;
    QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QStringLiteral("1"));
    QCOMPARE(s.control<QLabel>("Label8")->text(), QStringLiteral("01 02 2005"));
    // The activations were not read whole: neither their count nor the EKLZ of the first record
    // (it used to show, as if it were the current one) stands for the register.
    QCOMPARE(s.control<QLineEdit>("Edit32")->text(), QString());
    QCOMPARE(s.control<QLineEdit>("Edit29")->text(), QString()); // not "old": a value the read did not reach is cleared
    QVERIFY(!f.port->isOpen());
}

// A register with no registrations read after one with some: its page kept the first one's
// registration number, INN and EKLZ number beside its own factory number.
void TestDeviceState::secondRegisterLeavesNothingOfTheFirst()
{
    ConsoleFixture f;
    FiscalMemory first = Fiscalized(2, 1);
    first.attach(f.port);
    f.form2->ReadDeviceState();
    const MainWindow &s = *f.form2;
    QCOMPARE(s.control<QLineEdit>("Edit40")->text(), QStringLiteral("RN0000000001"));

    FiscalMemory second;
    second.records[0xBF00] = Field("0099999999", 12);
    second.attach(f.port);
    f.form2->ReadDeviceState();

    QCOMPARE(s.control<QLineEdit>("Edit27")->text(), QStringLiteral("0099999999"));
    QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QStringLiteral("0"));
    QCOMPARE(s.control<QLineEdit>("Edit29")->text(), QStringLiteral("0"));
    for (const QLineEdit *e : {s.control<QLineEdit>("Edit40"), s.control<QLineEdit>("Edit38"), s.control<QLineEdit>("Edit32")})
        QCOMPARE(e->text(), QString());
    QCOMPARE(s.control<QLabel>("Label8")->text(), QStringLiteral("00 00 0000"));
    QCOMPARE(s.control<QLabel>("Label11")->text(), QStringLiteral("---"));
    QCOMPARE(s.control<QLabel>("Label36")->text(), QStringLiteral("НЕ фискальный"));
}

// The date word holds years up to 2127; past 2099 they showed as "20;6".
void TestDeviceState::yearsPast2099()
{
    ConsoleFixture f;
    FiscalMemory m = Fiscalized(1, 0);
    m.records[RegistrationAddress(0)] = RegistrationRecord("RN", "INN", Packed(5, 6, 106));
    m.records[ActivationAddress(1, 0)] = ActivationRecord("EK", Packed(7, 8, 63));
    m.attach(f.port);
    f.form2->ReadDeviceState();
    QCOMPARE(f.form2->control<QLabel>("Label8")->text(), QStringLiteral("05 06 2106"));
    QCOMPARE(f.form2->control<QLabel>("Label9")->text(), QStringLiteral("07 08 2063"));
}

void TestDeviceState::silentRegister()
{
    ConsoleFixture f;
    f.form2->ReadDeviceState();
    QCOMPARE(f.dialogs.texts(), QStringList{texts::NoAnswer});
    QVERIFY(!f.dialogs.shown.first().portOpen);
    QCOMPARE(f.port->writes().size(), 1);
    QCOMPARE(f.form2->control<QLineEdit>("Edit27")->text(), QString());
    QVERIFY(!f.port->isOpen());
}

void TestDeviceState::busyRestartsFromFactoryNumber()
{
    ConsoleFixture f;
    FiscalMemory m = Fiscalized(1, 1);
    m.shiftFlag = hex("01 00");
    m.replaced[4] = reply("A3"); // the second registration read, past the valid one
    m.attach(f.port);

    f.form2->ReadDeviceState();

    const QList<QByteArray> writes = f.port->writes();
    QCOMPARE(f.port->openCount(), 2);
    QCOMPARE(writes.size(), 5 + 7);
    QCOMPARE(writes[5], hex("97 0C 00 BF E3 AD"));
    QVERIFY(f.port->sleeps().isEmpty()); // no pause before the new start
    // The open shift is told again on the new start.
    QCOMPARE(f.dialogs.texts(), (QStringList{ShiftMessage, ShiftMessage}));
    QCOMPARE(f.form2->control<QLineEdit>("Edit28")->text(), QStringLiteral("1"));
    QCOMPARE(f.form2->control<QLineEdit>("Edit29")->text(), QStringLiteral("1"));
}

void TestDeviceState::busyLimit()
{
    ConsoleFixture f;
    f.port->setPeer([](const QByteArray &) { return reply("A3"); });

    f.form2->ReadDeviceState();

    QCOMPARE(f.port->openCount(), 21); // the first start and twenty new ones
    QCOMPARE(f.port->writes().size(), 21);
    QCOMPARE(f.dialogs.texts(), QStringList{texts::Busy});
    QVERIFY(!f.dialogs.shown.first().portOpen);
    QVERIFY(!f.port->isOpen());
}

void TestDeviceState::openShift()
{
    ConsoleFixture f;
    FiscalMemory m = Fiscalized(1, 1);
    m.shiftFlag = hex("00 01");
    m.attach(f.port);
    int writesWhileShown = -1;
    f.dialogs.onShown = [&](const RecordingDialogs::Shown &) {
        writesWhileShown = int(f.port->writes().size());
    };

    f.form2->ReadDeviceState();

    // Said once the read is done and the port closed (it was said right after the shift flag,
    // before the records, while the port stayed open behind the message).
    QCOMPARE(f.dialogs.texts(), QStringList{ShiftMessage});
    QVERIFY(!f.dialogs.shown.first().portOpen);
    QCOMPARE(writesWhileShown, int(f.port->writes().size()));
    QCOMPARE(writesWhileShown, 7); // the factory number, the shift flag, the records
    QCOMPARE(f.form2->control<QLabel>("Label35")->text(), QStringLiteral("ОТКРЫТА"));
    QCOMPARE(f.form2->control<QLineEdit>("Edit28")->text(), QStringLiteral("1"));
    QCOMPARE(f.form2->control<QLineEdit>("Edit29")->text(), QStringLiteral("1"));
}

void TestDeviceState::diagnosticsCount_data()
{
    QTest::addColumn<int>("valid");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("date");
    // With no day closed there is no last closing: the date edits used to keep what they held
    // before (another register's date, once), now they show none.
    const QStringList none{"", "", ""};
    QTest::newRow("none valid") << 0 << "0" << none;
    QTest::newRow("only record 0") << 1 << "0" << none;
    QTest::newRow("four records") << 4 << "3" << QStringList{"4", "3", "5"};
}

void TestDeviceState::diagnosticsCount()
{
    QFETCH(int, valid);
    QFETCH(QString, count);
    QFETCH(QStringList, date);
    ConsoleFixture f;
    FiscalMemory m;
    for (int n = 0; n < valid; ++n)
        m.records[n * 16] = DayTotalRecord(Packed(n + 1, 3, 5));
    m.attach(f.port);
    const MainWindow &s = *f.form2;
    s.control<QLineEdit>("Edit41")->setText("x");
    s.control<QLineEdit>("Edit42")->setText("y");
    s.control<QLineEdit>("Edit43")->setText("z");

    f.form2->statePage.onReadDayTotals();

    QCOMPARE(f.port->writes().size(), valid + 1);
    QCOMPARE(f.port->writes().first(), MemoryRequest(0x97, 32, 0));
    QCOMPARE(f.port->writes().last(), MemoryRequest(0x97, 32, valid * 16));
    QCOMPARE(s.control<QLineEdit>("Edit39")->text(), count);
    QCOMPARE((QStringList{s.control<QLineEdit>("Edit41")->text(), s.control<QLineEdit>("Edit42")->text(), s.control<QLineEdit>("Edit43")->text()}), date);
    QVERIFY(f.port->sleeps().isEmpty()); // the progress shown on the way adds no pause
    QVERIFY(s.control<QLabel>("Panel5")->isHidden());
    QVERIFY(s.control<QPushButton>("StopDiagnosticsButton")->isHidden());
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(!f.port->isOpen());
}

void TestDeviceState::diagnosticsFailures_data()
{
    QTest::addColumn<SimulatedPort::Answer>("third");
    QTest::addColumn<QString>("panel");
    QTest::newRow("busy is a failure code") << reply("A3") << DiagnosticsError + "163";
    QTest::newRow("refused") << reply("8D 00") << DiagnosticsError + "141";
    QTest::newRow("silent") << SimulatedPort::silence() << texts::NoAnswer;
}

void TestDeviceState::diagnosticsFailures()
{
    QFETCH(SimulatedPort::Answer, third);
    QFETCH(QString, panel);
    ConsoleFixture f;
    FiscalMemory m;
    for (int n = 0; n < 5; ++n)
        m.records[n * 16] = DayTotalRecord(Packed(1, 1, 1));
    m.replaced[2] = third;
    m.attach(f.port);
    const MainWindow &s = *f.form2;
    s.control<QLineEdit>("Edit39")->setText("old");

    f.form2->statePage.onReadDayTotals();

    QCOMPARE(f.port->writes().size(), 3);
    QCOMPARE(s.control<QLabel>("Panel5")->text(), panel);
    QVERIFY(!s.control<QLabel>("Panel5")->isHidden());
    QCOMPARE(s.control<QLineEdit>("Edit39")->text(), QStringLiteral("old"));
    QVERIFY(f.dialogs.shown.isEmpty()); // the panel tells it
    QVERIFY(!f.port->isOpen());
}

void TestDeviceState::diagnosticsStopsAtTopOfMemory()
{
    ConsoleFixture f;
    FiscalMemory m;
    m.fill = [](int address, int) { return DayTotalRecord(Packed(address / 16 % 28 + 1, 12, 99)); };
    m.attach(f.port);

    f.form2->statePage.onReadDayTotals();

    QCOMPARE(f.port->writes().size(), 0x1000);
    QCOMPARE(f.port->writes().last(), MemoryRequest(0x97, 32, 0xFFF0));
    const MainWindow &s = *f.form2;
    QCOMPARE(s.control<QLineEdit>("Edit39")->text(), QStringLiteral("4095"));
    QCOMPARE((QStringList{s.control<QLineEdit>("Edit41")->text(), s.control<QLineEdit>("Edit42")->text(), s.control<QLineEdit>("Edit43")->text()}),
             (QStringList{"8", "12", "99"}));
    QVERIFY(s.control<QLabel>("Panel5")->isHidden());
}

void TestDeviceState::diagnosticsPanelIsPaintedBeforeTheWalk()
{
    ConsoleFixture f;
    f.port->setOpenFailure(OpenFailure::NotFound); // showing the window reads nothing
    f.form2->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form2.get()));
    f.form2->SelectPageFromProgram(f.form2->control<QWidget>("TabSheet9"));
    QCoreApplication::processEvents();

    PaintCounter counter;
    QLabel *panel = f.form2->control<QLabel>("Panel5");
    panel->installEventFilter(&counter);
    bool seenAtFirstRead = false;
    f.port->setPeer([&](const QByteArray &) {
        if (!seenAtFirstRead)
            seenAtFirstRead = panel->isVisible() && counter.paints > 0 &&
                              panel->text() == QStringLiteral("Идет диагностика ФР! Подождите...");
        return SimulatedPort::Answer{};
    });

    // The port cannot be opened: the panel says why instead of waiting for good.
    f.form2->statePage.onReadDayTotals();
    QVERIFY(panel->isVisible());
    QVERIFY(panel->text().contains(QStringLiteral("порт не открыт")));
    QVERIFY(panel->text().contains(QStringLiteral("не найден")));
    QVERIFY(counter.paints > 0);

    f.port->setOpenFailure(OpenFailure::None);
    counter.paints = 0;
    panel->hide();
    f.form2->statePage.onReadDayTotals();
    QVERIFY(seenAtFirstRead);
}

void TestDeviceState::diagnosticsShowsHowFarItHasCome()
{
    ConsoleFixture f;
    FiscalMemory m;
    constexpr int Records = 30;
    for (int n = 0; n < Records; ++n)
        m.records[n * 16] = DayTotalRecord(Packed(n % 28 + 1, 3, 25));
    m.attach(f.port);
    auto *panel = f.form2->control<QLabel>("Panel5");
    auto *stopButton = f.form2->control<QPushButton>("StopDiagnosticsButton");
    QStringList seen; // Panel5 as each read found it
    bool stopOffered = true;
    const SimulatedPort::Peer memory = f.port->peer();
    f.port->setPeer([&](const QByteArray &request) {
        seen << panel->text();
        stopOffered = stopOffered && !stopButton->isHidden();
        return memory(request);
    });

    f.form2->statePage.onReadDayTotals();

    // The waiting text stays first; the count and the date on the line after it agree with
    // each other and never run ahead of the reads; the rate and the time elapsed follow on a line
    // of their own (the panel used to end with the date).
    const QRegularExpression progress(
        QStringLiteral("^Идет диагностика ФР! Подождите\\.\\.\\.\\nПрочитано итогов дня: (\\d+), последний: "
                       "(\\d\\d\\.03\\.2025)\\nСкорость: \\d+ зап\\./с, прошло \\d+:\\d\\d$"));
    int shown = 0;
    for (int read = 0; read < seen.size(); ++read) {
        if (seen[read] == QStringLiteral("Идет диагностика ФР! Подождите..."))
            continue;
        const QRegularExpressionMatch match = progress.match(seen[read]);
        QVERIFY2(match.hasMatch(), qPrintable(seen[read]));
        const int dayTotals = match.captured(1).toInt();
        QVERIFY(dayTotals >= 1 && dayTotals < read);
        QCOMPARE(match.captured(2), QStringLiteral("%1.03.2025").arg(dayTotals % 28 + 1, 2, 10, QChar('0')));
        ++shown;
    }
    QVERIFY(shown > 0);
    QVERIFY(stopOffered);
    QCOMPARE(f.form2->control<QLineEdit>("Edit39")->text(), QString::number(Records - 1));
    QVERIFY(panel->isHidden());
}

void TestDeviceState::diagnosticsStopped_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("«Прервать» clicked") << false;
    QTest::newRow("Esc") << true;
}

void TestDeviceState::diagnosticsStopped()
{
    QFETCH(bool, byEscape);
    ConsoleFixture f;
    BusyIndicator busy(f.link);
    f.showWithoutReads();
    f.form2->SelectPageFromProgram(f.form2->control("TabSheet9"));
    QVERIFY(QTest::qWaitForWindowExposed(f.form2.get()));
    QList<OperationReport> reports;
    f.link.setOperationObserver([&](const OperationReport &r) { reports << r; });

    FiscalMemory m;
    for (int n = 0; n < 100; ++n)
        m.records[n * 16] = DayTotalRecord(Packed(n % 28 + 1, 3, 25));
    m.attach(f.port);
    const auto edit = [&f](const char *name) { return f.form2->control<QLineEdit>(name); };
    auto *readButton = f.form2->control<QPushButton>("BitBtn11");
    auto *stopButton = f.form2->control<QPushButton>("StopDiagnosticsButton");
    auto *refreshButton = f.form2->control<QPushButton>("BitBtn8");
    auto *panel = f.form2->control<QLabel>("Panel5");
    auto *pages = f.form2->control<QTabWidget>("PageControl1");
    const QStringList before{"7", "1", "2", "24"};
    edit("Edit39")->setText(before[0]);
    edit("Edit41")->setText(before[1]);
    edit("Edit42")->setText(before[2]);
    edit("Edit43")->setText(before[3]);

    // The window as the user reaches it: through its window-system window, at a button's place.
    QWindow *window = f.form2->windowHandle();
    const auto clickAt = [&](QWidget *button) {
        QTest::mouseClick(window, Qt::LeftButton, {}, button->mapTo(f.form2.get(), button->rect().center()));
    };
    constexpr int StopAtRead = 20;
    const SimulatedPort::Peer memory = f.port->peer();
    int reads = 0;
    f.port->setPeer([&](const QByteArray &request) {
        if (++reads == 10) {
            // Nothing but the stop gets in: not a second walk, neither by a click nor by Enter.
            clickAt(readButton);
            QTest::mouseClick(readButton, Qt::LeftButton);
            QTest::keyClick(readButton, Qt::Key_Return);
            QTest::mouseClick(refreshButton, Qt::LeftButton);
            // Nor by a press through the accessibility bus, which clicks the button from code.
            readButton->click();
            refreshButton->click();
            // Nor a page chosen through it: the page change would read the clock inside the walk.
            pages->setCurrentWidget(f.form2->control("TabSheet4"));
        } else if (reads == StopAtRead) {
            if (byEscape)
                QTest::keyClick(f.form2.get(), Qt::Key_Escape);
            else
                clickAt(stopButton);
        }
        return memory(request);
    });

    QTest::mouseClick(readButton, Qt::LeftButton);

    // The walk stops before its next read, on the one connection it opened.
    QList<QByteArray> walk;
    for (int n = 0; n < StopAtRead; ++n)
        walk << MemoryRequest(0x97, 32, n * 16);
    QCOMPARE(f.port->writes(), walk);
    QCOMPARE(f.port->openCount(), 1);
    QVERIFY(!f.port->isOpen());
    QCOMPARE(pages->currentWidget(), f.form2->control("TabSheet9"));
    QCOMPARE(f.link.portHandle(), 0);
    // What was read is kept as a least count, with no last closing (the edits used to keep what
    // they showed before the walk).
    QCOMPARE((QStringList{edit("Edit39")->text(), edit("Edit41")->text(), edit("Edit42")->text(),
                          edit("Edit43")->text()}),
             (QStringList{QStringLiteral("не менее %1 (чтение прервано)").arg(StopAtRead - 1), "", "", ""}));
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->text(), QStringLiteral("Диагностика прервана пользователем"));
    QVERIFY(stopButton->isHidden());
    QVERIFY(f.dialogs.shown.isEmpty());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].info.name, QStringLiteral("диагностика"));
    QCOMPARE(reports[0].outcome, Outcome::Cancelled);

    // The port is free: the next walk runs to its end.
    f.port->clearEvents();
    m.requests = 0;
    reads = 0;
    f.port->setPeer(memory);
    QTest::mouseClick(readButton, Qt::LeftButton);
    QCOMPARE(f.port->writes().size(), 101);
    QCOMPARE(edit("Edit39")->text(), QStringLiteral("99"));
    QVERIFY(panel->isHidden());
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports[1].outcome, Outcome::Success);
}

// The walk's progress panel and «Прервать» come and go, and the count changes as it reads: the
// window stays the size it was (it grew under the inspector's hand and jumped back after).
void TestDeviceState::windowKeepsItsSizeThroughTheWalk()
{
    ConsoleFixture f;
    f.showWithoutReads();
    f.form2->SelectPageFromProgram(f.form2->control<QWidget>("TabSheet9"));
    QVERIFY(QTest::qWaitForWindowExposed(f.form2.get()));
    const QSize before = f.form2->size();

    FiscalMemory m;
    for (int n = 0; n < 40; ++n)
        m.records[n * 16] = DayTotalRecord(Packed(n % 28 + 1, 3, 25));
    m.attach(f.port);
    const SimulatedPort::Peer memory = f.port->peer();
    QList<QSize> during;
    f.port->setPeer([&](const QByteArray &request) {
        QCoreApplication::processEvents();
        during << f.form2->size();
        return memory(request);
    });
    f.form2->statePage.onReadDayTotals();
    QCoreApplication::processEvents();

    QCOMPARE(f.port->writes().size(), 41);
    QCOMPARE(during.size(), 41);
    for (const QSize &size : during)
        QCOMPARE(size, before);
    QCOMPARE(f.form2->size(), before);
}

QTEST_MAIN(TestDeviceState)
#include "test_device_state.moc"
