// The console on a Wayland desktop: a headless weston of its own (CPU rendering, its own runtime
// folder and socket, its screenshooter enabled), the real windows against the emulator through
// the real serial port, and the console program itself. A platform warning fails it.
#include "app/application.h"
#include "link/tty_serial_port.h"
#include "support/emulator_process.h"
#include "support/recording_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

namespace
{
const QSize Screen(1024, 768);
// Qt's Wayland platform loads a GL driver only to ask whether its own title bar can be drawn.
// Without that bar this process's windows stay on shared-memory buffers and no GL driver is
// loaded: Mesa's, unloaded at exit, leaves allocations that no suppression can name. The login
// and about windows draw their own bar; the main window goes without one here.
const char NoQtDecoration[] = "QT_WAYLAND_DISABLE_WINDOWDECORATION";
const QRgb Background = 0xff204060; // the screen where no window is

// The compositor, started before the application connects to it; stopped when it goes.
class Weston
{
  public:
    // Empty when it runs, else why not.
    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (program.isEmpty())
            return QStringLiteral("weston is not installed (Debian package weston)");
        if (QStandardPaths::findExecutable(QStringLiteral("weston-screenshooter")).isEmpty())
            return QStringLiteral("weston-screenshooter is not installed (Debian package weston)");
        if (!runtime_.isValid())
            return QStringLiteral("no temporary folder");
        // A plain background and no animations: what changes on the screen is the windows.
        QFile ini(runtime_.filePath(QStringLiteral("weston.ini")));
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write(QStringLiteral("[shell]\nbackground-color=0x%1\npanel-position=none\nanimation=none\n"
                                     "close-animation=none\nstartup-animation=none\nfocus-animation=none\n")
                          .arg(Background, 8, 16, QLatin1Char('0'))
                          .toLatin1()) < 0)
            return QStringLiteral("cannot write weston.ini");
        ini.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setWorkingDirectory(runtime_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DISPLAY"));
        process_.setProcessEnvironment(env);
        process_.start(program,
                       {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                        QStringLiteral("--width=%1").arg(Screen.width()),
                        QStringLiteral("--height=%1").arg(Screen.height()),
                        QStringLiteral("--socket=") + socket(), QStringLiteral("--idle-time=0"),
                        QStringLiteral("--debug"), // the screenshooter needs it
                        QStringLiteral("--config=") + ini.fileName()});
        if (!process_.waitForStarted(5000))
            return QStringLiteral("weston did not start: ") + process_.errorString();
        // Ready once its socket is there and a screenshot can be taken.
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            QString error;
            if (QFileInfo::exists(runtime_.filePath(socket())) && !screenshot(&error).isNull())
                return {};
            QThread::msleep(100);
        }
        process_.waitForFinished(100);
        return QStringLiteral("weston did not come up: ") + QString::fromUtf8(process_.readAll()).right(2000);
    }

    ~Weston()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString runtimeDir() const { return runtime_.path(); }
    static QString socket() { return QStringLiteral("fininspector-test"); }

    // The client environment of this compositor, as a user's program has it.
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QString::fromLatin1(NoQtDecoration));
        return env;
    }

    // The whole screen through weston-screenshooter; null with *error when it failed.
    QImage screenshot(QString *error) const
    {
        QTemporaryDir into;
        QProcess shooter;
        shooter.setProcessChannelMode(QProcess::MergedChannels);
        shooter.setWorkingDirectory(into.path()); // it writes wayland-screenshot-<time>.png there
        shooter.setProcessEnvironment(clientEnvironment());
        shooter.start(QStringLiteral("weston-screenshooter"), {});
        if (!shooter.waitForFinished(10000) || shooter.exitCode() != 0) {
            *error = QStringLiteral("weston-screenshooter failed: ") + QString::fromUtf8(shooter.readAll());
            return {};
        }
        const QStringList files = QDir(into.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
        QImage image;
        if (files.size() != 1 || !image.load(QDir(into.path()).filePath(files.first())))
            *error = QStringLiteral("weston-screenshooter left no picture");
        return image;
    }

  private:
    QTemporaryDir runtime_; // mode 0700, as a runtime folder must be
    QProcess process_;
};

// How many pixels differ between two pictures of the same size.
qsizetype changedPixels(const QImage &before, const QImage &after)
{
    if (before.size() != after.size())
        return -1;
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    qsizetype changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            changed += ra[x] != rb[x];
    }
    return changed;
}

// The smallest rectangle that holds every pixel differing between two pictures of the same size.
QRect changedArea(const QImage &before, const QImage &after)
{
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    QRect area;
    for (int y = 0; y < a.height(); ++y) {
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ra[x] != rb[x])
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// Waits (bounded) until the screen differs from `before` by at least `pixels`; the last picture.
QImage screenChanged(const Weston &weston, const QImage &before, qsizetype pixels, QString *error)
{
    QImage now;
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        now = weston.screenshot(error);
        if (!now.isNull() && changedPixels(before, now) >= pixels)
            return now;
        QTest::qWait(100);
    }
    return now;
}

