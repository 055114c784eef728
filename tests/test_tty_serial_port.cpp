// The real port backend against a pseudo-terminal, in real time (a few short cases only).
#include "link/device_link.h"
#include "link/tty_serial_port.h"
#include "support/console_fixture.h"
#include "support/pty_pair.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TestTtySerialPort : public QObject
{
    Q_OBJECT
  private slots:
    void comNamesMapToTtyS();
    void answerShorterThanAskedEndsOnTheGap();
    void secondOpenOfTheSamePortFails();
    void bytesBeforeTheRequestAreDropped();
    void missingPortIsReportedAsNotFound();
    void lockFileOfAnotherProgram_data();
    void lockFileOfAnotherProgram();
    void trapAtTheLockFilePath_data();
    void trapAtTheLockFilePath();
    void notATerminalIsRefused();
    void hangUpEndsTheReadAtOnce();
};

void TestTtySerialPort::comNamesMapToTtyS()
{
    QCOMPARE(TtySerialPort::systemName("COM1"), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(TtySerialPort::systemName("com4"), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(TtySerialPort::systemName("ttyUSB0"), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(TtySerialPort::systemName("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(TtySerialPort::systemName("pts/3"), QStringLiteral("/dev/pts/3"));
    QCOMPARE(TtySerialPort::systemName("./ttyFR"), QStringLiteral("./ttyFR"));
    QCOMPARE(TtySerialPort::systemName("COM0"), QStringLiteral("/dev/COM0"));
    QCOMPARE(TtySerialPort::lockFilePath("/dev/ttyUSB0"), QByteArray("/var/lock/LCK..ttyUSB0"));
    QCOMPARE(TtySerialPort::lockFilePath("/tmp/x/ttyFR"), QByteArray("/var/lock/LCK.._tmp_x_ttyFR"));
}

void TestTtySerialPort::answerShorterThanAskedEndsOnTheGap()
{
    PtyPair pty;
    QVERIFY2(pty.ok(), "cannot make a pseudo-terminal");
    DeviceLink link(std::make_unique<TtySerialPort>());
    link.setPortNameSource([&] { return pty.slavePath(); });
    QCOMPARE(link.OpenPort(), 0);

    QElapsedTimer lastByte;
    std::thread peer([&] {
        const QByteArray request = pty.readRequest(2000);
        if (request == hex("97 20 00 00 00 00"))
            pty.write(QByteArray(40, '\x11'));
        lastByte.start();
    });
    const Answer a = link.Exchange(hex("97 20 00 00 00 00"), 255);
    const qint64 after = lastByte.elapsed();
    peer.join();
    link.ClosePort();
    QCOMPARE(a.count(), 40);
    // The read ends on the 20 ms gap after the last byte, not on the 7 s total.
    QVERIFY2(after >= 15 && after < 1000, qPrintable(QString::number(after)));
}

void TestTtySerialPort::secondOpenOfTheSamePortFails()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    DeviceLink first(std::make_unique<TtySerialPort>());
    DeviceLink second(std::make_unique<TtySerialPort>());
    first.setPortNameSource([&] { return pty.slavePath(); });
    second.setPortNameSource([&] { return pty.slavePath(); });
    QCOMPARE(first.OpenPort(), 0);
    const QString lockFile = QString::fromLocal8Bit(TtySerialPort::lockFilePath(pty.slavePath()));
    QVERIFY(QFile::exists(lockFile));
    QCOMPARE(second.OpenPort(), -1);
    QCOMPARE(second.portHandle(), 0);
    QVERIFY(second.lastOpenFailure() == OpenFailure::InUse);
    first.ClosePort();
    QVERIFY(!QFile::exists(lockFile));
    QCOMPARE(second.OpenPort(), 0);
    second.ClosePort();
}

void TestTtySerialPort::bytesBeforeTheRequestAreDropped()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    DeviceLink link(std::make_unique<TtySerialPort>());
    link.setPortNameSource([&] { return pty.slavePath(); });
    QCOMPARE(link.OpenPort(), 0);
    pty.write(hex("87 99 99")); // a late answer of an earlier request
    QTest::qWait(30);
    std::thread peer([&] {
        pty.readRequest(2000);
        pty.write(hex("00 01 02"));
    });
    const Answer a = link.Exchange(hex("61 00 00 00 00 00 00"), 3);
    peer.join();
    link.ClosePort();
    QCOMPARE(a.bytes(), hex("00 01 02"));
}

void TestTtySerialPort::missingPortIsReportedAsNotFound()
{
    DeviceLink link(std::make_unique<TtySerialPort>());
    link.setPortNameSource([] { return QStringLiteral("/dev/ttyNoSuchPort9"); });
    QCOMPARE(link.OpenPort(), -1);
    QVERIFY(link.lastOpenFailure() == OpenFailure::NotFound);
}

// Other serial programs mark a port they hold with a lock file naming their process.
void TestTtySerialPort::lockFileOfAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("fileKept");
    // pid 1 is always alive: the port is taken, and the file is not ours to touch.
    QTest::newRow("live holder") << QByteArray("1\nminicom\nhost\n") << false << true;
    QTest::newRow("live holder, classic form") << QByteArray("         1\n") << false << true;
    // A process that has ended left it behind: removed, and the port opens.
    QTest::newRow("holder gone") << QByteArray("2147483000\nx\n") << true << false;
    // Nothing we can read: the file stays, and the port's own exclusion decides.
    QTest::newRow("unreadable") << QByteArray("??\n") << true << true;
}

void TestTtySerialPort::lockFileOfAnotherProgram()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, opens);
    QFETCH(bool, fileKept);
    PtyPair pty;
    QVERIFY(pty.ok());
    QFile lock(QString::fromLocal8Bit(TtySerialPort::lockFilePath(pty.slavePath())));
    QVERIFY2(lock.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write in /var/lock");
    lock.write(content);
    lock.close();

    TtySerialPort port;
    const OpenFailure failure = port.open(pty.slavePath());
    QCOMPARE(failure == OpenFailure::None, opens);
    if (!opens)
        QVERIFY(failure == OpenFailure::InUse);
    port.close();
    QCOMPARE(lock.exists(), fileKept);
    if (fileKept) {
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readAll(), content);
        lock.close();
    }
    lock.remove();
}

