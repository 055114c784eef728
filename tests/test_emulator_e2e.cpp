// The emulator program on its pty, with the console's link through the real port, in real time.
#include "emulator/frames.h"
#include "emulator/state_file.h"
#include "link/device_link.h"
#include "link/frame_crc.h"
#include "link/request_frame.h"
#include "link/tty_serial_port.h"
#include "support/console_fixture.h"
#include "support/emulator_process.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

RegisterState loadState(const QString &path)
{
    RegisterState s;
    QString error;
    if (!state_file::load(path, demoState(QDateTime::currentDateTime()), s, error))
        qWarning("%s", qPrintable(error));
    return s;
}

// A file with one key changed, as a trainer edits it.
QByteArray withKey(const QByteArray &json, const QString &key, const QJsonValue &value)
{
    QJsonObject o = QJsonDocument::fromJson(json).object();
    o.insert(key, value);
    return QJsonDocument(o).toJson();
}

// The console's side of the line: one connection per call, as every operation opens the port.
struct Console {
    explicit Console(const QString &port) : link(std::make_unique<TtySerialPort>())
    {
        link.setPortNameSource([port] { return port; });
    }
    // The answers to `requests` (frame, bytes to read) in one connection.
    QList<QByteArray> run(const QList<QPair<QByteArray, int>> &requests)
    {
        QList<QByteArray> answers;
        if (link.OpenPort() != 0)
            return answers;
        for (const auto &[frame, count] : requests)
            answers << link.Exchange(frame, count).bytes();
        link.ClosePort();
        return answers;
    }
    QByteArray shortStatus() { return run({{hex("3F 50 FF"), cmd::ShortStatus.read}}).value(0); }
    DeviceLink link;
};

const QByteArray InspectorPassword = RequestFrame(0x8F).text("12345", 5).finish();
const QByteArray AdminPassword = RequestFrame(0xAF).text("0000", 4).byte(1).finish();

QByteArray registration(const QByteArray &number)
{
    return RequestFrame(0x90).text(number, 12).text("771234567890", 12).text("54321", 5, 0x20).finish();
}

// The commands that change the fiscal memory or the clock, each after the password it needs.
enum FiscalCommand { NewRegistration, Activation, ArchiveClosing, WinterTime, ClockSet };

QList<QPair<QByteArray, int>> requestsOf(FiscalCommand command)
{
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    switch (command) {
    case NewRegistration:
        return {{InspectorPassword, 3}, {registration("123456789012"), cmd::Register.read}};
    case Activation:
        return {
            {InspectorPassword, 3},
            {RequestFrame(0x90).text("", 12).text("", 12).text("", 5, 0x20).finish(), cmd::Register.read}};
    case ArchiveClosing:
        return {{AdminPassword, 3}, {hex("43 B1 FE"), cmd::CloseArchive.read}};
    case WinterTime:
        return {{AdminPassword, 3}, {hex("77 66 FF"), 2}};
    case ClockSet:
        return {{RequestFrame(0x79)
                     .byte(std::uint8_t(tomorrow.date().day()))
                     .byte(std::uint8_t(tomorrow.date().month()))
                     .byte(std::uint8_t(tomorrow.date().year() % 100))
                     .byte(std::uint8_t(tomorrow.time().hour()))
                     .byte(std::uint8_t(tomorrow.time().minute()))
                     .finish(),
                 cmd::SetClock.read}};
    }
    return {};
}

// Whether the state on the disk holds what the command did to the demo register.
bool kept(FiscalCommand command, const RegisterState &s)
{
    switch (command) {
    case NewRegistration:
        return s.registrations.size() == 3 && s.registrations.back().number == "123456789012";
    case Activation:
        return s.registrations.size() == 2 && s.currentActivations().size() == 2;
    case ArchiveClosing:
        return !s.currentActivations().empty() && s.currentActivations().back().archiveClosed;
    case WinterTime:
        return s.clockOffsetSeconds <= -3500;
    case ClockSet:
        return s.clockOffsetSeconds >= 86'000;
    }
    return false;
}

void fiscalCommandRows()
{
    QTest::addColumn<int>("command");
    QTest::newRow("registration") << int(NewRegistration);
    QTest::newRow("activation") << int(Activation);
    QTest::newRow("archive closing") << int(ArchiveClosing);
    QTest::newRow("winter time") << int(WinterTime);
    QTest::newRow("clock set") << int(ClockSet);
}
} // namespace

