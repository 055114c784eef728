// ornet-emulator: the register "ОРНЕТ-12Ф" on a pseudo-terminal.
#include "emulator/line_output.h"
#include "emulator/protocol.h"
#include "emulator/pty_server.h"
#include "emulator/state_store.h"
#include "emulator/state_writer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char HelpText[] = R"(Usage: ornet-emulator [--link PATH] [--state FILE] [--trace]

Serves the protocol of the fiscal register "ОРНЕТ-12Ф" on a pseudo-terminal, so that the
fiscal inspector's console can be run without the device. Prints the pty's path as its first
line, then serves until SIGINT, SIGTERM or SIGHUP and exits 0 (1 when the state could not be
written at the end). SIGUSR1 reloads the fault settings from the state file (see below).

Options:
  --link PATH    also make PATH a symbolic link to the pty (replaced if it is a link already;
                 removed at exit), for a port name that stays the same
  --state FILE   load the register's state from FILE (JSON) and write it back at start and
                 after every change; a FILE that does not exist is created from the demo
                 state, keys missing from FILE take the demo state's values, an unknown key
                 or a value of the wrong type stops the start with its name, and so does
                 a history no register could hold (records out of date order or after the
                 clock, an EKLZ number that is not ten digits; "clockMovedBack": true lets
                 the day totals go back in date). A registration,
                 activation, archive closing, winter time or clock set is on the disk, synced,
                 before its answer; when it cannot be written the command is refused with 0x8D
                 and the reason is printed on stderr. FILE is held for the emulator's lifetime:
                 a second emulator on it refuses to start
  --trace        print every request and answer in hex with a time stamp (password bytes
                 and their checksum are masked), and the printed reports between them
  -h, --help     print this text and exit
  --version      print the version and exit

Without --state the register starts from the demo state: fiscal, two registrations, one EKLZ
activation after the last, 36 day totals up to yesterday, the shift closed, the clock on the
host's time. Reports are printed to stdout, a line every 50 ms.

Default passwords:
  authorization        8153
  fiscal inspector     12345
  administrator        0000

Fault settings, keys of the state file (for tests and training). Edit them in FILE while the
emulator runs and send it SIGUSR1 (kill -USR1 PID) to take them in; the register's history in
FILE is not reloaded, and the emulator keeps what you wrote in FILE when it writes it back. What
FILE says is the whole truth: a key left out is no fault (status bytes 0, no lock flags, the
shift closed). A FILE that does not parse leaves the faults as they were, and says why on stderr:
  "statusByte1", "statusByte2"   status bytes of the short status query (e.g. 8, 10, 24)
  "lockFlags"                    LockFlags, e.g. "0x0008"
  "shiftOpen"                    true: the shift is open
  "faults": {
    "busyNext": N                answer 0xA3 to the next N requests
    "silent": ["0x64"]           never answer these commands
    "cut": {"0x97": K}           send only the first K bytes of the answer
    "pause": {"0x97": {"afterBytes": K, "ms": P}}   pause P ms after K bytes of the answer
    "garbage": ["0x61"]          answer noise of the right length
    "refuse": {"0x3D": "0x81"}   answer this result code and do nothing
  }

Result codes of the emulator's own: 0x82 not in the present state, 0x83 bad checksum,
0x86 unknown command, 0x8A fiscal-memory area full, 0x8D the state file cannot be written,
0x8E a registration or activation while the clock is outside 2000-2063; 0x88 with reason 0x25: the clock would go
back, 0x26: the last fiscal-memory record is less than an hour old (or later than the time).
)";

// The signal handlers only raise a flag and wake the loop; they never wait. One byte in the pipe
// wakes it: when the pipe is full, a write that fails finds it awake already.
int wakePipe[2] = {-1, -1};
// This is the type the language lets a signal handler write while the main program reads it.
volatile sig_atomic_t stopAsked = 0;
volatile sig_atomic_t reloadAsked = 0;

// Runs inside signal handlers, so it calls only write(), which is allowed there. errno is put back
// because the signal may land between a failed call and the code that reads its errno.
void wakeLoop()
{
    const int saved = errno;
    const char byte = 0;
    const ssize_t n = ::write(wakePipe[1], &byte, 1);
    (void)n;
    errno = saved;
}

void onStopSignal(int)
{
    stopAsked = 1;
    wakeLoop();
}

void onReloadSignal(int)
{
    reloadAsked = 1;
    wakeLoop();
}