// The lock folder is writable by every user: what one of them puts at the lock file's path must
// neither freeze the console (a FIFO blocks a plain open for good) nor be ignored.
void TestTtySerialPort::trapAtTheLockFilePath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to a FIFO") << "link";
    QTest::newRow("huge file") << "huge";
}

void TestTtySerialPort::trapAtTheLockFilePath()
{
    QFETCH(QString, kind);
    PtyPair pty;
    QVERIFY(pty.ok());
    QTemporaryDir dir;
    const QByteArray lock = TtySerialPort::lockFilePath(pty.slavePath());
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    QVERIFY(::mkfifo(fifo.constData(), 0666) == 0);
    bool made = false;
    if (kind == "fifo")
        made = ::mkfifo(lock.constData(), 0666) == 0;
    else if (kind == "folder")
        made = ::mkdir(lock.constData(), 0777) == 0;
    else if (kind == "link")
        made = ::symlink(fifo.constData(), lock.constData()) == 0;
    else
        made = QFile(QString::fromLocal8Bit(lock)).open(QIODevice::WriteOnly) &&
               ::truncate(lock.constData(), 1 << 20) == 0; // not a lock file, whatever it says
    QVERIFY2(made, "cannot make the trap in the lock folder");
    auto removeTrap = qScopeGuard([&] {
        if (::rmdir(lock.constData()) != 0)
            ::unlink(lock.constData());
    });

    // Should the open block, a writer at the other end of the FIFOs frees it and the case fails.
    std::atomic<bool> opened{false}, freed{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !opened; ++i)
            QThread::msleep(10);
        if (opened)
            return;
        freed = true;
        for (const QByteArray &f : {lock, fifo}) {
            const int fd = ::open(f.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    TtySerialPort port;
    const OpenFailure failure = port.open(pty.slavePath());
    opened = true;
    watchdog.join();
    QVERIFY2(!freed, "the open waited on the trap");
    QVERIFY(failure == OpenFailure::InUse);
    QCOMPARE(port.lastOpenDetail(), QString::fromLocal8Bit(lock));
    port.close();
    // Not ours to remove.
    QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(lock)) ||
            QFileInfo(QString::fromLocal8Bit(lock)).isSymLink());
}

void TestTtySerialPort::notATerminalIsRefused()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    TtySerialPort port;
    QVERIFY(port.open(file.fileName()) == OpenFailure::Other);
    QVERIFY(!QFile::exists(QString::fromLocal8Bit(TtySerialPort::lockFilePath(file.fileName()))));
}

void TestTtySerialPort::hangUpEndsTheReadAtOnce()
{
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(pty->ok());
    const QString path = pty->slavePath();
    DeviceLink link(std::make_unique<TtySerialPort>());
    link.setPortNameSource([&] { return path; });
    QCOMPARE(link.OpenPort(), 0);
    pty.reset(); // the other end goes away, as an unplugged adapter
    QElapsedTimer t;
    t.start();
    const Answer a = link.Exchange(hex("64 AB BE"), 8);
    QVERIFY(a.empty());
    QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
    link.ClosePort();
}

QTEST_MAIN(TestTtySerialPort)
#include "test_tty_serial_port.moc"
