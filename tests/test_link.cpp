/*
 * Tests the serial link against a simulated port: the frame checksum, the fields of a request
 * frame, cp1251 text, and opening, reading and closing the port. A port test builds a
 * SimulatedLink, whose DeviceLink owns the SimulatedPort; the test keeps the raw pointer to feed
 * in answers and to read the event log afterwards. Time is the port's own microsecond clock, so
 * timeouts are compared as exact numbers. The port is opened with OpenPort before an Exchange.
 */
#include "link/app_error.h"
#include "link/cp1251.h"
#include "link/device_link.h"
#include "link/frame_crc.h"
#include "link/request_frame.h"
#include "support/console_fixture.h"
#include "support/simulated_port.h"

#include <QtTest>

// A link on a simulated port, opening the port named `portName`.
struct SimulatedLink {
    explicit SimulatedLink(QString name = QString()) : portName(std::move(name))
    {
        // The link asks for the name through this lambda when it opens, so a test can change
        // portName between two opens. It captures this, so the object must stay where it was
        // built.
        link.setPortNameSource([this] { return portName; });
    }
    SimulatedPort *port = new SimulatedPort; // owned by link
    // Must stay below port: members are initialised in order of declaration, and link takes over
    // the pointer that port already holds.
    DeviceLink link{std::unique_ptr<SerialPort>(port)};
    QString portName;
};

class TestLink : public QObject
{
    Q_OBJECT
  private slots:
    void crcVectors_data();
    void crcVectors();
    void tablesMatchBitwiseForm();
    void textFieldsAndFill();
    void unmappableCharacterIsRefused();
    void silentLineReturnsNothingAfterTimeout();
    void shortAnswerAndGap_data();
    void shortAnswerAndGap();
    void staleBytesArePurged();
    void leftOpenHandleIsClosedByNextOpen();
    void failedOpenLeavesHandleZero();
    void connectionGuardClosesOnException();
};

void TestLink::crcVectors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("crc");
    QTest::newRow("check value") << QByteArray("123456789") << hex("4B 37");
    QTest::newRow("short status") << hex("3F") << hex("50 FF");
    QTest::newRow("state check") << hex("3D 00") << hex("20 11");
    QTest::newRow("archive closing") << hex("43") << hex("B1 FE");
    QTest::newRow("activation totals") << hex("52 A4") << hex("6B 3D");
    // With no data the checksum is the untouched starting value of the register, FFFF.
    QTest::newRow("nothing") << QByteArray() << hex("FF FF");
}

void TestLink::crcVectors()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, crc);
    const auto value = frameCrc(reinterpret_cast<const std::uint8_t *>(data.constData()), data.size());
    QByteArray bytes;
    // The high byte goes first: the value 0x4B37 of "123456789" is compared as 4B 37.
    bytes.append(char(value >> 8)).append(char(value & 0xFF));
    QCOMPARE(bytes, crc);
}

// Recomputes the checksum one bit at a time, from 0xFFFF with the reflected polynomial 0xA001, and
// holds frameCrc to it for lengths 0 to 63.
void TestLink::tablesMatchBitwiseForm()
{
    for (int len = 0; len < 64; ++len) {
        QByteArray data;
        // The bytes vary with both position and length: for len 2 they are 22 and 59.
        for (int i = 0; i < len; ++i)
            data.append(char((i * 37 + len * 11) & 0xFF));
        std::uint16_t r = 0xFFFF;
        for (char c : data) {
            r ^= static_cast<std::uint8_t>(c);
            for (int b = 0; b < 8; ++b)
                r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
        }
        QCOMPARE(frameCrc(reinterpret_cast<const std::uint8_t *>(data.constData()), data.size()), r);
    }
}

void TestLink::textFieldsAndFill()
{
    // A 2-character text in a 4-character field leaves two zero bytes, covered by the checksum.
    QCOMPARE(RequestFrame(0x61).text("12", 4).finish().left(5), hex("61 31 32 00 00"));
    // The code byte and the four-byte field fill positions 0 to 4, so the checksum over those five
    // lands in 5 and 6, high byte first.
    const QByteArray frame = RequestFrame(0x61).text("12", 4).finish();
    const auto crc = frameCrc(reinterpret_cast<const std::uint8_t *>(frame.constData()), 5);
    QCOMPARE(quint8(frame[5]), quint8(crc >> 8));
    QCOMPARE(quint8(frame[6]), quint8(crc & 0xFF));
    QCOMPARE(RequestFrame(0x8F).text("123", 5, 0x20).finish().left(6), hex("8F 31 32 33 20 20"));
    QCOMPARE(cp1251::encode(QStringLiteral("Пароль")), hex("CF E0 F0 EE EB FC"));
}

void TestLink::unmappableCharacterIsRefused()
{
    try {
        // The emoji takes two QChars in the string. The message has to quote the pair as one
        // character and leave out the "ab" before it, which can be encoded.
        cp1251::encode(QStringLiteral("ab😀"));
        QFAIL("no error");
    } catch (const AppError &e) {
        QCOMPARE(e.message(), QStringLiteral("Символ «😀» нельзя передать в ФР."));
    }
    QVERIFY_THROWS_EXCEPTION(AppError, cp1251::encode(QStringLiteral("中")));
}

