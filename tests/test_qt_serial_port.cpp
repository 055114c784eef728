// The real port backend against a pseudo-terminal, in real time (a few short cases only).
#include "link/device_link.h"
#include "link/qt_serial_port.h"
#include "support/console_fixture.h"
#include "support/pty_pair.h"

#include <QElapsedTimer>
#include <QtTest>
#include <thread>

// Runs DeviceLink over a real QtSerialPort, with a pseudo-terminal standing in for the device.
// Most cases open the link on the slave path, then act as the device from the other end:
// answering, sending stray bytes or vanishing. Where an answer is needed, a second thread supplies
// it while the main thread sits in the exchange. The remaining checks cover port name mapping and
// the reason kept after a failed open.
class TestQtSerialPort : public QObject {
    Q_OBJECT
private slots:
    void comNamesMapToTtyS();
    void answerShorterThanAskedEndsOnTheGap();
    void secondOpenOfTheSamePortFails();
    void bytesBeforeTheRequestAreDropped();
    void missingPortIsReportedAsNotFound();
    void hangUpEndsTheReadAtOnce();
};

void TestQtSerialPort::comNamesMapToTtyS()
{
    // The tty number is one less than the COM number, so COM1 gives ttyS0. COM0 has no such
    // counterpart and comes back unchanged.
    QCOMPARE(QtSerialPort::systemName("COM1"), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(QtSerialPort::systemName("com4"), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(QtSerialPort::systemName("ttyUSB0"), QStringLiteral("ttyUSB0"));
    QCOMPARE(QtSerialPort::systemName("COM0"), QStringLiteral("COM0"));
}

void TestQtSerialPort::answerShorterThanAskedEndsOnTheGap()
{
    PtyPair pty;
    QVERIFY2(pty.ok(), "cannot make a pseudo-terminal");
    DeviceLink link(std::make_unique<QtSerialPort>());
    link.setPortNameSource([&] { return pty.slavePath(); });
    QCOMPARE(link.OpenPort(), 0);

    QElapsedTimer lastByte;
    std::thread peer([&] {
        const QByteArray request = pty.readRequest(2000);
        if (request == hex("97 20 00 00 00 00"))
            pty.write(QByteArray(40, '\x11'));
        lastByte.start();
    });
    // Asks for 255 bytes while the peer sends 40, so the byte count can't be what ends the read.
    const Answer a = link.Exchange(hex("97 20 00 00 00 00"), 255);
    const qint64 after = lastByte.elapsed();
    peer.join();
    link.ClosePort();
    QCOMPARE(a.count(), 40);
    // The read ends on the 20 ms gap after the last byte, not on the 7 s total.
    QVERIFY2(after >= 15 && after < 1000, qPrintable(QString::number(after)));
}

void TestQtSerialPort::secondOpenOfTheSamePortFails()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    DeviceLink first(std::make_unique<QtSerialPort>());
    DeviceLink second(std::make_unique<QtSerialPort>());
    first.setPortNameSource([&] { return pty.slavePath(); });
    second.setPortNameSource([&] { return pty.slavePath(); });
    QCOMPARE(first.OpenPort(), 0);
    QCOMPARE(second.OpenPort(), -1);
    QCOMPARE(second.portHandle(), 0);
    QVERIFY(second.lastOpenFailure() == OpenFailure::InUse);
    // The same second link must open once the first lets go, which shows that its failed attempt
    // left nothing behind to block a retry.
    first.ClosePort();
    QCOMPARE(second.OpenPort(), 0);
    second.ClosePort();
}

void TestQtSerialPort::bytesBeforeTheRequestAreDropped()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    DeviceLink link(std::make_unique<QtSerialPort>());
    link.setPortNameSource([&] { return pty.slavePath(); });
    QCOMPARE(link.OpenPort(), 0);
    pty.write(hex("87 99 99")); // a late answer of an earlier request
    // Gives the stale bytes time to reach the port before the request goes out.
    QTest::qWait(30);
    std::thread peer([&] {
        // Answering only after the request has arrived keeps the real answer from being dropped
        // with the stale bytes.
        pty.readRequest(2000);
        pty.write(hex("00 01 02"));
    });
    const Answer a = link.Exchange(hex("61 00 00 00 00 00 00"), 3);
    peer.join();
    link.ClosePort();
    QCOMPARE(a.bytes(), hex("00 01 02"));
}

void TestQtSerialPort::missingPortIsReportedAsNotFound()
{
    DeviceLink link(std::make_unique<QtSerialPort>());
    link.setPortNameSource([] { return QStringLiteral("/dev/ttyNoSuchPort9"); });
    QCOMPARE(link.OpenPort(), -1);
    QVERIFY(link.lastOpenFailure() == OpenFailure::NotFound);
}

void TestQtSerialPort::hangUpEndsTheReadAtOnce()
{
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(pty->ok());
    // Copied because the name source must not reach into the pair once it is destroyed.
    const QString path = pty->slavePath();
    DeviceLink link(std::make_unique<QtSerialPort>());
    link.setPortNameSource([&] { return path; });
    QCOMPARE(link.OpenPort(), 0);
    pty.reset(); // the other end goes away, as an unplugged adapter
    QElapsedTimer t;
    t.start();
    const Answer a = link.Exchange(hex("64 AB BE"), 8);
    QVERIFY(a.empty());
    // The 3 s limit lies well under the 7 s total, so waiting that out would fail here.
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    link.ClosePort();
}

QTEST_MAIN(TestQtSerialPort)
#include "test_qt_serial_port.moc"
