// The console as a screen reader sees it while the day-total walk runs: an X server, a session
// bus and the accessibility bus of their own, the emulator with a thousand day totals and the
// console program; then tests/support/screen_reader.py, which uses the window through the AT-SPI
// registry only, as a screen reader does, and prints what it read.
#include "support/emulator_process.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
constexpr int DayTotals = 1000;
const QString Python = QStringLiteral("/usr/bin/python3"); // Debian's, which has pyatspi

// A thousand day totals, one a day up to yesterday; the rest is the demo register.
QByteArray stateWithDayTotals(int count)
{
    const QDate first = QDate::currentDate().addDays(-count);
    QJsonArray totals;
    for (int n = 0; n < count; ++n)
        totals.append(
            QJsonObject{{"date", first.addDays(n).toString(Qt::ISODate)}, {"sum", 1500000 + n * 10}});
    return QJsonDocument(QJsonObject{{"dayTotals", totals}}).toJson(QJsonDocument::Compact);
}

// The first line a started program prints on stdout, or empty.
QString firstLine(QProcess &process, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    process.waitForStarted(timeoutMs);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForReadyRead(100);
    return process.canReadLine() ? QString::fromUtf8(process.readLine()).trimmed() : QString();
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Xvfb and a session bus whose accessibility bus tells applications that a screen reader runs
// (as a screen reader sets it when it starts): the desktop a blind user's session has.
class ReaderSession
{
  public:
    // Empty when it runs, else why not.
    QString start()
    {
        for (const char *program : {"Xvfb", "dbus-daemon", "dbus-send"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QLatin1String(program));
        if (!QFileInfo::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
            return QStringLiteral("the AT-SPI bus launcher is not installed (Debian package at-spi2-core)");
        if (QProcess::execute(Python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
            return QStringLiteral("pyatspi is not installed (Debian package python3-pyatspi)");
        if (!home_.isValid())
            return QStringLiteral("no temporary folder");

        x_.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
        const QString display = firstLine(x_, 10000);
        if (display.isEmpty())
            return QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(x_.readAllStandardError());
        env_ = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
                                 "QT_ACCESSIBILITY", "NO_AT_BRIDGE"})
            env_.remove(QString::fromLatin1(name));
        env_.insert(QStringLiteral("DISPLAY"), u':' + display);
        // The accessibility bus's socket goes to the runtime folder: this session's own.
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));

        bus_.setProcessEnvironment(env_);
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address=1")});
        const QString address = firstLine(bus_, 10000);
        if (address.isEmpty())
            return QStringLiteral("the session bus did not start: ") +
                   QString::fromUtf8(bus_.readAllStandardError());
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);

        // Starts the accessibility bus and says a screen reader is on: what a program reads to
        // decide whether it exposes its windows.
        QProcess send;
        send.setProcessEnvironment(env_);
        send.setProcessChannelMode(QProcess::MergedChannels);
        send.start(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                    QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                    QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                    QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:ScreenReaderEnabled"),
                    QStringLiteral("variant:boolean:true")});
        if (!send.waitForFinished(20000) || send.exitCode() != 0)
            return QStringLiteral("the accessibility bus did not start: ") +
                   QString::fromUtf8(send.readAll());
        return {};
    }

    ~ReaderSession()
    {
        stop(bus_); // the accessibility bus and its registry end with it
        stop(x_);
    }

    QProcessEnvironment environment() const { return env_; }

  private:
    QTemporaryDir home_;
    QProcess x_;
    QProcess bus_;
    QProcessEnvironment env_;
};
} // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void walkIsReadAndStoppedThroughTheTree();

  private:
    ReaderSession session_;
};