// Standard output after the first line: written on a thread of its own, so that a reader who
// stops reading never holds up an answer. Never destroyed (its thread may be stuck in a write).
LineOutput *output = nullptr;

// Until `output` is made the line is written directly and flushed, so that it reaches a reader on
// a pipe at once. Afterwards it is only queued, and may be dropped if the reader lags.
void say(const QString &line)
{
    if (output) {
        output->add(line.toUtf8());
        return;
    }
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Goes straight to stderr and not through the queue, so a complaint is not dropped when the reader
// of stdout falls behind.
void complain(const QString &line)
{
    std::fprintf(stderr, "ornet-emulator: %s\n", line.toUtf8().constData());
}

QString stamp()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

// An empty string means the option was not given; `--link=` with nothing after it therefore counts
// as no link.
struct Options {
    QString link;
    QString state;
    bool trace = false;
};

// 0 to go on; otherwise the exit code.
int parse(const QStringList &args, Options &o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Takes both `--link=PATH` and `--link PATH`; the second form moves i past the value, so
        // the loop does not read the value as an option. When the name is the last argument there
        // is no value, and parse() ends with 2.
        auto value = [&](const QString &name, QString &out) {
            if (a.startsWith(name + '=')) {
                out = a.mid(name.size() + 1);
                return true;
            }
            if (a == name && i + 1 < args.size()) {
                out = args.at(++i);
                return true;
            }
            return false;
        };
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            std::fputs(HelpText, stdout);
            // 0 already means go on, so a finished --help or --version returns -1, which main()
            // turns into exit code 0.
            return -1;
        }
        if (a == QLatin1String("--version")) {
            std::fputs("ornet-emulator " FININSPECTOR_VERSION "\n", stdout);
            return -1;
        }
        if (a == QLatin1String("--trace"))
            o.trace = true;
        else if (!value(QStringLiteral("--link"), o.link) && !value(QStringLiteral("--state"), o.state)) {
            complain(QStringLiteral("unknown option or missing value: %1 (see --help)").arg(a));
            return 2;
        }
    }
    return 0;
}

