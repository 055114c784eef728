// ornet-emulator: the register "ОРНЕТ-12Ф" on a pseudo-terminal.
#include "emulator/protocol.h"
#include "emulator/pty_server.h"
#include "emulator/state_file.h"
#include "emulator/state_writer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char HelpText[] = R"(Usage: ornet-emulator [--link PATH] [--state FILE] [--trace]

Serves the protocol of the fiscal register "ОРНЕТ-12Ф" on a pseudo-terminal, so that the
fiscal inspector's console can be run without the device. Prints the pty's path as its first
line, then serves until SIGINT or SIGTERM and exits 0.

Options:
  --link PATH    also make PATH a symbolic link to the pty (replaced if it is a link already;
                 removed at exit), for a port name that stays the same
  --state FILE   load the register's state from FILE (JSON) and write it back at start and
                 after every change; a FILE that does not exist is created from the demo
                 state, keys missing from FILE take the demo state's values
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

Fault settings, keys of the state file (for tests and training):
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
0x86 unknown command, 0x8A fiscal-memory area full; 0x88 with reason 0x25: the clock would go
back, 0x26: the last fiscal-memory record is less than an hour old (or later than the time).
)";

int stopPipe[2] = {-1, -1};

void onSignal(int)
{
    const char b = 1;
    const ssize_t n = ::write(stopPipe[1], &b, 1);
    (void)n;
}

void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void complain(const QString &line)
{
    std::fprintf(stderr, "ornet-emulator: %s\n", line.toUtf8().constData());
}

QString stamp()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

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

    RegisterState state = demoState(QDateTime::currentDateTime());
    QString error;
    if (!options.state.isEmpty()) {
        if (QFileInfo::exists(options.state) && !state_file::load(options.state, state, state, error)) {
            complain(error);
            return 2;
        }
        // Written back at once in full: a new file from the demo state, a hand-written one with
        // every key and its passwords hashed.
        if (!state_file::save(options.state, state, error)) {
            complain(error);
            return 2;
        }
    }

    RegisterModel model(std::move(state));
    ProtocolHandler handler(model);
    PtyEndpoint pty;
    if (!pty.open(error)) {
        complain(error);
        return 1;
    }
    if (!options.link.isEmpty() && !makeLink(options.link, pty.path()))
        return 2;
    // The first line is the sign that the register is ready.
    say(pty.path());

    if (::pipe(stopPipe) != 0) {
        complain(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        removeLink(options.link, pty.path());
        return 1;
    }
    struct sigaction sa {
    };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    model.setPrintSink([&](const QString &line) {
        say(options.trace ? QStringLiteral("%1 | %2").arg(stamp(), line) : line);
    });
    PtyServer server(pty.masterFd(), handler, model);
    if (options.trace) {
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
    std::optional<StateWriter> writer;
    if (!options.state.isEmpty())
        writer.emplace(options.state, complain);
    server.onChange = [&] {
        if (writer)
            writer->post(model.state());
    };
    server.run(stopPipe[0]);
    writer.reset(); // the last state is on the disk before the program ends

    removeLink(options.link, pty.path());
    return 0;
}
