// fininspector-bench: the console's speed against the register emulator on a pty.
//
// The application is built as the program builds it (the real serial port, the real windows, the
// wait-cursor and repaint hook), offscreen, with message boxes that record instead of waiting.
// Every operation runs several times; the median wall time is set beside the protocol's own
// time (the floor), computed from the frames that actually went out and came in.
#include "app/application.h"
#include "bench/counting_port.h"
#include "bench/emulator_latency.h"
#include "bench/journal_scale.h"
#include "bench/states.h"
#include "emulator_process.h"
#include "link/tty_serial_port.h"
#include "recording_dialogs.h"
#include "show_watch.h"
#include "toolkit/busy_indicator.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace
{

// ParseOptions lets only values of 1 or more replace these defaults, so every loop counted by them
// runs at least once.
struct Options {
    int reps = 7;
    int walkReps = 3;
    int latencyRequests = 200;
    int starts = 5;
};

// The application as RunApplication builds it, with the counting port around the real serial port.
struct Console {
    // Members are built in the order they are declared, whatever the list here says. port must
    // come first, so that it still knows the CountingPort once link owns it, and link and dialogs
    // must stand before context and windows are made from them. Moving a field can break this.
    Console()
        : port(new CountingPort(std::make_unique<TtySerialPort>())), link(std::unique_ptr<SerialPort>(port)),
          busy(link), context{link, dialogs, [] {}}, windows(context)
    {
    }
    CountingPort *port; // owned by link
    DeviceLink link;
    RecordingDialogs dialogs; // never blocks: confirmations are answered OK; a sound run shows none
    BusyIndicator busy;
    AppContext context;
    AppWindows windows;
};

// The emulator program on a stable link path, restarted from a fresh state file on demand.
class Emulator
{
  public:
    explicit Emulator(const QString &dir) : dir_(dir) {}
    QString link() const { return dir_ + QStringLiteral("/ttyFR"); }
    QString error;

    // On false, `error` holds the reason and no usable register stands behind the link, so the
    // caller must not go on measuring.
    bool start(const QByteArray &state)
    {
        // The old process object goes before its state file is overwritten and before a new one is
        // given the same link path.
        process_.reset();
        const QString stateFile = dir_ + QStringLiteral("/state.json");
        QFile f(stateFile);
        // A short write counts as a failure as well, since the emulator would otherwise be handed
        // a truncated state.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(state) != state.size()) {
            error = QStringLiteral("cannot write %1").arg(stateFile);
            return false;
        }
        // QFile buffers what is written, so the file has to be closed before another process reads
        // it.
        f.close();
        process_ =
            std::make_unique<EmulatorProcess>(stateFile, QStringList{QStringLiteral("--link"), link()});
        if (process_->start().isEmpty()) {
            error = process_->error();
            return false;
        }
        return true;
    }

  private:
    QString dir_;
    std::unique_ptr<EmulatorProcess> process_;
};

// One run. The counts are the difference between two readings of the port's running totals, so
// they cover the same span as the wall time.
struct Sample {
    double wallMs = 0;
    CountingPort::Counts counts;
};

// One line of the report. Samples stay in the order they were run; problems may repeat from run to
// run, and main drops the duplicates when it prints them. A single problem makes the whole
// benchmark fail.
struct Row {
    QString name;
    std::vector<Sample> samples;
    QStringList problems;
};

// Sorts its own copy, so the caller's order survives; main relies on that when it prints the first
// start apart. An even count gives the mean of the middle two: 4, 1, 2, 3 gives 2.5. An empty list
// gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nearest rank without interpolation: the result is a value that was measured. For 200 samples and
// p = 95 the index is 0.95 * 199 + 0.5 = 189.55, cut to 189, the 190th smallest. The min keeps the
// index inside the list.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[i];
}

// Lets pending window events (paints of the last run) finish outside the next measurement.
void Settle(int ms = 30)
{
    QElapsedTimer t;
    t.start();
    // Runs for the full time even when no event is waiting, because a later one, such as a timer's
    // repaint, may still come. The 1 ms sleep keeps the wait from loading a core.
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QStringList parts = QString::fromLatin1(f.readAll()).split(' ');
    // The first three fields are the averages over 1, 5 and 15 minutes; the rest of the line is
    // dropped.
    return parts.mid(0, 3).join(' ');
}

