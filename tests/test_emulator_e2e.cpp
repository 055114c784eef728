// The emulator program on its pty, with the console's link through the real port, in real time.
#include "emulator/frames.h"
#include "link/device_link.h"
#include "link/frame_crc.h"
#include "link/request_frame.h"
#include "link/tty_serial_port.h"
#include "support/console_fixture.h"
#include "support/emulator_process.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestEmulatorE2e : public QObject
{
    Q_OBJECT
  private slots:
    void authorizationAndFiscalMemoryRead();
    void helpAndVersionWithoutDisplay_data();
    void helpAndVersionWithoutDisplay();
};

void TestEmulatorE2e::authorizationAndFiscalMemoryRead()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyFR");
    const QString stateFile = dir.filePath("state.json");
    EmulatorProcess emulator(stateFile, {"--link", link});
    const QString pty = emulator.start();
    QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));
    QVERIFY(pty.startsWith("/dev/"));
    QCOMPARE(QFileInfo(link).symLinkTarget(), pty);
    QVERIFY(QFileInfo::exists(stateFile)); // created from the demo state

    DeviceLink console(std::make_unique<TtySerialPort>());
    console.setPortNameSource([&] { return link; });
    QCOMPARE(console.OpenPort(), 0);
    const Answer authorization =
        console.Exchange(RequestFrame(0x61).text("8153", 4).finish(), cmd::Authorize.read);
    QCOMPARE(authorization.bytes(), hex("00 00 00"));
    const Answer wrong = console.Exchange(RequestFrame(0x61).text("1111", 4).finish(), cmd::Authorize.read);
    QCOMPARE(wrong.bytes(), hex("87 00 00"));

    // The first registration record of the demo register, read as the device state page does.
    const Answer record = console.Exchange(hex("97 24 00 C0 0B 6C"), cmd::ReadMemory.read);
    QCOMPARE(record.count(), 37);
    QCOMPARE(record.code(), rc::Ok);
    QVERIFY(crcValid(record.bytes().mid(1)));
    QCOMPARE(record.bytes().mid(10, 12), QByteArray("000000012345"));

    // An answer of 1 + 254 bytes takes the line's time (87 us a byte) and then the 20 ms gap.
    QElapsedTimer t;
    t.start();
    const Answer block =
        console.Exchange(RequestFrame(0x97).byte(254).wordLE(0).finish(), cmd::ReadMemory.read);
    const qint64 ms = t.elapsed();
    QCOMPARE(block.count(), 255);
    QVERIFY2(ms >= 22 && ms < 1000, qPrintable(QString::number(ms)));
    console.ClosePort();

    QCOMPARE(emulator.stop(), 0);
    QVERIFY(!QFileInfo(link).isSymLink()); // removed at exit
}

// The manual pages are made from --help at build time, where no display may be: both programs
// answer --help and --version and end before they reach the windowing system.
void TestEmulatorE2e::helpAndVersionWithoutDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("firstLine");
    for (const QString program : {"fininspector", "ornet-emulator"}) {
        QTest::addRow("%s --help", qPrintable(program))
            << program << "--help" << QStringLiteral("Usage: %1 [--").arg(program);
        QTest::addRow("%s --version", qPrintable(program))
            << program << "--version" << QStringLiteral("%1 " FININSPECTOR_VERSION "\n").arg(program);
    }
}

void TestEmulatorE2e::helpAndVersionWithoutDisplay()
{
    QFETCH(QString, program);
    QFETCH(QString, argument);
    QFETCH(QString, firstLine);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FIN_BIN_DIR "/") + program, {argument});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).startsWith(firstLine));
}

QTEST_MAIN(TestEmulatorE2e)
#include "test_emulator_e2e.moc"
