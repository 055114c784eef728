/*
 * Runs the program from command line to exit code. RunApplication parses the arguments, creates
 * the QApplication, sets up style and translation, checks for the Windows-1251 codec, then builds
 * the device link and the shared context the windows use, and stays in the event loop until quit.
 * The exit code is 2 for a bad command line, 1 without the codec, and otherwise 0, even after an
 * exception caught here.
 */
#include "login/application.h"
#include "link/cp1251.h"
#include "link/tty_serial_port.h"
#include "toolkit/busy_indicator.h"
#include "toolkit/handlers.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

AppWindows::AppWindows(AppContext &app) : Form1(app), Form2(app)
{
    Form1.setMainWindow(&Form2);
    Form1.setAboutBox(&AboutBox);
}

bool ParseArguments(const QStringList &arguments, QString &portName)
{
    static const QString option = QStringLiteral("--port");
    bool seen = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString value;
        // A name must follow: a trailing "--port" falls through to the failure return. The word
        // after it is taken as it stands, even if it begins with dashes.
        if (argument == option && i + 1 < arguments.size())
            value = arguments.at(++i);
        else if (argument.startsWith(option + u'='))
            value = argument.mid(option.size() + 1);
        else
            return false;
        // An empty name ("--port=") or a second --port fails the whole line; portName may already
        // hold the first one's value, so it counts only when true is returned.
        if (seen || value.isEmpty())
            return false;
        seen = true;
        portName = value;
    }
    return true;
}

bool InstallQtTranslation()
{
    // The application object owns the translator, since installTranslator does not take ownership;
    // the QApplication must therefore exist before this call.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

bool SetUpApplication(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("fininspector"));
    app.setStyleSheet(AppStyleSheet);
    return InstallQtTranslation();
}

int RunApplication(int argc, char *argv[])
{
    // The command line is checked before the windowing system is reached, so a wrong argument
    // gets its usage line also where no display can be opened.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString portName;
    if (!ParseArguments(arguments, portName)) {
        std::fputs("usage: fininspector [--port NAME]\n"
                   "  --port NAME  the register's serial port in the login window (COM1, /dev/ttyUSB0, a pty "
                   "path)\n",
                   stderr);
        return 2;
    }

    QApplication app(argc, argv);
    if (!SetUpApplication(app))
        std::fputs("fininspector: Qt's Russian translation (qtbase_ru.qm) was not found; "
                   "standard buttons stay in English\n",
                   stderr);

    MessageBoxDialogs dialogs;
    if (!cp1251::available()) {
        const QString text =
            QStringLiteral("В системе нет кодировки Windows-1251, на которой ФР принимает тексты. "
                           "Программа не может работать: нужна библиотека Qt с поддержкой ICU.");
        std::fprintf(stderr, "fininspector: %s\n", qPrintable(text));
        dialogs.ShowError(text);
        return 1;
    }

    // Declared before the windows, so destroyed after them: the login window's destructor still
    // calls the link to clear its port name source.
    DeviceLink link(std::make_unique<TtySerialPort>());
    BusyIndicator busy(link); // the wait cursor while a connection is open
    AppContext context{link, dialogs, [] { QApplication::quit(); }}; // quitting closes every window

    try {
        RunHandler(dialogs, [&] {
            AppWindows windows(context);
            if (!portName.isEmpty())
                windows.Form1.PresetPort(portName);
            windows.Form1.show();
            QApplication::exec();
        });
    } catch (...) {
        dialogs.ShowError(QString()); // not an exception of ours: shown without a message
    }
    return 0;
}