// Links `link` to `target`, replacing an old link but never another kind of file.
bool makeLink(const QString &link, const QString &target)
{
    const QByteArray path = QFile::encodeName(link);
    struct stat st {
    };
    // lstat looks at the link itself and not at what it leads to, so a link left over from a pty
    // that is gone is still found. It must be unlinked first, as symlink() fails on an existing
    // path.
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            complain(QStringLiteral("%1 exists and is not a symbolic link; not replaced").arg(link));
            return false;
        }
        ::unlink(path.constData());
    }
    if (::symlink(QFile::encodeName(target).constData(), path.constData()) != 0) {
        complain(
            QStringLiteral("cannot link %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

// Removes the link at exit if it still leads to our pty.
void removeLink(const QString &link, const QString &target)
{
    // The link may have been replaced while the emulator ran, for example by a second emulator
    // given the same PATH; then it leads to another pty and is left alone.
    if (!link.isEmpty() && QFileInfo(link).isSymLink() && QFileInfo(link).symLinkTarget() == target)
        ::unlink(QFile::encodeName(link).constData());
}
} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    Options options;
    if (const int code = parse(args, options))
        return code < 0 ? 0 : code;

    // The demo state is the starting point in both cases: without --state it is used as it is,
    // with it the store gets it as the source of missing keys and puts the result in the same
    // variable.
    RegisterState state = demoState(QDateTime::currentDateTime());
    QString error;
    std::optional<StateStore> store;
    if (!options.state.isEmpty()) {
        // The state file is opened before the pty is made, so a bad file ends the program before
        // there is a port or a link to clean up. What the user gave wrongly (options, state file,
        // link) exits with 2, a failing pty or pipe with 1.
        store.emplace(options.state, complain);
        if (!store->open(state, state, error)) {
            complain(error);
            return 2;
        }
    }

    // `state` is moved from here and must not be read again; the current state is model.state().
    RegisterModel model(std::move(state));
    ProtocolHandler handler(model);
    PtyEndpoint pty;
    if (!pty.open(error)) {
        complain(error);
        return 1;
    }
    if (!options.link.isEmpty() && !makeLink(options.link, pty.path()))
        return 2;

    // Non-blocking at both ends: the handler's write must not wait on a full pipe, and the loop
    // that empties it in onControl ends only when a read finds nothing. The pipe has to exist
    // before the handlers are installed, since they write to it.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        complain(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        removeLink(options.link, pty.path());
        return 1;
    }
    struct sigaction sa {
    };
    sa.sa_handler = onStopSignal;
    sa.sa_flags = SA_RESTART; // a flood of signals must not fail the other system calls
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr); // the terminal closed: an orderly end all the same
    // The same structure is used again, so the reload handler has the same flags and empty mask as
    // the stop handler.
    sa.sa_handler = onReloadSignal;
    sigaction(SIGUSR1, &sa, nullptr);
    // With the signal ignored, a write to a closed pipe returns an error instead of ending the
    // process; LineOutput then drops that batch and goes on.
    std::signal(SIGPIPE, SIG_IGN);

    // The first line is the sign that the register is ready.
    say(pty.path());
    // Made only after the path is printed: from here on say() queues.
    output = new LineOutput(STDOUT_FILENO);

    // Lines printed by the register share the queue with the trace, so both appear in the order
    // they were said; the bar marks a printed line among the arrows of the exchanges.
    model.setPrintSink([&](const QString &line) {
        say(options.trace ? QStringLiteral("%1 | %2").arg(stamp(), line) : line);
    });
    PtyServer server(pty.masterFd(), handler, model);
    if (options.trace) {
        // Requests go through maskedHex because they can carry passwords; answers are shown in
        // full. An empty answer is shown as silent, so a request left without a reply still has
        // its pair of lines.
        server.onExchange = [](const LineExchange &e) {
            const char *what = e.kind == LineExchange::BadChecksum      ? " (bad checksum)"
                               : e.kind == LineExchange::UnknownCommand ? " (unknown command)"
                                                                        : "";
            say(QStringLiteral("%1 -> %2%3").arg(stamp(), maskedHex(e.request), QLatin1String(what)));
            say(QStringLiteral("%1 <- %2")
                    .arg(stamp(), e.answer.empty() ? QStringLiteral("(silent)") : plainHex(e.answerBytes())));
        };
        server.onDropped = [](const QByteArray &dropped) {
            say(QStringLiteral("%1 -> %2 (incomplete, dropped on the gap)").arg(stamp(), maskedHex(dropped)));
        };
    }
    // Declared after `store`, which it is built on, so it is destroyed first.
    std::optional<StateWriter> writer;
    if (store) {
        writer.emplace(*store, complain);
        // The keeper is asked with the state as it would be after the command, and its answer
        // decides: false means the command is refused. It is set only when there is a store, so
        // `writer` always has a value inside it.
        model.setKeeper([&](const RegisterState &next) {
            QString why;
            if (writer->writeNow(next, why))
                return true;
            complain(why + QStringLiteral("; the command is refused (0x8D)"));
            return false;
        });
    }
    // Changes reported here are handed to the writer with post(), unlike the keeper's, whose
    // result is needed before the answer. Without a state file there is nothing to do.
    server.onChange = [&] {
        if (writer)
            writer->post(model.state());
    };
    server.onControl = [&] {
        // Drained before the flags are read: a signal after this wakes the loop once more.
        char drained[256];
        while (::read(wakePipe[0], drained, sizeof drained) > 0) {
        }
        if (reloadAsked) {
            // Cleared before the file is read, not after: a SIGUSR1 that comes during the reload
            // raises the flag again and wakes the loop, so a later edit is not missed.
            reloadAsked = 0; // however many came, one reload takes in the file as it is now
            FaultSettings settings;
            QString why;
            if (!store)
                complain(QStringLiteral("SIGUSR1: there is no state file to reload the fault settings from"));
            else if (!store->reloadFaultSettings(model.state(), settings, why))
                complain(QStringLiteral("the fault settings are kept as they were: %1").arg(why));
            else {
                model.applyFaultSettings(settings);
                complain(QStringLiteral("fault settings reloaded from %1").arg(options.state));
            }
        }
        // A reload asked for together with a stop is carried out first; the stop is reported only
        // here.
        return stopAsked != 0;
    };
    server.run(wakePipe[0]);
    // The last state is on the disk before the program ends.
    const bool written = !writer || writer->finish();

    // Reached after the last write of the state, so whoever sees the link vanish finds the state
    // file already finished with.
    removeLink(options.link, pty.path());
    // At most one second, so a reader who has stopped reading cannot hold up the exit. Whether the
    // output got through does not change the exit code; only the state file does.
    output->drain(1000); // with the note on lines lost, if the reader takes it at all
    return written ? 0 : 1;
}
