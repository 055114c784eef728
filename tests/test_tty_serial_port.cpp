// The real port backend against a pseudo-terminal, in real time (a few short cases only).
#include "link/device_link.h"
#include "link/tty_serial_port.h"
#include "support/console_fixture.h"
#include "support/pty_pair.h"
#include "toolkit/failure_texts.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class TestTtySerialPort : public QObject
{
    Q_OBJECT
  private slots:
    void comNamesMapToTtyS();
    void answerShorterThanAskedEndsOnTheGap();
    void windowsRunInTheGapAfterEveryByte_data();
    void windowsRunInTheGapAfterEveryByte();
    void secondOpenOfTheSamePortFails();
    void bytesBeforeTheRequestAreDropped();
    void missingPortIsReportedAsNotFound();
    void lockFileOfAnotherProgram_data();
    void lockFileOfAnotherProgram();
    void trapAtTheLockFilePath_data();
    void trapAtTheLockFilePath();
    void everyFailureHasItsCause_data();
    void everyFailureHasItsCause();
    void staleLockFileRaceKeepsTheWinnersFile();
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
    QCOMPARE(TtySerialPort::systemName("COM10"), QStringLiteral("/dev/ttyS9"));
    QCOMPARE(TtySerialPort::systemName("COM01"), QStringLiteral("/dev/COM01"));
    QCOMPARE(TtySerialPort::systemName("COM1000"), QStringLiteral("/dev/COM1000"));
    QCOMPARE(TtySerialPort::systemName("COM1a"), QStringLiteral("/dev/COM1a"));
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

// An answer that comes in bursts 10 ms apart: the idle hook runs in the gap after each of them,
// and a hook that overruns the gap still leaves the bytes that came meanwhile in the answer.
void TestTtySerialPort::windowsRunInTheGapAfterEveryByte_data()
{
    QTest::addColumn<int>("firstHookMs"); // how long the hook's first call takes
    QTest::newRow("quick hook") << 0;
    QTest::newRow("hook longer than the gap") << 25;
}

void TestTtySerialPort::windowsRunInTheGapAfterEveryByte()
{
    QFETCH(int, firstHookMs);
    PtyPair pty;
    QVERIFY(pty.ok());
    TtySerialPort port;
    QVERIFY(port.open(pty.slavePath()) == OpenFailure::None);
    port.configure();

    std::atomic<int> sent{1};
    QSet<int> sentAtHook; // how many bursts were out each time the hook ran
    port.setIdleHook([&](int maxMs) {
        QVERIFY(maxMs > 0);
        const bool first = sentAtHook.isEmpty();
        sentAtHook.insert(sent);
        if (first)
            QThread::msleep(firstHookMs);
    });
    pty.write("a"); // there before the read: every hook call is in a gap
    std::thread peer([&] {
        for (const char *burst : {"bb", "ccc"}) {
            QThread::msleep(10);
            pty.write(burst);
            ++sent;
        }
    });
    const QByteArray got = port.read(255, 20, 2000);
    peer.join();
    port.close();
    QCOMPARE(got, QByteArray("abbccc"));
    QVERIFY(sentAtHook.contains(1)); // in the gap after the first burst
    QVERIFY(sentAtHook.contains(3)); // and after the last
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

// Whatever stands at the name, the open fails with a cause of its own, and leaves no lock file.
void TestTtySerialPort::everyFailureHasItsCause_data()
{
    QTest::addColumn<QString>("name"); // FILE, FIFO and FOLDER stand for such things made for the case
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("cause"); // how the second line of the message begins
    QTest::newRow("/dev/null") << "/dev/null" << int(OpenFailure::NotASerialLine)
                               << "«/dev/null» — устройство, но не последовательный порт";
    QTest::newRow("a regular file") << "FILE" << int(OpenFailure::NotADevice) << "«FILE» — не устройство";
    QTest::newRow("a FIFO") << "FIFO" << int(OpenFailure::NotADevice) << "«FIFO» — не устройство";
    QTest::newRow("a directory") << "FOLDER" << int(OpenFailure::IsADirectory) << "«FOLDER» — папка";
    QTest::newRow("a 400-character name")
        << QString(400, 'x') << int(OpenFailure::NameTooLong) << "Имя порта слишком длинное (400 симв.)";
    QTest::newRow("a missing device")
        << "ttyNoSuchPort9" << int(OpenFailure::NotFound) << "Порт «ttyNoSuchPort9» не найден.";
    QTest::newRow("under a file") << "FILE/tty" << int(OpenFailure::NotFound) << "Порт «FILE/tty» не найден.";
}

void TestTtySerialPort::everyFailureHasItsCause()
{
    QFETCH(QString, name);
    QFETCH(int, failure);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const QString file = dir.filePath("file"), fifo = dir.filePath("fifo"), folder = dir.filePath("folder");
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY(QDir().mkdir(folder));
    name.replace("FILE", file).replace("FIFO", fifo).replace("FOLDER", folder);
    cause.replace("FILE", file).replace("FIFO", fifo).replace("FOLDER", folder);

    TtySerialPort port;
    const OpenFailure got = port.open(name);
    QCOMPARE(int(got), failure);
    const QString line = PortFailureCause(got, name, port.lastOpenDetail());
    QVERIFY2(line.startsWith(cause), qPrintable(line));
    port.close();
    QVERIFY(
        !QFile::exists(QString::fromLocal8Bit(TtySerialPort::lockFilePath(TtySerialPort::systemName(name)))));
}

// Two programs find a stale lock file at once, again and again: whichever wins the port keeps its
// own lock file until it closes, whatever the loser did meanwhile, and nothing is left after.
void TestTtySerialPort::staleLockFileRaceKeepsTheWinnersFile()
{
    PtyPair pty;
    QVERIFY(pty.ok());
    const QString port = pty.slavePath();
    const QString lockFile = QString::fromLocal8Bit(TtySerialPort::lockFilePath(port));
    struct Report {
        bool won;
        pid_t pid;
    };
    constexpr int Rounds = 300;
    int oneWinner = 0, fileKept = 0, leftBehind = 0;
    for (int round = 0; round < Rounds; ++round) {
        {
            QFile stale(lockFile);
            QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
            stale.write("2147483000\nended\nhost\n"); // beyond any pid: that program has ended
        }
        int start[2], report[2], check[2];
        QVERIFY(::pipe(start) == 0 && ::pipe(report) == 0 && ::pipe(check) == 0);
        for (int i = 0; i < 2; ++i) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child > 0)
                continue;
            // The contender: waits for the start, opens, says how it went; the winner holds the
            // port until told to look at its lock file, and exits 0 when that is still its own.
            char go;
            ::close(start[1]);
            if (::read(start[0], &go, 1) < 0)
                ::_exit(3);
            TtySerialPort contender;
            const Report said{contender.open(port) == OpenFailure::None, ::getpid()};
            if (::write(report[1], &said, sizeof said) != sizeof said)
                ::_exit(3);
            if (!said.won)
                ::_exit(0);
            if (::read(check[0], &go, 1) != 1)
                ::_exit(3);
            QFile own(lockFile);
            const bool mine =
                own.open(QIODevice::ReadOnly) && own.readLine().trimmed().toLong() == long(::getpid());
            contender.close();
            ::_exit(mine ? 0 : 1);
        }
        ::close(start[0]);
        ::close(start[1]); // both go
        Report said[2]{};
        for (Report &r : said)
            QVERIFY(::read(report[0], &r, sizeof r) == sizeof r);
        // The loser has ended before the winner looks at its lock file.
        for (const Report &r : said)
            if (!r.won)
                ::waitpid(r.pid, nullptr, 0);
        const char look[2] = {'c', 'c'};
        QVERIFY(::write(check[1], look, 2) == 2);
        int kept = 0;
        for (const Report &r : said) {
            int status = -1;
            if (r.won && ::waitpid(r.pid, &status, 0) == r.pid && WIFEXITED(status) &&
                WEXITSTATUS(status) == 0)
                ++kept;
        }
        for (int fd : {report[0], report[1], check[0], check[1]})
            ::close(fd);
        const int winners = int(said[0].won) + int(said[1].won);
        oneWinner += winners == 1;
        fileKept += winners == 1 && kept == 1;
        leftBehind += QFileInfo::exists(lockFile);
        QFile::remove(lockFile);
    }
    QCOMPARE(oneWinner, Rounds);
    QCOMPARE(fileKept, Rounds);
    QCOMPARE(leftBehind, 0);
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
