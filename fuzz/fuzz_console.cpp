// libFuzzer target: one of the console's operations on real windows, against a register that
// answers anything (any bytes, in chunks, late or not at all) on the simulated port's virtual
// clock. Beyond the sanitizers it checks that the operation never hangs or misleads: every
// connection is closed at the end, nothing is written to a closed port, connections never
// overlap, the exchanges stay bounded, nothing more is sent after a silence where the operation
// is to end, and "no answer" is told only when the register was silent.
//
// Input, front to back:
//   byte 0   the operation (see `Operation`)
//   byte 1   choices within it, bit by bit (report kind, short form, page)
//   byte 2   the answers to confirmations, bit 0 first (1 = OK)
//   byte 3   the line: bit 0 = bytes take their real time on the wire; bits 1-7 = n > 0: the
//            other end hangs up after n - 1 writes
//   then one answer per request, in order, until the input ends (the register is then silent):
//     byte       bits 0-2: the number of chunks (0 = no answer at all)
//     per chunk: one byte picks the delay before it (see `Delays`), one byte its length, the bytes
#include "fuzz_input.h"
#include "login/login_checks.h"
#include "about_box.h"
#include "tests/support/console_fixture.h"
#include "tests/support/simulated_port.h"
#include "login_window.h"
#include "main_window.h"
#include "toolkit/handlers.h"

#include <QApplication>
#include <QProxyStyle>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace
{
enum Operation {
    Login,             // LoginWindow's Button2, which opens the main window when it lets the inspector in
    ShowMainWindow,    // the main window's onShown: the clock, then the device state
    Refresh,           // BitBtn8 on the device state page (choice bit 0: on the clock page)
    DayTotals,         // BitBtn11: the walk over the day totals
    InspectorPassword, // BitBtn12
    Fiscalization,     // BitBtn2 (choice bit 0: BitBtn3, the EKLZ activation alone)
    FiscalReport,      // BitBtn5 (choice bit 0: by numbers, bit 1: the short form)
    SetClock,          // BitBtn9
    EklzReport,        // BitBtn7 (choice bits 0-2: the kind, bit 3: partial)
    StopPrinting,      // BitBtn1
    CloseArchive,      // BitBtn10
    WinterTime,        // BitBtn6
    ClockPage,         // the inspector turns to the clock page, which reads the clock
    Operations
};

// Delays before a chunk: the boundaries of the 20 ms gap and of the 7 s read.
constexpr std::array<qint64, 16> Delays{0,     0,     0,     1000,   5000,    15000,   19000,   19900,
                                        20000, 20100, 21000, 100000, 1000000, 6990000, 7000000, 7500000};

// More writes than any operation makes: 21 passes of the device state, or the day-total walk.
constexpr int MaxWrites = 5000;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_console: %s\n", what);
    std::abort();
}

void require(bool condition, const char *what)
{
    if (!condition)
        fail(what);
}

QList<SimulatedPort::Answer> answersFrom(FuzzInput &in)
{
    QList<SimulatedPort::Answer> answers;
    while (!in.atEnd()) {
        SimulatedPort::Answer answer;
        const int chunks = in.byte() & 7;
        for (int c = 0; c < chunks; ++c) {
            const qint64 delay = Delays[in.byte() & 0x0F];
            answer.push_back({delay, in.bytes(in.byte())});
        }
        answers << answer;
    }
    return answers;
}