void TestScreenReader::initTestCase()
{
    const QString why = session_.start();
    if (!why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no accessibility bus, test skipped: ") + why));
}

void TestScreenReader::walkIsReadAndStoppedThroughTheTree()
{
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("state.json"));
    QFile state(stateFile);
    QVERIFY(state.open(QIODevice::WriteOnly) && state.write(stateWithDayTotals(DayTotals)) > 0);
    state.close();
    EmulatorProcess emulator(stateFile);
    const QString pty = emulator.start();
    QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));

    QProcessEnvironment env = session_.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess console;
    console.setProcessEnvironment(env);
    console.start(QStringLiteral(FIN_BIN_DIR "/fininspector"), {QStringLiteral("--port"), pty});
    QVERIFY2(console.waitForStarted(5000), qPrintable(console.errorString()));
    const auto consoleGone = qScopeGuard([&] { stop(console); });

    QProcess reader;
    reader.setProcessEnvironment(session_.environment());
    reader.start(Python,
                 {QStringLiteral(FIN_SOURCE_DIR "/tests/support/screen_reader.py"), QStringLiteral("8153")});
    QVERIFY(reader.waitForStarted(5000));
    const bool finished = reader.waitForFinished(280000);
    const QString out = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    const QByteArray consoleErrors = console.readAllStandardError();
    const QString said = out + u'\n' + QString::fromUtf8(reader.readAllStandardError()) +
                         QStringLiteral("\nconsole's stderr:\n") + QString::fromUtf8(consoleErrors);
    QVERIFY2(finished && reader.exitCode() == 0, qPrintable(said));
    const QJsonObject seen = QJsonDocument::fromJson(out.section(u'\n', -1).toUtf8()).object();
    QVERIFY2(!seen.isEmpty(), qPrintable(said));
    qInfo().noquote() << "what the reader saw:" << out.section(u'\n', -1);
    qInfo().noquote() << QStringLiteral(
                             "one look at the main window (%1 objects): %2 s during the walk, %3 s "
                             "before it; one read of the count during the walk: %4 ms")
                             .arg(seen[u"lookObjects"].toInt())
                             .arg(seen[u"lookSeconds"].toDouble())
                             .arg(seen[u"idleLookSeconds"].toDouble())
                             .arg(seen[u"oneReadMs"].toDouble());

    QCOMPARE(seen[u"factoryNumber"].toString(), QStringLiteral("0012004567"));
    // The count, read while the walk runs, grows; «Запросить» pressed meanwhile does not start
    // the walk over.
    const QJsonArray counts = seen[u"counts"].toArray();
    QCOMPARE(counts.size(), 3);
    QVERIFY2(counts[0].toInt() < counts[1].toInt() && counts[1].toInt() <= counts[2].toInt(),
             qPrintable(QJsonDocument(counts).toJson(QJsonDocument::Compact)));
    // «Прервать» stopped it short of the total, and the count edit says what was read as a least
    // count (it used to keep what it showed before the walk).
    QVERIFY(counts[2].toInt() < DayTotals - 1);
    QCOMPARE(seen[u"panelAfterStop"].toString(), QStringLiteral("Диагностика прервана пользователем"));
    QVERIFY(!seen[u"stopShownAfterStop"].toBool());
    const QRegularExpressionMatch least =
        QRegularExpression(QStringLiteral("^не менее (\\d+) \\(чтение прервано\\)$"))
            .match(seen[u"dayTotalsAfterStop"].toString());
    QVERIFY2(least.hasMatch(), qPrintable(seen[u"dayTotalsAfterStop"].toString()));
    QVERIFY(least.captured(1).toInt() >= counts[2].toInt() && least.captured(1).toInt() < DayTotals);
    // The walk left alone reads them all.
    QCOMPARE(seen[u"dayTotalsAfterWalk"].toString(), QString::number(DayTotals));

    // The login window is a dialog; the state page says the lock and the clock's difference with
    // the time of the read; no name or description carries markup.
    QCOMPARE(seen[u"loginRole"].toString(), QStringLiteral("dialog"));
    QCOMPARE(seen[u"lock"].toString(), QStringLiteral("ФР не заблокирован"));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^(ФР (впереди|отстаёт от) ПК на .+|Часы ФР идут с часами ПК.*) "
                                          "\\(прочитано \\d\\d:\\d\\d:\\d\\d\\)$"))
            .match(seen[u"drift"].toString())
            .hasMatch(),
        qPrintable(seen[u"drift"].toString()));
    QVERIFY2(seen[u"markup"].toArray().isEmpty(),
             qPrintable(QJsonDocument(seen[u"markup"].toArray()).toJson(QJsonDocument::Compact)));

    // Tab goes round the state page and comes back: the read-only values are stops, and so is
    // the closings table, once.
    QStringList stops;
    for (const QJsonValue &stop : seen[u"tabStops"].toArray())
        stops << stop.toString();
    QVERIFY2(stops.size() > 2 && stops.size() < 60 && stops.first() == stops.last(),
             qPrintable(stops.join(u'|')));
    QCOMPARE(stops.mid(1).count(QStringLiteral("table:Гашения в фискальной памяти")), 1);
    for (const char *value :
         {"text:Заводской номер ККМ", "text:ИНН предприятия", "text:Количество итогов дня в ФП"})
        QVERIFY2(stops.contains(QString::fromUtf8(value)), qPrintable(stops.join(u'|')));
    // From inside the table, Ctrl+Tab goes round all six pages and Ctrl+Shift+Tab one back; the
    // focus stays in the tabs.
    QVERIFY(seen[u"tableFocused"].toBool());
    QStringList pages;
    for (const QJsonValue &page : seen[u"pages"].toArray())
        pages << page.toString();
    QCOMPARE(pages.size(), 8);
    QCOMPARE(QSet<QString>(pages.begin(), pages.begin() + 6).size(), 6);
    QCOMPARE(pages[6], pages[0]);
    QCOMPARE(pages[7], pages[5]);
    QVERIFY2(seen[u"focusAfterPages"].toString().startsWith(u"page tab"),
             qPrintable(seen[u"focusAfterPages"].toString()));
    // Nothing the reader asked for made the console complain.
    QVERIFY2(!consoleErrors.contains("QAccessible"), consoleErrors.constData());
}

QTEST_GUILESS_MAIN(TestScreenReader)
#include "test_screen_reader.moc"
