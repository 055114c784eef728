// The console's operations over the real serial backend against the emulator program misbehaving on its
// pty, in real time: the emulator's fault settings, and the emulator killed in the middle of an
// operation (the pty goes away under the console, as a USB adapter pulled out).
#include "link/tty_serial_port.h"
#include "support/emulator_process.h"
#include "support/recording_dialogs.h"
#include "main_window.h"
#include "toolkit/app_context.h"
#include "toolkit/handlers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <thread>

namespace
{
const QString InspectorPassword = QStringLiteral("12345");

// The main window on the real serial port, with recorded message boxes.
struct RealConsole {
    explicit RealConsole(QString name) : link(std::make_unique<TtySerialPort>()), portName(std::move(name))
    {
        link.setPortNameSource([this] { return portName; });
        form2.control<QLineEdit>("Edit12")->setText(InspectorPassword);
        form2.control<QRadioButton>("RadioButton2")->setChecked(true);
        form2.control<QLineEdit>("Edit10")->setText("1");
        form2.control<QLineEdit>("Edit11")->setText("36");
        form2.SelectPageFromProgram(form2.control<QWidget>("TabSheet9"));
    }

    QStringList shown() const
    {
        QStringList out = dialogs.texts();
        if (!form2.control<QLabel>("Panel5")->isHidden())
            out << form2.control<QLabel>("Panel5")->text();
        return out;
    }

    // Runs one operation by name as its button would, and returns how long it took.
    qint64 run(const QString &operation)
    {
        QElapsedTimer t;
        t.start();
        RunHandler(dialogs, [&] {
            if (operation == "readDateTime")
                form2.clockPage.readClock();
            else if (operation == "stopPrinting")
                form2.eklzPage.onStopPrinting();
            else if (operation == "fiscalReport")
                form2.fiscalPage.onPrintReport();
            else if (operation == "diagnostics")
                form2.statePage.onReadDayTotals();
            else
                QFAIL(qPrintable("no such operation: " + operation));
        });
        return t.elapsed();
    }

    DeviceLink link;
    RecordingDialogs dialogs;
    AppContext context{link, dialogs, [] {}};
    MainWindow form2{context};
    QString portName;
};

// The port is free again: the console closed it (the open is exclusive).
bool PortFree(const QString &path)
{
    TtySerialPort probe;
    if (probe.open(path) != OpenFailure::None)
        return false;
    probe.close();
    return true;
}

bool WriteState(const QString &path, const QByteArray &json)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(json) == json.size();
}
} // namespace

class TestFaultsE2e : public QObject
{
    Q_OBJECT
  private slots:
    void emulatorFaults_data();
    void emulatorFaults();
    void emulatorKilledMidOperation_data();
    void emulatorKilledMidOperation();
};

void TestFaultsE2e::emulatorFaults_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("says"); // the whole message as a pattern; empty: nothing at all
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    QTest::addColumn<QString>("then"); // an operation that must work on the same line afterwards

    // The one case that waits out the 7 s read time-out in real time.
    QTest::newRow("silent/stopPrinting")
        << QByteArray(R"({"silent": ["0x1B"]})") << "stopPrinting"
        << QRegularExpression::escape(texts::NoAnswer) << 7000 << 7000 + 300 + 1500 << "readDateTime";
    QTest::newRow("busy/fiscalReport") << QByteArray(R"({"busyNext": 1})") << "fiscalReport"
                                       << QRegularExpression::escape(texts::InspectorPasswordError + "163")
                                       << 300 << 300 + 1500 << "fiscalReport";
    QTest::newRow("cut/readDateTime")
        << QByteArray(R"({"cut": {"0x64": 5}})") << "readDateTime"
        << QRegularExpression::escape(texts::ShortAnswer) << 100 << 100 + 1500 << "stopPrinting";
    QTest::newRow("garbage/stopPrinting")
        << QByteArray(R"({"garbage": ["0x1B"]})") << "stopPrinting"
        << QStringLiteral("(?:Ошибка прекращения печати \\d+)?") << 300 << 300 + 1500 << "readDateTime";
    // The rest of the answer comes 60 ms later, during the pause: the next operation's purge
    // drops it, so it is never read as the next answer.
    QTest::newRow("pause/readDateTime")
        << QByteArray(R"({"pause": {"0x64": {"afterBytes": 3, "ms": 60}}})") << "readDateTime"
        << QRegularExpression::escape(texts::ShortAnswer) << 100 << 100 + 1500 << "stopPrinting";
}