// The main window (and, for the login, the login window) on a simulated port, its inputs filled
// as an inspector would fill them.
struct Console : ConsoleFixture {
    void fillMainWindow()
    {
        MainWindow &w = *form2;
        w.control<QLineEdit>("Edit12")->setText(QStringLiteral("12345"));
        w.control<QLineEdit>("Edit2")->setText(QStringLiteral("000000054321"));
        w.control<QLineEdit>("Edit3")->setText(QStringLiteral("500100732259"));
        w.control<QLineEdit>("Edit4")->setText(QStringLiteral("54321"));
        const auto fill = [](std::initializer_list<std::pair<QLineEdit *, const char *>> edits) {
            for (const auto &[edit, text] : edits)
                edit->setText(QString::fromLatin1(text));
        };
        fill({{w.control<QLineEdit>("Edit1"), "1"}, {w.control<QLineEdit>("Edit5"), "1"}, {w.control<QLineEdit>("Edit6"), "24"}});
        fill({{w.control<QLineEdit>("Edit7"), "31"}, {w.control<QLineEdit>("Edit8"), "12"}, {w.control<QLineEdit>("Edit9"), "25"}});
        fill({{w.control<QLineEdit>("Edit10"), "1"}, {w.control<QLineEdit>("Edit11"), "30"}});
        fill({{w.control<QLineEdit>("Edit20"), "15"}, {w.control<QLineEdit>("Edit21"), "6"}, {w.control<QLineEdit>("Edit22"), "25"}});
        fill({{w.control<QLineEdit>("Edit24"), "12"}, {w.control<QLineEdit>("Edit25"), "30"}, {w.control<QLineEdit>("Edit26"), "0000"}});
        fill({{w.control<QLineEdit>("Edit52"), "1"}, {w.control<QLineEdit>("Edit53"), "10"}, {w.control<QLineEdit>("Edit54"), "010125"}});
        fill({{w.control<QLineEdit>("Edit57"), "311225"}, {w.control<QLineEdit>("Edit60"), "5"}, {w.control<QLineEdit>("Edit61"), "100"}});
        fill({{w.control<QLineEdit>("Edit23"), "0000"}});
    }

    std::unique_ptr<AboutBox> aboutBox;
    std::unique_ptr<LoginWindow> form1; // destroyed first: it hands its port name to the link
};

void run(Console &console, Operation operation, std::uint8_t choices)
{
    MainWindow &f = *console.form2;
    Dialogs &d = console.dialogs;
    switch (operation) {
    case Login:
        console.aboutBox = std::make_unique<AboutBox>();
        console.form1 = std::make_unique<LoginWindow>(console.context);
        console.form1->setMainWindow(&f);
        console.form1->setAboutBox(console.aboutBox.get());
        console.form1->control<QComboBox>("ComboBox1")->setCurrentText(QStringLiteral("COM1"));
        console.form1->control<QLineEdit>("Edit2")->setText(QStringLiteral("8153"));
        console.form1->show();
        RunHandler(d, [&] { console.form1->onSignIn(); });
        break;
    case ShowMainWindow:
        f.show();
        break;
    case Refresh:
        f.SelectPageFromProgram(choices & 1 ? f.control<QWidget>("TabSheet4") : f.control<QWidget>("TabSheet9"));
        RunHandler(d, [&] { f.onRefresh(); });
        break;
    case DayTotals:
        RunHandler(d, [&] { f.statePage.onReadDayTotals(); });
        break;
    case InspectorPassword:
        RunHandler(d, [&] { f.onSubmitPassword(); });
        break;
    case Fiscalization:
        RunHandler(
            d, [&] { choices & 1 ? f.registrationPage.onActivateEklz() : f.registrationPage.onRegister(); });
        break;
    case FiscalReport:
        (choices & 1 ? f.control<QRadioButton>("RadioButton2") : f.control<QRadioButton>("RadioButton1"))->setChecked(true);
        f.control<QCheckBox>("CheckBox5")->setChecked(choices & 2);
        RunHandler(d, [&] { f.fiscalPage.onPrintReport(); });
        break;
    case SetClock:
        RunHandler(d, [&] { f.clockPage.onSetClock(); });
        break;
    case EklzReport: {
        const std::array<QRadioButton *, 6> kinds{f.control<QRadioButton>("RadioButton3"), f.control<QRadioButton>("RadioButton4"),
                                                  f.control<QRadioButton>("RadioButton7"), f.control<QRadioButton>("RadioButton5"),
                                                  f.control<QRadioButton>("RadioButton8"), f.control<QRadioButton>("RadioButton6")};
        const int kind = choices & 7;
        if (kind < int(kinds.size())) // 6 and 7: no kind chosen
            kinds[std::size_t(kind)]->setChecked(true);
        f.control<QCheckBox>("CheckBox4")->setChecked(choices & 8);
        RunHandler(d, [&] { f.eklzPage.onPrintReport(); });
        break;
    }
    case StopPrinting:
        RunHandler(d, [&] { f.eklzPage.onStopPrinting(); });
        break;
    case CloseArchive:
        RunHandler(d, [&] { f.eklzPage.onCloseArchive(); });
        break;
    case WinterTime:
        RunHandler(d, [&] { f.clockPage.onSwitchToWinterTime(); });
        break;
    case ClockPage:
        f.SelectPageFromProgram(f.control<QWidget>("TabSheet9"));
        f.control<QTabWidget>("PageControl1")->setCurrentWidget(f.control<QWidget>("TabSheet4")); // as a click on the tab would
        break;
    case Operations:
        break;
    }
}