// The screen with no window on it.
QImage emptyScreen()
{
    QImage empty(Screen, QImage::Format_RGB32);
    empty.fill(Background);
    return empty;
}

// Waits (bounded) until no window is on the screen (one just closed may still be); whether none is.
bool screenEmptied(const Weston &weston, const QImage &empty, QString *error)
{
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        const QImage now = weston.screenshot(error);
        if (!now.isNull() && changedPixels(empty, now) == 0)
            return true;
        QTest::qWait(100);
    }
    if (error->isEmpty())
        *error = QStringLiteral("a window stayed on the screen");
    return false;
}

// A Qt message about the windowing platform (its category, or the platform plugin's words).
bool aboutThePlatform(const QString &category, const QString &message)
{
    return category.startsWith(QLatin1String("qt.qpa")) ||
           message.contains(QLatin1String("wayland"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("plugin"), Qt::CaseInsensitive);
}

QStringList platformWarnings;
QtMessageHandler chainedHandler = nullptr;

void recordPlatformWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg &&
        aboutThePlatform(QString::fromLatin1(context.category ? context.category : ""), message))
        platformWarnings << message;
    if (chainedHandler)
        chainedHandler(type, context, message);
}

const Qt::WindowFlags BoxButtons = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

// The application as the program builds it, on the real serial port.
struct Console {
    DeviceLink link{std::make_unique<TtySerialPort>()};
    RecordingDialogs dialogs;
    AppContext context{link, dialogs, [] {}};
    AppWindows windows{context};
};
} // namespace

class TestWayland : public QObject
{
    Q_OBJECT
  public:
    TestWayland(const Weston &weston, const QString &skipReason) : weston_(weston), skipReason_(skipReason) {}

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loginShowsTheStatePage();
    void fixedWindowsHaveOnlyTheCloseBox();
    void consoleProgramMapsItsLoginWindow();
    void noGlDriverLoaded();

  private:
    const Weston &weston_;
    QString skipReason_;
    QTemporaryDir home_;
};

void TestWayland::initTestCase()
{
    if (!skipReason_.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no Wayland compositor, test skipped: ") + skipReason_));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    QVERIFY2(platformWarnings.isEmpty(), qPrintable(platformWarnings.join(u'\n')));
    QStandardPaths::setTestModeEnabled(true);
}

void TestWayland::init()
{
    platformWarnings.clear();
    chainedHandler = qInstallMessageHandler(recordPlatformWarnings); // in front of Qt Test's
}

void TestWayland::cleanup()
{
    qInstallMessageHandler(chainedHandler);
    QVERIFY2(platformWarnings.isEmpty(), qPrintable(platformWarnings.join(u'\n')));
}

void TestWayland::loginShowsTheStatePage()
{
    EmulatorProcess emulator;
    const QString pty = emulator.start();
    QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));
    QString error;
    const QImage empty = weston_.screenshot(&error);
    QVERIFY2(!empty.isNull(), qPrintable(error));

    Console console;
    LoginWindow &login = console.windows.loginWindow;
    MainWindow &main = console.windows.mainWindow;
    login.PresetPort(pty);
    login.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login));
    login.control<QLineEdit>("Edit2")->setText(QStringLiteral("8153"));
    login.control<QPushButton>("Button2")->click();
    QTRY_VERIFY_WITH_TIMEOUT(main.isVisible(), 15000);
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCOMPARE(main.control<QTabWidget>("PageControl1")->currentWidget(), main.control<QWidget>("TabSheet9"));
    QTRY_VERIFY_WITH_TIMEOUT(!main.control<QLineEdit>("Edit27")->text().isEmpty(),
                             15000); // the factory number read
    QVERIFY2(console.dialogs.fullTexts().isEmpty(), qPrintable(console.dialogs.fullTexts().join(u'\n')));

    // The compositor shows the main window: a screen's worth of its pixels changed.
    const qsizetype area = qsizetype(main.width()) * main.height();
    const QImage shown = screenChanged(weston_, empty, area / 2, &error);
    QVERIFY2(!shown.isNull(), qPrintable(error));
    QCOMPARE(shown.size(), Screen);
    QVERIFY2(changedPixels(empty, shown) >= area / 2,
             qPrintable(QStringLiteral("%1 of the main window's %2 pixels are on the screen")
                            .arg(changedPixels(empty, shown))
                            .arg(area)));
}

