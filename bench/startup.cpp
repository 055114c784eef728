// The console's start-up against the floor: the time from starting the program until its login
// window is mapped on the X display, and its resident memory then, beside the same figures of two
// bare Qt dialogs of the same size started the same way on the same display: an empty one, and
// one showing a line of text (a window with words loads the fonts, which the empty one never
// does). Runs the three in turns and prints the medians and both ratios. Needs an X display
// (xvfb-run -a).
#include <QApplication>
#include <QDialog>
#include <QLabel>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char **environ;

namespace
{
struct Figures {
    double ms = 0;  // start to MapNotify
    long rssKb = 0; // VmRSS when mapped
    long hwmKb = 0; // VmHWM when mapped
    int width = 0;  // of the mapped window
    int height = 0;
};

long statusKb(pid_t pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ':';
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// The process that owns a window, as Qt sets it (_NET_WM_PID).
std::optional<pid_t> windowPid(xcb_connection_t *x, xcb_window_t window)
{
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 11, "_NET_WM_PID"), nullptr);
    if (!atom)
        return std::nullopt;
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    free(atom);
    std::optional<pid_t> pid;
    if (property && xcb_get_property_value_length(property) == 4)
        pid = static_cast<pid_t>(*static_cast<std::uint32_t *>(xcb_get_property_value(property)));
    free(property);
    return pid;
}

// Starts the program and waits until a window of it is mapped on the screen's root window (no
// window manager under Xvfb: top-level windows are the root's children).
std::optional<Figures> timeToMap(xcb_connection_t *x, xcb_window_t root, std::vector<std::string> argv)
{
    std::vector<char *> args;
    for (std::string &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        return std::nullopt;
    }
    std::optional<Figures> figures;
    const int fd = xcb_get_file_descriptor(x);
    while (!figures) {
        xcb_generic_event_t *event = xcb_poll_for_event(x);
        if (!event) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) {
                std::fprintf(stderr, "%s: no window mapped within 10 s\n", args[0]);
                break;
            }
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (map->event == root && !map->override_redirect && windowPid(x, map->window) == pid) {
                const auto mapped = std::chrono::steady_clock::now();
                Figures f;
                f.ms = std::chrono::duration<double, std::milli>(mapped - start).count();
                f.rssKb = statusKb(pid, "VmRSS");
                f.hwmKb = statusKb(pid, "VmHWM");
                if (xcb_get_geometry_reply_t *g =
                        xcb_get_geometry_reply(x, xcb_get_geometry(x, map->window), nullptr)) {
                    f.width = g->width;
                    f.height = g->height;
                    free(g);
                }
                figures = f;
            }
        }
        free(event);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return figures;
}

// The system's load average over 1, 5 and 15 minutes: the figures are only as quiet as the machine.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + ' ' + five + ' ' + fifteen;
}

template <typename T> double median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

int bareDialog(int argc, char *argv[])
{
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setFixedSize(width, height);
    // With a line of text, the dialog also loads the fonts (fontconfig), as any window with
    // words must; without, it is the floor of a Qt window as such.
    if (argc == 5) {
        auto *label = new QLabel(QString::fromUtf8(argv[4]), &dialog);
        label->move(16, 16);
    }
    dialog.show();
    return QApplication::exec();
}

int usage()
{
    std::fputs("usage: fininspector-startup [--runs N] [--program PATH]\n"
               "Times the console's login window (30 rounds by default) against an empty Qt dialog\n"
               "of the same size and one showing a line of text, on the X display in $DISPLAY\n"
               "(e.g. xvfb-run -a fininspector-startup).\n",
               stderr);
    return 2;
}
} // namespace

int main(int argc, char *argv[])
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--bare-dialog") == 0)
        return bareDialog(argc, argv);

    int runs = 30;
    std::string program = FIN_BIN_DIR "/fininspector";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
            program = argv[++i];
        else
            return usage();
    }

    int screenNumber = 0;
    xcb_connection_t *x = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x)) {
        std::fputs("fininspector-startup: no X display (run it under xvfb-run -a)\n", stderr);
        return usage();
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const std::string loadBefore = loadAverage();
    // The first run of each warms the caches and gives the login window's size.
    const std::optional<Figures> first = timeToMap(x, root, {program});
    if (!first)
        return 1;
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    const std::vector<std::string> bare{self, "--bare-dialog", std::to_string(first->width),
                                        std::to_string(first->height)};
    std::vector<std::string> withText = bare;
    withText.push_back("Коммуникационный порт связи ЭВМ:");
    if (!timeToMap(x, root, bare) || !timeToMap(x, root, withText))
        return 1;

    // In turns, so a change in the machine's load falls on all three alike.
    struct Series {
        std::vector<double> ms, rss, hwm;
        void add(const Figures &f)
        {
            ms.push_back(f.ms);
            rss.push_back(f.rssKb / 1024.0);
            hwm.push_back(f.hwmKb / 1024.0);
        }
    } console, empty, text;
    for (int i = 0; i < runs; ++i) {
        const std::optional<Figures> c = timeToMap(x, root, {program});
        const std::optional<Figures> e = timeToMap(x, root, bare);
        const std::optional<Figures> t = timeToMap(x, root, withText);
        if (!c || !e || !t)
            return 1;
        console.add(*c);
        empty.add(*e);
        text.add(*t);
    }
    std::printf("login window %dx%d; %d rounds of console, empty dialog, dialog with text; medians\n"
                "load average before %s, after %s\n",
                first->width, first->height, runs, loadBefore.c_str(), loadAverage().c_str());
    std::printf("%-17s %8s %13s %7s %15s %7s\n", "", "console", "empty dialog", "ratio", "dialog + text",
                "ratio");
    const auto row = [](const char *name, const std::vector<double> &c, const std::vector<double> &e,
                        const std::vector<double> &t) {
        const double cm = median(c), em = median(e), tm = median(t);
        std::printf("%-17s %8.1f %13.1f %6.2fx %15.1f %6.2fx\n", name, cm, em, cm / em, tm, cm / tm);
    };
    row("time to map, ms", console.ms, empty.ms, text.ms);
    row("RSS at map, MB", console.rss, empty.rss, text.rss);
    row("peak RSS, MB", console.hwm, empty.hwm, text.hwm);
    std::printf("goal, against the dialog with text: time <= 1.15x, RSS <= 1.2x\n");
    xcb_disconnect(x);
    return 0;
}