class TestEmulatorE2e : public QObject
{
    Q_OBJECT
  private slots:
    void authorizationAndFiscalMemoryRead();
    void helpAndVersionWithoutDisplay_data();
    void helpAndVersionWithoutDisplay();
    void fiscalChangeIsOnTheDiskBeforeItsAnswer_data() { fiscalCommandRows(); }
    void fiscalChangeIsOnTheDiskBeforeItsAnswer();
    void killAtARandomMomentAfterTheAnswerLosesNothing();
    void stateThatCannotBeWrittenRefusesTheCommand_data() { fiscalCommandRows(); }
    void stateThatCannotBeWrittenRefusesTheCommand();
    void signalsEndItInOrder_data();
    void signalsEndItInOrder();
    void secondEmulatorOnTheSameFileRefusesToStart();
    void stateThatIsNotAFileIsRefused();
    void faultSettingsReloadOnSigusr1();
    void signalFloodNeverStallsIt();
    void answerIsWholeThoughTheEmulatorIsStopped();
    void traceNobodyReadsNeverHoldsUpAnswers();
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

// A register keeps in its fiscal memory what it answered 00 for: killed at once after the
// answer, the emulator has it in its file.
void TestEmulatorE2e::fiscalChangeIsOnTheDiskBeforeItsAnswer()
{
    QFETCH(int, command);
    QTemporaryDir dir;
    const QString stateFile = dir.filePath("state.json");
    EmulatorProcess emulator(stateFile);
    const QString pty = emulator.start();
    QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));
    const QList<QByteArray> answers = Console(pty).run(requestsOf(FiscalCommand(command)));
    emulator.signal(SIGKILL);
    emulator.waitForExit();
    QCOMPARE(answers.size(), requestsOf(FiscalCommand(command)).size());
    QCOMPARE(answers.last().at(0), '\0');
    QVERIFY(kept(FiscalCommand(command), loadState(stateFile)));
}

// The kill comes at a random moment up to 1.2 s after the answer to a registration (while the
// lazy writer may be at work too). FIN_KILL_RUNS sets the number of runs (5).
void TestEmulatorE2e::killAtARandomMomentAfterTheAnswerLosesNothing()
{
    const int runs =
        qEnvironmentVariableIsSet("FIN_KILL_RUNS") ? qEnvironmentVariableIntValue("FIN_KILL_RUNS") : 5;
    int lost = 0;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        const QString stateFile = dir.filePath("state.json");
        EmulatorProcess emulator(stateFile);
        const QString pty = emulator.start();
        QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));
        // A wrong password first: a lazy change the writer thread is busy with meanwhile.
        Console console(pty);
        console.run({{RequestFrame(0x8F).text("99999", 5).finish(), 3}});
        const QList<QByteArray> answers = console.run(requestsOf(NewRegistration));
        QThread::usleep(QRandomGenerator::global()->bounded(1'200'000));
        emulator.signal(SIGKILL);
        emulator.waitForExit();
        QCOMPARE(answers.value(1).left(1), hex("00"));
        if (!kept(NewRegistration, loadState(stateFile)))
            ++lost;
    }
    if (runs != 5)
        qInfo("%d of %d runs lost the registration", lost, runs);
    QCOMPARE(lost, 0);
}

// A full disk, here a limit on the file's size: the old file stays whole, the command is refused
// with 0x8D and the emulator says why.
void TestEmulatorE2e::stateThatCannotBeWrittenRefusesTheCommand()
{
    QFETCH(int, command);
    QTemporaryDir dir;
    const QString stateFile = dir.filePath("state.json");
    {
        EmulatorProcess first(stateFile);
        QVERIFY2(!first.start().isEmpty(), qPrintable(first.error()));
        QCOMPARE(first.stop(), 0);
    }
    const QByteArray before = readFile(stateFile);
    EmulatorProcess emulator(stateFile);
    const QString pty = emulator.start();
    QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));
    emulator.limitFileSize(2048); // from now on: less than the state (5 KB), room for the messages

    // A lazily written change too (lock flag 0x0008): its write fails as well.
    Console console(pty);
    console.run({{RequestFrame(0x8F).text("99999", 5).finish(), 3}});
    const QList<QByteArray> answers = console.run(requestsOf(FiscalCommand(command)));
    QCOMPARE(emulator.stop(), 1); // what was not kept is not taken for success at the end either
    QCOMPARE(answers.last().at(0), char(rc::StorageFault1));
    QCOMPARE(readFile(stateFile), before);
    QVERIFY2(emulator.errors().contains("File too large") && emulator.errors().contains("refused"),
             qPrintable(emulator.errors()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"state.json"}); // no temporary left
}