void TestWayland::fixedWindowsHaveOnlyTheCloseBox()
{
    Console console;
    for (QWidget *window : {static_cast<QWidget *>(&console.windows.loginWindow),
                            static_cast<QWidget *>(&console.windows.aboutBox)}) {
        const QImage empty = emptyScreen();
        QString error;
        QVERIFY2(screenEmptied(weston_, empty, &error), qPrintable(error));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Qt's title bar (which would offer minimise and maximise) is off; the window's own is at
        // its top, above all of its content, with the close button only and out of the Tab order.
        const Qt::WindowFlags flags = window->windowHandle()->flags();
        QVERIFY2(flags.testFlag(Qt::FramelessWindowHint) && !(flags & BoxButtons),
                 window->objectName().toLatin1());
        auto *bar = window->findChild<QWidget *>(QStringLiteral("OwnTitleBar"));
        QVERIFY2(bar, window->objectName().toLatin1());
        QCOMPARE(bar->geometry(), QRect(0, 0, window->width(), bar->height()));
        for (QWidget *content : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (content != bar && content->isVisible())
                QVERIFY2(content->y() >= bar->height(), content->objectName().toLatin1());
        }
        const QList<QAbstractButton *> buttons = bar->findChildren<QAbstractButton *>();
        QCOMPARE(buttons.size(), 1);
        QAbstractButton *closeButton = buttons.first();
        QCOMPARE(closeButton->accessibleName(), QStringLiteral("Закрыть"));
        QCOMPARE(closeButton->focusPolicy(), Qt::NoFocus);

        // On the screen the window is its own bar and content, nothing around it, the bar on top.
        const qsizetype area = qsizetype(window->width()) * window->height();
        const QImage shown = screenChanged(weston_, empty, area / 2, &error);
        QVERIFY2(!shown.isNull(), qPrintable(error));
        const QRect onScreen = changedArea(empty, shown);
        QCOMPARE(onScreen.size(), window->size());
        const QImage barOnScreen = shown.copy(QRect(onScreen.topLeft(), bar->size()));
        const qsizetype barDiffers = changedPixels(bar->grab().toImage(), barOnScreen);
        QVERIFY2(barDiffers == 0,
                 qPrintable(QStringLiteral("%1 of the bar's pixels differ on the screen").arg(barDiffers)));

        // Fixed: its size is its minimum and its maximum, so a maximise request leaves it as it is.
        const QSize size = window->size();
        QCOMPARE(window->minimumSize(), size);
        QCOMPARE(window->maximumSize(), size);
        window->windowHandle()->setWindowStates(Qt::WindowMaximized);
        QTest::qWait(500); // the compositor's answer (a configure) arrives meanwhile
        QCOMPARE(window->size(), size);

        closeButton->click(); // closes the window as the close box does
        QTRY_VERIFY(!window->isVisible());
    }
}

void TestWayland::consoleProgramMapsItsLoginWindow()
{
    EmulatorProcess emulator;
    const QString pty = emulator.start();
    QVERIFY2(!pty.isEmpty(), qPrintable(emulator.error()));
    const QImage empty = emptyScreen();
    QString error;
    QVERIFY2(screenEmptied(weston_, empty, &error), qPrintable(error));

    QProcess console;
    QProcessEnvironment env = weston_.clientEnvironment();
    env.insert(QStringLiteral("HOME"), home_.path()); // its settings and journal stay here
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
    console.setProcessEnvironment(env);
    console.start(QStringLiteral(FIN_BIN_DIR "/fininspector"), {QStringLiteral("--port"), pty});
    QVERIFY2(console.waitForStarted(5000), qPrintable(console.errorString()));

    // The login window (some 50,000 pixels with its title bar) is on the screen.
    const QImage shown = screenChanged(weston_, empty, 30000, &error);
    const qsizetype changed = changedPixels(empty, shown);
    console.terminate();
    QVERIFY(console.waitForFinished(10000));
    QVERIFY2(!shown.isNull(), qPrintable(error));
    QCOMPARE(shown.size(), Screen);
    QVERIFY2(changed >= 30000, qPrintable(QStringLiteral("only %1 pixels changed").arg(changed)));
    // The window begins with the console's own title bar, not with Qt's decoration.
    Console reference;
    QWidget *bar = reference.windows.loginWindow.findChild<QWidget *>(QStringLiteral("OwnTitleBar"));
    QVERIFY(bar);
    const QPoint insideBar = changedArea(empty, shown).topLeft() + QPoint(1, 1);
    QCOMPARE(QColor(shown.pixel(insideBar)), QColor(bar->grab().toImage().pixel(1, 1)));

    QStringList warnings;
    const QStringList lines =
        QString::fromLocal8Bit(console.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (aboutThePlatform(line.section(u':', 0, 0), line))
            warnings << line;
    }
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

// After every window above: the process never loaded a GL driver (see NoQtDecoration).
void TestWayland::noGlDriverLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    QStringList drivers;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains("_dri.so") || line.contains("libEGL_mesa"))
            drivers << QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
    }
    drivers.removeDuplicates();
    QVERIFY2(drivers.isEmpty(), qPrintable(drivers.join(u'\n')));
}

int main(int argc, char *argv[])
{
    // The compositor runs before the application connects; where it cannot, the application
    // starts offscreen only to report the skip.
    Weston weston;
    const QString skipReason = weston.start();
    if (skipReason.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        qputenv(NoQtDecoration, "1");
        qputenv("XDG_RUNTIME_DIR", weston.runtimeDir().toLocal8Bit());
        qputenv("WAYLAND_DISPLAY", Weston::socket().toLocal8Bit());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    chainedHandler = qInstallMessageHandler(recordPlatformWarnings);
    QApplication app(argc, argv);
    SetUpApplication(app);
    qInstallMessageHandler(chainedHandler);
    TestWayland test(weston, skipReason);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_wayland.moc"