// A field of /proc/PID/status in kB ("VmHWM", "VmRSS"); -1 when it cannot be read.
qint64 StatusKb(const QString &pid, const char *field)
{
    // `pid` goes into the path as text, so "self" works too and gives this process's own figures.
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(f.readAll());
    // MultilineOption lets ^ match at the start of each line, not only of the whole text. A line
    // "VmRSS:   20480 kB" gives 20480.
    const QRegularExpression re(QStringLiteral("^%1:\\s+(\\d+) kB").arg(QLatin1String(field)),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Works the real windows through their named controls and adds a Sample for each run to the
// caller's rows. It keeps references only, so the options, the console and the emulator must
// outlive it. All methods share one console and one register: the fields, the open page and the
// register's state left by one are what the next one finds.
class Bench
{
  public:
    Bench(const Options &options, Console &console, Emulator &emulator)
        : opt_(options), c_(console), emu_(emulator)
    {
    }

    // One run of `fn`: its wall time and what went over the line; a message shown, a silent
    // read or a failed check is noted against the row.
    Sample Measure(Row &row, const std::function<void()> &fn, const std::function<QString()> &check = {})
    {
        // Everything up to t.start() is preparation: the paints of the last run are let out, its
        // messages are forgotten so that they are not held against this run, and the port's totals
        // are noted.
        Settle();
        c_.dialogs.clear();
        const CountingPort::Counts before = c_.port->counts();
        QElapsedTimer t;
        t.start();
        // The time ends when `fn` returns, so only work done inside the call is measured; anything
        // it leaves to the event loop falls into the next Settle.
        fn();
        // Braces are evaluated left to right, so the clock is read before the counters. `check`
        // runs only after this, and its look at the controls costs the sample nothing.
        Sample s{double(t.nsecsElapsed()) / 1e6, c_.port->counts() - before};
        Note(row, s, check ? check() : QString());
        row.samples.push_back(s);
        return s;
    }

    // A run with problems still keeps its sample, so the tables stay complete; the problems decide
    // the exit status in main.
    void Note(Row &row, const Sample &s, const QString &failed)
    {
        for (const QString &text : c_.dialogs.texts())
            row.problems << QStringLiteral("message «%1»").arg(text);
        if (s.counts.silentReads)
            row.problems << QStringLiteral("%1 reads got no answer").arg(s.counts.silentReads);
        if (!failed.isEmpty())
            row.problems << failed;
    }

    // The login up to the hand-over (the main window's Show event), and the main window's reads
    // on show after it, split at that event.
    void Login(Row &login, Row &showReads)
    {
        LoginWindow &f1 = c_.windows.loginWindow;
        MainWindow &f2 = c_.windows.mainWindow;
        f1.control<QComboBox>("ComboBox1")->setCurrentText(emu_.link());
        f1.control<QLineEdit>("Edit2")->setText(QStringLiteral("8153"));

        std::function<void()> onShow;
        // The filter stays installed over all runs but acts only while onShow is set, that is
        // during the click. A Show event at another time is ignored.
        ShowWatch watcher([&] {
            if (onShow)
                onShow();
        });
        f2.installEventFilter(&watcher);

        for (int i = 0; i < opt_.reps; ++i) {
            // The main window has to be hidden first, or the next login would cause no Show event
            // and the hand-over would go unseen.
            f2.hide();
            // Emptied so that DeviceStateCheck cannot pass on the values the previous run left
            // there.
            f2.control<QLineEdit>("Edit28")->clear();
            f2.control<QLineEdit>("Edit29")->clear();
            f1.show();
            // The login window has just been shown again; its painting should be over before the
            // clock starts.
            Settle(60);
            c_.dialogs.clear();
            const CountingPort::Counts before = c_.port->counts();
            CountingPort::Counts atHandOver;
            qint64 handOverNs = -1;
            QElapsedTimer t;
            t.start();
            onShow = [&] {
                handOverNs = t.nsecsElapsed();
                atHandOver = c_.port->counts();
            };
            // This counts on click() returning only once the handler is through: the hand-over and
            // the reads after it then both lie between t.start() and endNs.
            f1.control<QPushButton>("Button2")->click();
            const qint64 endNs = t.nsecsElapsed();
            // onShow refers to variables of this turn of the loop, so it must not outlive them.
            onShow = nullptr;
            // Without a Show event the click cannot be split. All of it goes to the login row with
            // a problem, and showReads gets no sample, so the two rows may end with different run
            // counts.
            if (handOverNs < 0) {
                Sample s{double(endNs) / 1e6, c_.port->counts() - before};
                Note(login, s, QStringLiteral("no hand-over to the main window"));
                login.samples.push_back(s);
                continue;
            }
            // With a hand-over at 400 ms and the click ending at 1,000 ms, login gets 400 ms and
            // the show reads 600 ms; the port's counts are split at the same point.
            const Sample first{double(handOverNs) / 1e6, atHandOver - before};
            const Sample second{double(endNs - handOverNs) / 1e6, c_.port->counts() - atHandOver};
            // Both notes look at the same recorded messages, so a message from either half of the
            // click is put against both rows.
            Note(login, first, {});
            Note(showReads, second, DeviceStateCheck());
            login.samples.push_back(first);
            showReads.samples.push_back(second);
        }
        f2.removeEventFilter(&watcher);
    }

    // Compares the two fields with the numbers the benchmark's own register state was made with.
    // An empty result means they agree, which is what Measure expects of a check.
    QString DeviceStateCheck() const
    {
        const MainWindow &s = c_.windows.mainWindow;
        if (s.control<QLineEdit>("Edit28")->text() != QString::number(benchstate::Registrations) ||
            s.control<QLineEdit>("Edit29")->text() != QString::number(benchstate::Activations))
            return QStringLiteral("device state shows %1 registrations, %2 activations")
                .arg(s.control<QLineEdit>("Edit28")->text(), s.control<QLineEdit>("Edit29")->text());
        return {};
    }

    void DeviceState(Row &row)
    {
        for (int i = 0; i < opt_.reps; ++i) {
            c_.windows.mainWindow.control<QLineEdit>("Edit28")->clear();
            c_.windows.mainWindow.control<QLineEdit>("Edit29")->clear();
            Measure(
                row, [&] { c_.windows.mainWindow.ReadDeviceState(); }, [&] { return DeviceStateCheck(); });
        }
    }

    // Needs a register that holds exactly `dayTotals` day totals; main restarts the emulator with
    // such a state just before. A walk is long, so it is repeated walkReps times instead of reps.
    void DayTotalWalk(Row &row, int dayTotals)
    {
        MainWindow &f2 = c_.windows.mainWindow;
        f2.SelectPageFromProgram(f2.control<QWidget>("TabSheet9"));
        for (int i = 0; i < opt_.walkReps; ++i) {
            f2.control<QLineEdit>("Edit39")->clear();
            Measure(
                row, [&] { f2.control<QPushButton>("BitBtn11")->click(); },
                [&] {
                    if (f2.control<QLineEdit>("Edit39")->text() == QString::number(dayTotals))
                        return QString();
                    // isHidden() tells the label's own flag and does not depend on whether its
                    // page or window is visible. A shown label means the walk gave a reason for
                    // ending; otherwise only the count is wrong, and the message below says so.
                    if (!f2.control<QLabel>("Panel5")
                             ->isHidden()) // the walk stopped on an answer it could not use
                        return QStringLiteral("the walk ended with «%1»; last answers %2 | %3")
                            .arg(f2.control<QLabel>("Panel5")->text(),
                                 QString::fromLatin1(c_.port->answerBefore().toHex(' ')),
                                 QString::fromLatin1(c_.port->lastAnswer().toHex(' ')));
                    return QStringLiteral("the walk counted «%1» of %2: it stops at the first record that is "
                                          "not whole, and a pause of over 20 ms inside an answer ends the "
                                          "read there (look at the load)")
                        .arg(f2.control<QLineEdit>("Edit39")->text())
                        .arg(dayTotals);
                });
        }
    }

    // Fiscal report, stop, EKLZ report, stop: each report is stopped before the next command.
    void Reports(Row &fiscal, Row &eklz, Row &stop)
    {
        MainWindow &f2 = c_.windows.mainWindow;
        f2.control<QLineEdit>("Edit12")->setText(QStringLiteral("12345"));
        f2.control<QRadioButton>("RadioButton2")->setChecked(true); // by day-closing numbers
        f2.control<QLineEdit>("Edit10")->setText(QStringLiteral("1"));
        f2.control<QLineEdit>("Edit11")->setText(QStringLiteral("10"));
        f2.control<QRadioButton>("RadioButton8")->setChecked(true); // the activation totals: no parameters
        // Stop is measured after both reports, so its row gets two samples a turn: 14 at the
        // default of 7 runs, where the report rows have 7.
        for (int i = 0; i < opt_.reps; ++i) {
            // The page change stays outside Measure, which also lets its paints finish before the
            // clock starts.
            Select(f2.control<QWidget>("TabSheet2"));
            Measure(
                fiscal, [&] { f2.control<QPushButton>("BitBtn5")->click(); },
                [&] { return Enabled(f2.control<QPushButton>("BitBtn5")); });
            Select(f2.control<QWidget>("TabSheet3"));
            Measure(
                stop, [&] { f2.control<QPushButton>("BitBtn1")->click(); },
                [&] { return Enabled(f2.control<QPushButton>("BitBtn1")); });
            Measure(
                eklz, [&] { f2.control<QPushButton>("BitBtn7")->click(); },
                [&] { return Enabled(f2.control<QPushButton>("BitBtn7")); });
            Measure(stop, [&] { f2.control<QPushButton>("BitBtn1")->click(); });
        }
    }

    // Each closing on a fresh register: the archive closes once.
    bool ArchiveClosing(Row &row, const QByteArray &state)
    {
        MainWindow &f2 = c_.windows.mainWindow;
        f2.control<QLineEdit>("Edit23")->setText(QStringLiteral("0000"));
        for (int i = 0; i < opt_.reps; ++i) {
            // The restart is not part of the measured time. The link path stays the same, so the
            // port chosen at login still fits. On failure the samples so far are kept and main
            // prints the emulator's error.
            if (!emu_.start(state))
                return false;
            Select(f2.control<QWidget>("TabSheet3"));
            Measure(
                row, [&] { f2.control<QPushButton>("BitBtn10")->click(); },
                [&] { return Enabled(f2.control<QPushButton>("BitBtn10")); });
        }
        return true;
    }

    void WinterTime(Row &row)
    {
        MainWindow &f2 = c_.windows.mainWindow;
        f2.control<QLineEdit>("Edit26")->setText(QStringLiteral("0000"));
        Select(f2.control<QWidget>("TabSheet4"));
        // Unlike the archive closing, this does not restart the register: each run after the first
        // sends the command to a register that has already had it.
        for (int i = 0; i < opt_.reps; ++i)
            Measure(
                row, [&] { f2.control<QPushButton>("BitBtn6")->click(); },
                [&] { return Enabled(f2.control<QPushButton>("BitBtn6")); });
    }

    // The clock set one minute ahead of the register's own each time (it refuses going back).
    void SetClock(Row &row)
    {
        MainWindow &f2 = c_.windows.mainWindow;
        Select(f2.control<QWidget>("TabSheet4"));
        for (int i = 0; i < opt_.reps; ++i) {
            // Read anew for every run, outside the measured time, because the run before has moved
            // the register's clock.
            f2.clockPage.readClock();
            const MainWindow &k = f2;
            // The year field has two digits, hence the 2000 added here and the % 100 when it is
            // written back. Seconds are left at zero.
            const QDateTime read(QDate(2000 + k.control<QLineEdit>("Edit22")->text().toInt(),
                                       k.control<QLineEdit>("Edit21")->text().toInt(),
                                       k.control<QLineEdit>("Edit20")->text().toInt()),
                                 QTime(k.control<QLineEdit>("Edit24")->text().toInt(),
                                       k.control<QLineEdit>("Edit25")->text().toInt()));
            // QDateTime carries the minute through day, month and year: 31.12.25 23:59 becomes
            // 1.1.26 00:00, so all five fields have to be written back.
            const QDateTime ahead = read.addSecs(60);
            k.control<QLineEdit>("Edit20")->setText(QString::number(ahead.date().day()));
            k.control<QLineEdit>("Edit21")->setText(QString::number(ahead.date().month()));
            k.control<QLineEdit>("Edit22")->setText(QString::number(ahead.date().year() % 100));
            k.control<QLineEdit>("Edit24")->setText(QString::number(ahead.time().hour()));
            k.control<QLineEdit>("Edit25")->setText(QString::number(ahead.time().minute()));
            Measure(
                row, [&] { k.control<QPushButton>("BitBtn9")->click(); },
                [&] { return Enabled(k.control<QPushButton>("BitBtn9")); });
        }
    }

  private:
    void Select(QWidget *page)
    {
        c_.windows.mainWindow.control<QTabWidget>("PageControl1")
            ->setCurrentWidget(page); // as the inspector's click does
        c_.dialogs.clear();
    }

    // A click on a disabled button does nothing: say so rather than time nothing.
    static QString Enabled(const QAbstractButton *button)
    {
        // Read after the click, as Measure calls its check last, so a button that its own handler
        // leaves disabled is reported as well.
        return button->isEnabled() ? QString() : QStringLiteral("%1 was disabled").arg(button->objectName());
    }

    const Options &opt_;
    Console &c_;
    Emulator &emu_;
};

// ---- The report

void PrintRows(const std::vector<const Row *> &rows)
{
    std::printf("\n%-44s %4s %5s %7s %5s %6s %9s %9s %9s %9s %6s\n", "operation", "runs", "reads", "pauses",
                "gaps", "bytes", "floor ms", "median ms", "min ms", "max ms", "ratio");
    for (const Row *row : rows) {
        // A row has no samples when its operation never ran, for instance after a failed emulator
        // start. Skipping it also protects front(), min_element and the ratio's division below.
        if (row->samples.empty())
            continue;
        std::vector<double> wall, floor;
        for (const Sample &s : row->samples) {
            wall.push_back(s.wallMs);
            floor.push_back(s.counts.floorMs());
        }
        // Reads, pauses, gaps and bytes are those of the first run only, while the floor and wall
        // figures take in all runs.
        const CountingPort::Counts &c = row->samples.front().counts;
        // 1.000 would be the protocol's own speed. A floor of 1,000 ms and a median of 1,060 ms
        // give 1.060 and the mark "above 1.05"; the mark is for the reader and does not make the
        // benchmark fail.
        const double ratio = Median(wall) / Median(floor);
        std::printf("%-44s %4zu %5d %7lld %5d %6lld %9.1f %9.1f %9.1f %9.1f %6.3f%s\n", qPrintable(row->name),
                    row->samples.size(), c.reads, c.pauseMs, c.gapReads, c.bytesOut + c.bytesIn,
                    Median(floor), Median(wall), *std::min_element(wall.begin(), wall.end()),
                    *std::max_element(wall.begin(), wall.end()), ratio, ratio > 1.05 ? "  above 1.05" : "");
    }
    std::printf(
        "floor = pauses + 20 ms per read ended by the gap + bytes out and in at 115200 baud, 10 bits a "
        "byte.\nOn a pty the request reaches the emulator at once; on a cable it takes its bytes' time, "
        "which the floor counts.\n");

    std::printf("\nWhere the time goes (the median run; ms)\n%-44s %9s %9s %9s %9s %9s %11s %9s\n",
                "operation", "open/close", "purge+wr", "read", "-answer", "sleep", "idle hook", "rest");
    for (const Row *row : rows) {
        if (row->samples.empty())
            continue;
        std::vector<Sample> sorted = row->samples;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Sample &a, const Sample &b) { return a.wallMs < b.wallMs; });
        // A real run is needed here, since its parts must add up to its own wall time. With an
        // even count it is the upper of the middle two (index 7 of 14), so it can differ from the
        // median in the first table.
        const Sample &s = sorted[sorted.size() / 2];
        const CountingPort::Counts &c = s.counts;
        const double ms = 1e-6;
        // The time the answers need on the line: 1,152 bytes at 10 bits and 115200 baud take 100
        // ms, and each read ended by the gap adds its 20 ms.
        const double answerMs = double(c.bytesIn) * CountingPort::BitsPerByte * 1000.0 / CountingPort::Baud +
                                double(c.gapReads) * CountingPort::GapMs;
        // idleNs is left out on purpose: the hook runs inside read and sleep, so adding it would
        // take it off the rest twice.
        const double inPort = double(c.openCloseNs + c.writeNs + c.readNs + c.sleepNs) * ms;
        std::printf("%-44s %10.2f %9.2f %9.2f %9.2f %9.2f %6.2f/%-4d %9.2f\n", qPrintable(row->name),
                    double(c.openCloseNs) * ms, double(c.writeNs) * ms, double(c.readNs) * ms,
                    double(c.readNs) * ms - answerMs, double(c.sleepNs) * ms - double(c.pauseMs),
                    double(c.idleNs) * ms, c.idleCalls, s.wallMs - inPort);
    }
    std::printf("-answer: read time less the answer's bytes and gaps; sleep: time asleep beyond the pauses;\n"
                "idle hook: time/calls of the repaint hook (inside read and sleep); rest: the handler and "
                "the windows outside the port.\n");
}