void TestEmulatorE2e::signalsEndItInOrder_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP (the terminal closed)") << SIGHUP;
}

// The lazily written state goes to the disk, the link goes away, the exit code is 0.
void TestEmulatorE2e::signalsEndItInOrder()
{
    QFETCH(int, sig);
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyFR");
    const QString stateFile = dir.filePath("state.json");
    EmulatorProcess emulator(stateFile, {"--link", link});
    QVERIFY2(!emulator.start().isEmpty(), qPrintable(emulator.error()));
    // A wrong fiscal-inspector password sets lock flag 0x0008, a change written lazily.
    QCOMPARE(Console(link).run({{RequestFrame(0x8F).text("99999", 5).finish(), 3}}).value(0).left(1),
             hex("91"));
    emulator.signal(sig);
    QCOMPARE(emulator.waitForExit(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(loadState(stateFile).lockFlags, std::uint16_t(0x0008));
}

void TestEmulatorE2e::secondEmulatorOnTheSameFileRefusesToStart()
{
    QTemporaryDir dir;
    const QString stateFile = dir.filePath("state.json");
    EmulatorProcess first(stateFile);
    QVERIFY2(!first.start().isEmpty(), qPrintable(first.error()));
    EmulatorProcess second(stateFile);
    QVERIFY(second.start().isEmpty());
    QCOMPARE(second.waitForExit(), 2);
    QVERIFY2(second.errors().contains(
                 QStringLiteral("in use by another emulator (process %1)").arg(first.processId())),
             qPrintable(second.errors()));
    QCOMPARE(first.stop(), 0);
    // Once the first has ended, the file is free.
    EmulatorProcess third(stateFile);
    QVERIFY2(!third.start().isEmpty(), qPrintable(third.error()));
}

void TestEmulatorE2e::stateThatIsNotAFileIsRefused()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("state.json");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    EmulatorProcess emulator(fifo);
    QVERIFY(emulator.start().isEmpty());
    QCOMPARE(emulator.waitForExit(), 2);
    QVERIFY2(emulator.errors().contains("not a regular file"), qPrintable(emulator.errors()));
}

// A trainer changes a fault in the file while the emulator runs and sends SIGUSR1. The emulator's
// own writes in between keep what the trainer wrote.
void TestEmulatorE2e::faultSettingsReloadOnSigusr1()
{
    QTemporaryDir dir;
    const QString stateFile = dir.filePath("state.json");
    EmulatorProcess emulator(stateFile);
    const QString pty = emulator.start();
    QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));
    Console console(pty);
    QCOMPARE(console.shortStatus(), hex("00 00 00 00 00 00 00"));

    writeFile(stateFile, withKey(readFile(stateFile), "statusByte2", 10)); // no paper
    // The register writes its file before the signal (a clock set is written at once).
    QCOMPARE(console.run(requestsOf(ClockSet)).value(0), hex("00 00 00"));
    QVERIFY(kept(ClockSet, loadState(stateFile)));
    QCOMPARE(loadState(stateFile).statusByte2, std::uint8_t(10));
    QCOMPARE(console.shortStatus().mid(1, 2), hex("00 00")); // not before the signal

    emulator.signal(SIGUSR1);
    QTRY_VERIFY(emulator.errors().contains("fault settings reloaded"));
    QCOMPARE(console.shortStatus().mid(1, 2), hex("00 0A"));

    // A file that does not parse leaves the faults as they were, and says why.
    const QByteArray good = readFile(stateFile);
    writeFile(stateFile, withKey(good, "statusByte2", "paper"));
    emulator.signal(SIGUSR1);
    QTRY_VERIFY(emulator.errors().contains("kept as they were"));
    QVERIFY(emulator.errors().contains("statusByte2"));
    QCOMPARE(console.shortStatus().mid(1, 2), hex("00 0A"));
    QCOMPARE(emulator.stop(), 0);
}