// Operations that end where the register falls silent: nothing is sent after a read that got nothing.
bool endsOnSilence(Operation operation)
{
    return operation != Login && operation != ShowMainWindow && operation != Refresh;
}

void check(const Console &console, Operation operation)
{
    const SimulatedPort &port = *console.port;
    require(!port.isOpen() && console.link.portHandle() == 0, "the operation left the port open");

    bool open = false;
    bool silence = false;
    bool awaitingAnswer = false; // a read right after a write is the answer's; others drain the line
    int writes = 0;
    for (const SimulatedPort::Event &e : port.events()) {
        switch (e.kind) {
        case SimulatedPort::Event::Open:
            open = true;
            break;
        case SimulatedPort::Event::OpenFailed:
            fail("a connection opened while another was open");
        case SimulatedPort::Event::Close:
            require(open, "a port closed twice");
            open = false;
            break;
        case SimulatedPort::Event::Write:
            require(open, "a write to a closed port");
            require(!(silence && endsOnSilence(operation)), "a request sent after the register fell silent");
            require(++writes <= MaxWrites, "the exchanges do not end");
            awaitingAnswer = true;
            break;
        case SimulatedPort::Event::Read:
            require(open, "a read from a closed port");
            // Waiting for an unsure line to be quiet finds nothing: that is no silent register.
            silence = silence || (awaitingAnswer && e.bytes.isEmpty());
            awaitingAnswer = false;
            break;
        case SimulatedPort::Event::Purge:
            require(open, "a purge of a closed port");
            break;
        case SimulatedPort::Event::Sleep:
            break;
        case SimulatedPort::Event::Stray:
            require(open, "bytes taken from a closed port");
            break;
        }
    }

    // The silent register is told of as such, and an answering one never is.
    const QStringList texts = console.dialogs.texts();
    // A setting read back from a silent register says so inside its «не подтверждена» message.
    const bool toldSilent = texts.contains(texts::NoAnswer) || texts.contains(logintexts::NotConnected) ||
                            console.dialogs.fullTexts().join(u'\n').contains(texts::NoAnswer) ||
                            console.form2->control<QLabel>("Panel5")->text() == texts::NoAnswer;
    if (toldSilent)
        require(silence, "\"no answer\" told of a register that answered");
    if (silence && endsOnSilence(operation))
        require(toldSilent, "a silent register not told of");
}

// The application's style, with each standard icon made once per process: the buttons' icons
// are read from image files, which would take a third of each case.
class IconCachingStyle : public QProxyStyle
{
  public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        if (option || widget)
            return QProxyStyle::standardIcon(icon, option, widget);
        auto [at, added] = icons_.try_emplace(icon);
        if (added)
            at->second = QProxyStyle::standardIcon(icon);
        return at->second;
    }

  private:
    mutable std::map<StandardPixmap, QIcon> icons_;
};

void dropQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropQtMessages); // the offscreen platform's warnings, once per window
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    static QApplication app(qtArgc, qtArgv);
    QApplication::setStyle(new IconCachingStyle);
    // The application's style sheet is left out: it only draws the password characters, and it
    // would make every window half as slow again to build.
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput in(data, size);
    const auto operation = Operation(in.byte() % Operations);
    const std::uint8_t choices = in.byte();
    const std::uint8_t confirmations = in.byte();
    const std::uint8_t line = in.byte();

    {
        Console console;
        if (operation != Login)
            console.fillMainWindow();
        for (int bit = 0; bit < 8; ++bit)
            console.dialogs.confirmAnswers << bool(confirmations >> bit & 1);
        console.port->setByteTimeUs(line & 1 ? SimulatedPort::WireByteUs : 0);
        if (line >> 1)
            console.port->hangUpAfterWrites((line >> 1) - 1);
        console.port->setScript(answersFrom(in));
        console.port->clearEvents();

        run(console, operation, choices);
        check(console, operation);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