// `ms` has one value for each start that succeeded, in order. The memory figures are the largest
// over all starts and stay -1 if none could be read. With `error` set, the starts before the
// failed one are still in `ms`.
struct StartUp {
    std::vector<double> ms;
    qint64 hwmKb = -1;
    qint64 rssKb = -1;
    QString error;
};

// The console program itself, offscreen: from the process's start to the first time its login
// window has been painted whole and handed to the screen, as Qt's painting log tells it.
// With `home`, the program runs with that home folder (and so its journal).
StartUp MeasureStartUp(const QString &binary, const QString &port, int count, const QString &home = {})
{
    StartUp out;
    // Depends on the wording of Qt's painting log, which QT_LOGGING_RULES switches on below.
    // Without such a line no start can be timed and the first one ends in an error.
    static const QRegularExpression flushed(QStringLiteral("Flushing QRegion\\([^)]*\\) of TForm1"));
    for (int i = 0; i < count; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
        if (!home.isEmpty()) {
            env.insert(QStringLiteral("HOME"), home);
            // Where XDG_DATA_HOME is set it takes the place of the default under HOME, and the
            // program's data could then lie outside `home`.
            env.remove(QStringLiteral("XDG_DATA_HOME"));
        }
        p.setProcessEnvironment(env);
        // Qt logs to standard error; merged, it arrives through the same readAll() as normal
        // output, and the error text can show both.
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer t;
        t.start();
        p.start(binary, {QStringLiteral("--port"), port});
        QByteArray log;
        std::optional<double> shown;
        // Ends at the flush line, when the program exits, or after 20 s without output. A program
        // that keeps printing is stopped by the elapsed time, looked at before each wait.
        while (!shown && t.elapsed() < 20000 && p.waitForReadyRead(20000)) {
            log += p.readAll();
            // The whole log is searched each time, because one line can arrive split over two
            // reads.
            if (flushed.match(QString::fromLocal8Bit(log)).hasMatch())
                shown = double(t.nsecsElapsed()) / 1e6;
        }
        if (!shown) {
            out.error = QStringLiteral("%1 did not show its login window; it printed: %2")
                            .arg(binary, QString::fromLocal8Bit(log.left(2000)));
            p.kill();
            p.waitForFinished(3000);
            return out;
        }
        out.ms.push_back(*shown);
        // The peak so far, once the window stands idle.
        QThread::msleep(300);
        const QString pid = QString::number(p.processId());
        // A failed read gives -1, so the max keeps the figure from an earlier start.
        out.hwmKb = std::max(out.hwmKb, StatusKb(pid, "VmHWM"));
        out.rssKb = std::max(out.rssKb, StatusKb(pid, "VmRSS"));
        // Waited for after the kill, so that this console does not run beside the next start and
        // slow it down.
        p.kill();
        p.waitForFinished(3000);
    }
    return out;
}