// A flood of SIGUSR1 (a trainer's script gone wrong) never holds the register up: it answers
// while the flood lasts, and SIGTERM amid the flood ends it in order.
void TestEmulatorE2e::signalFloodNeverStallsIt()
{
    QTemporaryDir dir;
    EmulatorProcess emulator(dir.filePath("state.json"));
    const QString pty = emulator.start();
    QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));
    // Signals through a pidfd: once the emulator has ended, none can reach a process that took
    // its number.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(emulator.processId()), 0));
    QVERIFY(pidfd >= 0);
    constexpr int Signals = 200'000;
    std::atomic<int> sent{0};
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        for (int i = 0;
             i < Signals && !stop && ::syscall(SYS_pidfd_send_signal, pidfd, SIGUSR1, nullptr, 0) == 0; ++i)
            ++sent;
    });
    auto endFlood = qScopeGuard([&] {
        stop = true;
        flood.join();
        ::close(pidfd);
    });

    Console console(pty);
    int asked = 0, answered = 0;
    while (sent < Signals / 2 && asked < 5000 && asked == answered) {
        ++asked;
        answered += console.shortStatus() == hex("00 00 00 00 00 00 00");
    }
    QCOMPARE(answered, asked);
    QVERIFY2(asked > 0 && sent > 0, "the flood did not overlap the requests");
    QVERIFY(::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) == 0);
    QCOMPARE(emulator.waitForExit(5000), 0);
    QVERIFY(emulator.errors().contains("fault settings reloaded"));
}

// However long the emulator is held up (stopped here for 30 ms somewhere inside the line time of
// a 255-byte answer), the console never sees a gap inside the answer.
void TestEmulatorE2e::answerIsWholeThoughTheEmulatorIsStopped()
{
    EmulatorProcess emulator;
    const QString pty = emulator.start();
    QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));
    const pid_t pid = pid_t(emulator.processId());
    DeviceLink console(std::make_unique<TtySerialPort>());
    console.setPortNameSource([&] { return pty; });
    QCOMPARE(console.OpenPort(), 0);
    int split = 0;
    for (int i = 0; i < 60; ++i) {
        const int stopAfterUs = QRandomGenerator::global()->bounded(22'000);
        std::thread stopper([&] {
            QThread::usleep(stopAfterUs);
            ::kill(pid, SIGSTOP);
            QThread::usleep(30'000);
            ::kill(pid, SIGCONT);
        });
        const Answer a =
            console.Exchange(RequestFrame(0x97).byte(254).wordLE(0).finish(), cmd::ReadMemory.read);
        stopper.join();
        if (a.count() != 255)
            ++split;
        QThread::usleep(40'000); // what a cut answer left behind has arrived
    }
    console.ClosePort();
    QCOMPARE(split, 0);
}

// Standard output is a pipe nobody reads after the first line: the trace fills it, and the
// register answers all the same.
void TestEmulatorE2e::traceNobodyReadsNeverHoldsUpAnswers()
{
    int pipeFds[2];
    QVERIFY(::pipe(pipeFds) == 0);
    EmulatorProcess emulator({}, {"--trace"});
    emulator.setStandardOutputFd(pipeFds[1]);
    emulator.start();
    ::close(pipeFds[1]);
    char first[128] = {};
    QVERIFY(::read(pipeFds[0], first, sizeof first - 1) > 0);
    const QString pty = QString::fromLocal8Bit(first).section('\n', 0, 0);
    QVERIFY2(pty.startsWith("/dev/"), first);
    DeviceLink console(std::make_unique<TtySerialPort>());
    console.setPortNameSource([&] { return pty; });
    QCOMPARE(console.OpenPort(), 0);
    // About 1.6 KB of trace an exchange: the pipe's 64 KB are full after 40.
    int answered = 0;
    for (int i = 0; i < 120; ++i)
        answered +=
            console.Exchange(RequestFrame(0x97).byte(254).wordLE(0).finish(), cmd::ReadMemory.read).count() ==
            255;
    console.ClosePort();
    QCOMPARE(answered, 120);
    QCOMPARE(emulator.stop(5000), 0);
    ::close(pipeFds[0]);
}

QTEST_MAIN(TestEmulatorE2e)
#include "test_emulator_e2e.moc"