void TestLink::silentLineReturnsNothingAfterTimeout()
{
    SimulatedLink line(QStringLiteral("COM1"));
    SimulatedPort *port = line.port;
    DeviceLink &link = line.link;
    QCOMPARE(link.OpenPort(), 0);
    const Answer a = link.Exchange(hex("64 AB BE"), 8);
    QVERIFY(a.empty());
    // A byte that did not come is nullopt, which keeps it apart from a received zero.
    QCOMPARE(a.at(0), std::nullopt);
    QCOMPARE(port->nowUs(), 7000 * 1000);
}

void TestLink::shortAnswerAndGap_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("expected");
    QTest::newRow("19 ms continues") << 19 << 40;
    QTest::newRow("20 ms continues") << 20 << 40;
    QTest::newRow("21 ms ends") << 21 << 20;
}

void TestLink::shortAnswerAndGap()
{
    QFETCH(int, gapMs);
    QFETCH(int, expected);
    SimulatedLink line(QStringLiteral("COM1"));
    SimulatedPort *port = line.port;
    DeviceLink &link = line.link;
    port->setPeer([gapMs](const QByteArray &) {
        return SimulatedPort::Answer{{1000, QByteArray(20, 'a')}, {gapMs * 1000, QByteArray(20, 'b')}};
    });
    QCOMPARE(link.OpenPort(), 0);
    const qint64 start = port->nowUs();
    // 255 bytes are asked for and at most 40 come, so the read can end only by the pause between
    // bytes.
    QCOMPARE(link.Exchange(hex("97 20 00 00"), 255).count(), expected);
    // The read ends 20 ms after the last byte.
    const qint64 lastByte = start + 1000 + (expected == 40 ? gapMs * 1000 : 0);
    // With a 20 ms gap the last byte comes at 21 ms and the read ends at 41 ms. With 21 ms the
    // read ends at 21 ms, before the second part arrives at 22 ms.
    QCOMPARE(port->nowUs(), lastByte + 20000);
}

void TestLink::staleBytesArePurged()
{
    SimulatedLink line(QStringLiteral("COM1"));
    SimulatedPort *port = line.port;
    DeviceLink &link = line.link;
    port->setScript({reply("00 11 22")});
    QCOMPARE(link.OpenPort(), 0);
    // These bytes lie in the input before the request goes out. Unless Exchange drops them, the
    // three bytes asked for would be 87 99 99.
    port->injectInput(hex("87 99 99"));
    QCOMPARE(link.Exchange(hex("61 00 00 00 00 00 00"), 3).bytes(), hex("00 11 22"));
}

void TestLink::leftOpenHandleIsClosedByNextOpen()
{
    SimulatedLink line(QStringLiteral("COM7"));
    SimulatedPort *port = line.port;
    DeviceLink &link = line.link;
    QCOMPARE(link.OpenPort(), 0);
    const int first = link.portHandle();
    QVERIFY(first != 0);
    QCOMPARE(link.OpenPort(), 0);
    QVERIFY(link.portHandle() != 0);
    QCOMPARE(port->openedName(), QStringLiteral("COM7"));
    const auto &ev = port->events();
    // Open, close, open: the second OpenPort closes the handle the first one left before it opens
    // again.
    QCOMPARE(ev.size(), 3u);
    QCOMPARE(ev[1].kind, SimulatedPort::Event::Close);
    QCOMPARE(ev[2].kind, SimulatedPort::Event::Open);
}

void TestLink::failedOpenLeavesHandleZero()
{
    SimulatedLink line;
    SimulatedPort *port = line.port;
    DeviceLink &link = line.link;
    QString &name = line.portName;
    QCOMPARE(link.OpenPort(), -1); // empty name
    QCOMPARE(link.portHandle(), 0);
    // name refers to line.portName, which the link's name source reads, so the next open sees COM2
    // and fails for the reason set below.
    name = QStringLiteral("COM2");
    port->setOpenFailure(OpenFailure::InUse);
    QCOMPARE(link.OpenPort(), -1);
    QCOMPARE(link.portHandle(), 0);
    QCOMPARE(link.lastOpenFailure(), OpenFailure::InUse);
}

void TestLink::connectionGuardClosesOnException()
{
    SimulatedLink line(QStringLiteral("COM1"));
    SimulatedPort *port = line.port;
    DeviceLink &link = line.link;
    try {
        // The guard's destructor runs while the exception unwinds this block, so the port is
        // closed before the handler is entered.
        Connection c(link);
        QVERIFY(c.opened());
        throw AppError(QStringLiteral("x"));
    } catch (const AppError &) {
    }
    QCOMPARE(link.portHandle(), 0);
    QVERIFY(!port->isOpen());
}

QTEST_MAIN(TestLink)
#include "test_link.moc"