// Takes pairs of name and value. `o` may be partly changed when the result is false: "--reps 9
// --starts" sets reps to 9 and then fails on the odd count, so the caller must not use it then.
bool ParseOptions(const QStringList &args, Options &o)
{
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const QString &name = args.at(i);
        int *target = name == QLatin1String("--reps")        ? &o.reps
                      : name == QLatin1String("--walk-reps") ? &o.walkReps
                      : name == QLatin1String("--latency")   ? &o.latencyRequests
                      : name == QLatin1String("--starts")    ? &o.starts
                                                             : nullptr;
        bool ok = false;
        const int value = args.at(i + 1).toInt(&ok);
        if (!target || !ok || value < 1)
            return false;
        *target = value;
    }
    return args.size() % 2 == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to happen before QApplication is built, which picks the platform there. A value already
    // set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options opt;
    // Asked of the application and not of argv, as QApplication has by then taken out the options
    // meant for Qt itself.
    QStringList args = app.arguments().mid(1);
    // Flags without a value have to go before ParseOptions, which knows only pairs and would
    // refuse them.
    const bool journalOnly = args.removeAll(QStringLiteral("--journal-only")) > 0;
    // --verify-only [--verify-mb N]: only --verify-journal against sha256sum (1 GB by default).
    const bool verifyOnly = args.removeAll(QStringLiteral("--verify-only")) > 0;
    qint64 verifyMb = 1024;
    // A --verify-mb with nothing after it stays in the list, and ParseOptions then refuses it.
    if (const qsizetype at = args.indexOf(QStringLiteral("--verify-mb")); at >= 0 && at + 1 < args.size()) {
        verifyMb = args.at(at + 1).toLongLong();
        args.remove(at, 2);
    }
    if (!ParseOptions(args, opt)) {
        std::fputs("usage: fininspector-bench [--journal-only] [--reps N] [--walk-reps N] [--latency N] "
                   "[--starts N]\n",
                   stderr);
        // Status 2 means wrong arguments; 1 means a failed measurement.
        return 2;
    }
    SetUpApplication(app);

    // The start-up measurement is passed in as a function, so the journal benchmark can choose the
    // home folder while the program and port are fixed here. The default of 7 runs gives 21
    // appends.
    const auto journalScale = [&opt](const QString &port) {
        const JournalScale scale =
            MeasureJournalScale(opt.reps * 3, opt.starts, [&port](const QString &home, int n) {
                return MeasureStartUp(QStringLiteral(FIN_BIN_DIR "/fininspector"), port, n, home).ms;
            });
        PrintJournalScale(scale);
        return scale.error.isEmpty();
    };
    // The timing counts only if the journal was also found whole.
    const auto verifyScale = [&verifyMb] {
        const VerifyScale scale = MeasureVerifyScale(verifyMb, 3);
        PrintVerifyScale(scale);
        return scale.error.isEmpty() && scale.whole;
    };
    if (verifyOnly)
        return verifyScale() ? 0 : 1;
    // No emulator runs in this mode, so the console is merely given a port name to start with.
    if (journalOnly)
        return journalScale(QStringLiteral("COM1")) ? 0 : 1;

    const QString loadBefore = LoadAverage();
    // Declared before the emulator and so destroyed after it: the folder with the link and the
    // state file is removed only when the emulator object is gone.
    QTemporaryDir dir;
    Emulator emulator(dir.path());
    // Taken once, so both register states are made for the same day even if midnight passes
    // between them.
    const QDate today = QDate::currentDate();
    const QByteArray full = benchstate::fullRegister(today);
    constexpr int DayTotals = 1000;
    const QByteArray walkState = benchstate::withDayTotals(today, DayTotals);
    if (!emulator.start(full)) {
        std::fprintf(stderr, "fininspector-bench: %s\n", qPrintable(emulator.error));
        return 1;
    }

    std::printf("fininspector-bench: %d runs an operation (%d of the day-total walk), load average %s, "
                "%d cores\n",
                opt.reps, opt.walkReps, qPrintable(loadBefore), QThread::idealThreadCount());
    // Shows the heading before the long runs even when the output goes to a file or a pipe.
    std::fflush(stdout);

    // The emulator alone, before the console touches the line.
    const LatencySamples latency = MeasureEmulatorLatency(emulator.link(), opt.latencyRequests);

    Console console;
    Bench bench(opt, console, emulator);
    Row login{QStringLiteral("login (onSignIn to the hand-over)"), {}, {}};
    Row showReads{QStringLiteral("main window's show reads (clock + state)"), {}, {}};
    Row deviceState{QStringLiteral("device-state read (28 reads)"), {}, {}};
    Row walk{QStringLiteral("day-total walk (1,000 day totals)"), {}, {}};
    Row fiscal{QStringLiteral("fiscal report (BitBtn5)"), {}, {}};
    Row eklz{QStringLiteral("EKLZ report (BitBtn7)"), {}, {}};
    Row stop{QStringLiteral("stop printing (BitBtn1)"), {}, {}};
    Row archive{QStringLiteral("archive closing (BitBtn10)"), {}, {}};
    Row winter{QStringLiteral("winter time (BitBtn6)"), {}, {}};
    Row setClock{QStringLiteral("set clock (BitBtn9)"), {}, {}};

    // The order matters. Login chooses the emulator's link and brings up the main window the
    // others work in. The archive closing comes after those that share the register started above,
    // because it replaces that register each time; the walk then gets a state of its own.
    bench.Login(login, showReads);
    bench.DeviceState(deviceState);
    bench.Reports(fiscal, eklz, stop);
    bench.WinterTime(winter);
    bench.SetClock(setClock);
    // The walk's register is started only if every restart for the archive closing worked. False
    // thus means that some emulator start failed, with the reason in emulator.error.
    const bool started = bench.ArchiveClosing(archive, full) && emulator.start(walkState);
    if (started)
        bench.DayTotalWalk(walk, DayTotals);
    const QString loadAfterConsole = LoadAverage();

    const StartUp startUp =
        MeasureStartUp(QStringLiteral(FIN_BIN_DIR "/fininspector"), emulator.link(), opt.starts);
    // Read before the journal measurements below, so their memory is not in this peak.
    const qint64 benchHwm = StatusKb(QStringLiteral("self"), "VmHWM");

    // This is the order of printing, not of running.
    const std::vector<const Row *> rows{&login, &showReads, &deviceState, &walk,   &fiscal,
                                        &eklz,  &stop,      &archive,     &winter, &setClock};
    PrintRows(rows);

    std::printf("\nThe emulator on its pty (%zu short status queries, plain file calls)\n",
                latency.firstByteUs.size());
    // Guards max_element against an empty list. The line time printed for 7 bytes is 70 bits at
    // 115200 baud, about 608 us.
    if (!latency.firstByteUs.empty())
        std::printf(
            "  first byte after the request's last: median %.0f us, 95th percentile %.0f us, max %.0f us\n"
            "  whole 7-byte answer (line time %.0f us): median %.0f us, 95th percentile %.0f us\n",
            Median(latency.firstByteUs), Percentile(latency.firstByteUs, 95),
            *std::max_element(latency.firstByteUs.begin(), latency.firstByteUs.end()),
            7 * CountingPort::BitsPerByte * 1e6 / CountingPort::Baud, Median(latency.lastByteUs),
            Percentile(latency.lastByteUs, 95));

    std::printf("\nStart-up of %s (offscreen, %zu starts)\n", FIN_BIN_DIR "/fininspector", startUp.ms.size());
    if (!startUp.ms.empty())
        std::printf("  process start to the login window painted and flushed: median %.1f ms, min %.1f, max "
                    "%.1f (first %.1f)\n  its peak memory (VmHWM) %.1f MiB, resident %.1f MiB\n",
                    Median(startUp.ms), *std::min_element(startUp.ms.begin(), startUp.ms.end()),
                    *std::max_element(startUp.ms.begin(), startUp.ms.end()), startUp.ms.front(),
                    double(startUp.hwmKb) / 1024, double(startUp.rssKb) / 1024);
    std::printf("This benchmark's own peak memory after all runs (the console's windows and every "
                "operation): %.1f MiB\n",
                double(benchHwm) / 1024);
    std::printf("\nLoad average: %s before, %s after the console runs, %s at the end\n",
                qPrintable(loadBefore), qPrintable(loadAfterConsole), qPrintable(LoadAverage()));

    // If the journal measurement fails, the verification is not run at all.
    const bool journalSound = journalScale(emulator.link()) && verifyScale();

    // Anything that went wrong makes the figures meaningless: say what, and fail.
    bool sound = started && latency.error.isEmpty() && startUp.error.isEmpty() && journalSound;
    if (!started)
        std::printf("\nFAILED: the emulator did not start: %s\n", qPrintable(emulator.error));
    if (!latency.error.isEmpty())
        std::printf("\nFAILED: emulator latency: %s\n", qPrintable(latency.error));
    if (!startUp.error.isEmpty())
        std::printf("\nFAILED: start-up: %s\n", qPrintable(startUp.error));
    for (const Row *row : rows) {
        QStringList problems = row->problems;
        // A fault that returns in every run is printed once, not once a run.
        problems.removeDuplicates();
        for (const QString &p : problems) {
            std::printf("FAILED: %s: %s\n", qPrintable(row->name), qPrintable(p));
            sound = false;
        }
    }
    return sound ? 0 : 1;
}