void TestFaultsE2e::emulatorFaults()
{
    QFETCH(QByteArray, faults);
    QFETCH(QString, operation);
    QFETCH(QString, says);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    QFETCH(QString, then);

    QTemporaryDir dir;
    const QString link = dir.filePath("ttyFR");
    const QString stateFile = dir.filePath("state.json");
    QVERIFY(WriteState(stateFile, R"({"faults": )" + faults + "}"));
    EmulatorProcess emulator(stateFile, {"--link", link});
    QVERIFY2(!emulator.start().isEmpty(), qPrintable(emulator.error()));

    RealConsole console(link);
    const qint64 ms = console.run(operation);
    const QStringList shown = console.shown();
    QVERIFY2(ms >= minMs && ms <= maxMs, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QCOMPARE(console.link.portHandle(), 0);
    QVERIFY(PortFree(link));
    if (says.isEmpty()) {
        QCOMPARE(shown, QStringList());
    } else {
        QVERIFY2(shown.size() <= 1, qPrintable(shown.join(" | ")));
        const QString message = shown.value(0);
        QVERIFY2(QRegularExpression("^(?:" + says + ")$").match(message).hasMatch(), qPrintable(message));
    }
    // A broken clock answer leaves no clock on the page (the fields once kept what they showed,
    // which looked like the register's clock).
    if (operation == "readDateTime")
        QCOMPARE((QStringList{console.form2.control<QLineEdit>("Edit20")->text(),
                              console.form2.control<QLineEdit>("Edit25")->text()}),
                 (QStringList{QString(), QString()}));

    // The line serves the next operation as if nothing had happened; after an answer cut short
    // (its rest may still come) a stop is not credited until a read the console can check (it
    // used to be taken as done).
    const bool unsure = console.link.lineUnsure();
    QCOMPARE(unsure, says == QRegularExpression::escape(texts::ShortAnswer) ||
                         says == QRegularExpression::escape(texts::NoAnswer));
    console.dialogs.clear();
    console.run(then);
    if (unsure && then == "stopPrinting")
        QVERIFY2(console.shown().value(0).startsWith(texts::Unconfirmed),
                 qPrintable(console.shown().join(" | ")));
    else
        QCOMPARE(console.shown(), QStringList());
    if (then == "readDateTime")
        QCOMPARE(console.form2.control<QLineEdit>("Edit20")->text(),
                 QString::number(QDate::currentDate().day()));
    QCOMPARE(console.link.portHandle(), 0);
    QCOMPARE(emulator.stop(), 0);
}

void TestFaultsE2e::emulatorKilledMidOperation_data()
{
    QTest::addColumn<QByteArray>("faults");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("killAfterMs");

    // The console waits for the password's answer, which never comes, when the line goes.
    QTest::newRow("waiting for an answer") << QByteArray(R"({"silent": ["0x8F"]})") << "fiscalReport" << 300;
    // The day-total walk, one record every ~25 ms, loses the line half-way.
    QTest::newRow("between answers") << QByteArray("{}") << "diagnostics" << 250;
}

void TestFaultsE2e::emulatorKilledMidOperation()
{
    QFETCH(QByteArray, faults);
    QFETCH(QString, operation);
    QFETCH(int, killAfterMs);

    QTemporaryDir dir;
    const QString link = dir.filePath("ttyFR");
    const QString stateFile = dir.filePath("state.json");
    QVERIFY(WriteState(stateFile, R"({"faults": )" + faults + "}"));
    RealConsole console(link);
    {
        EmulatorProcess emulator(stateFile, {"--link", link});
        QVERIFY2(!emulator.start().isEmpty(), qPrintable(emulator.error()));
        const qint64 pid = emulator.processId();
        QVERIFY(pid > 0);
        std::thread plug([pid, killAfterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
            ::kill(pid_t(pid), SIGKILL);
        });
        const qint64 ms = console.run(operation);
        plug.join();

        // Ends as soon as the line is gone, says so once, and leaves the port closed.
        QVERIFY2(ms >= killAfterMs && ms < killAfterMs + 1500, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QCOMPARE(console.shown(), QStringList{texts::NoAnswer});
        QCOMPARE(console.link.portHandle(), 0);
        if (operation == "diagnostics")
            QVERIFY(
                console.form2.control<QLineEdit>("Edit39")->text().isEmpty()); // no count from half a walk
    }

    // The register is back (a new pty behind the same link): the next operations work.
    QVERIFY(WriteState(stateFile, "{}"));
    EmulatorProcess restarted(stateFile, {"--link", link});
    QVERIFY2(!restarted.start().isEmpty(), qPrintable(restarted.error()));
    console.dialogs.clear();
    console.run("readDateTime");
    QCOMPARE(console.dialogs.texts(), QStringList());
    QCOMPARE(console.form2.control<QLineEdit>("Edit20")->text(), QString::number(QDate::currentDate().day()));
    console.run(operation);
    QCOMPARE(console.shown(), QStringList());
    if (operation == "diagnostics")
        QCOMPARE(console.form2.control<QLineEdit>("Edit39")->text(), QStringLiteral("36"));
    QCOMPARE(console.link.portHandle(), 0);
    QVERIFY(PortFree(link));
    QCOMPARE(restarted.stop(), 0);
}

QTEST_MAIN(TestFaultsE2e)
#include "test_faults_e2e.moc"
