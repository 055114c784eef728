#include "app/application.h"
#include "link/app_error.h"
#include "link/cp1251.h"
#include "link/tty_serial_port.h"
#include "login/port_list.h"
#include "record/journal.h"
#include "toolkit/busy_indicator.h"
#include "toolkit/handlers.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QTranslator>
#include <cstdio>

namespace
{
const char HelpText[] = R"(Usage: fininspector [--port NAME]
       fininspector --verify-journal [--expect DIGEST] [FILE...]

The fiscal inspector's console for the fiscal register "ОРНЕТ-12Ф" (windows in Russian). The
inspector signs in to the register over its serial port with the register's authorization
password and sees at once whether the register is blocked and why; then reads its state
(factory number, shift, registrations and EKLZ activations, the EKLZ archive, day totals in
the fiscal memory), fiscalizes or re-registers it, activates a new EKLZ, has it print
fiscal-memory and EKLZ reports, closes the EKLZ archive, and reads, sets or moves its clock to
winter time. All state lives in the register; the console keeps a journal of its operations
(~/.local/share/fininspector/journal/, one file a day, never a password), from which it makes
an inspection protocol (PDF or print), and remembers the last port that led to a login.

Options:
  --port NAME    preselect the register's serial port in the login window: COM1..COM4 (the
                 first serial ports, /dev/ttyS0../dev/ttyS3), a device path such as
                 /dev/ttyUSB0, or the pseudo-terminal path that ornet-emulator prints; a name
                 that is not a path is looked for in /dev
  --verify-journal [--expect DIGEST] [FILE...]
                 check that the journal's day files (all of them when none is named) are
                 as the console wrote them: the entries are numbered from the first one and
                 each carries the SHA-256 of the one before it, so an edited, removed,
                 inserted, unprotected or torn line and a blank line are named with their
                 file and line, a journal that does not begin with its first entry says how
                 many are missing, and a folder's end is checked against its journal.head
                 (a last entry removed, edited or added by hand is named).
                 --expect DIGEST (printed on a protocol) checks that the entry with that
                 digest is in the chain, whole from the first entry to it, and says how many
                 entries follow it. Exit status: 0 whole, 1 broken, 2 the expected entry is
                 not in the chain, 3 a file could not be read or there is no entry, 4 a
                 wrong argument (an unknown option, --expect twice)
  -h, --help     print this text and exit
  --version      print the version and exit

The port is held only while an operation runs, and exclusively. To open a serial port
without root, the user must be in the "dialout" group.

To try the console without a register, start ornet-emulator, pass the path it prints with
--port and sign in with the emulator's authorization password 8153.
)";

// Password edits show '*' for each character typed, as the register's documents describe them.
// A style hint rather than an application style sheet: a style sheet puts every widget of the
// program through Qt's style sheet engine, which the login window then waits for.
class PasswordStarStyle : public QProxyStyle
{
  public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

const QString NoCodePageText =
    QStringLiteral("В системе нет кодировки Windows-1251, на которой ФР принимает тексты. "
                   "Программа не может работать: нужна библиотека Qt с поддержкой ICU.");
} // namespace

QuitGuard::QuitGuard(Journal &journal) : journal_(journal)
{
    ask = [](const QString &question) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Программа фининспектора"), question);
        box.setTextFormat(Qt::PlainText);
        QPushButton *save = box.addButton(QStringLiteral("&Записать в файл…"), QMessageBox::AcceptRole);
        QPushButton *quit = box.addButton(QStringLiteral("&Выйти без записи"), QMessageBox::DestructiveRole);
        QPushButton *cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == save   ? Answer::SaveToFile
               : box.clickedButton() == quit ? Answer::QuitAnyway
                                             : Answer::Cancel;
    };
    chooseFile = [] {
        return QFileDialog::getSaveFileName(nullptr, QStringLiteral("Записать ждущие записи журнала"),
                                            QDir::home().filePath(QStringLiteral("журнал-не-записано.jsonl")),
                                            QStringLiteral("Журнал (*.jsonl)"));
    };
    tell = [](const QString &message) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Программа фининспектора"), message);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
}

bool QuitGuard::mayQuit()
{
    if (agreed_ || journal_.backlogSize() == 0 || journal_.retry())
        return true;
    for (;;) {
        const QString question =
            QStringLiteral("%1 записей журнала не записаны: ").arg(journal_.backlogSize()) +
            journal_.lastError() + QStringLiteral(".\nПри выходе они будут потеряны. Записать их в файл?");
        switch (ask(question)) {
        case Answer::Cancel:
            return false;
        case Answer::QuitAnyway:
            agreed_ = true;
            return true;
        case Answer::SaveToFile: {
            const QString path = chooseFile();
            if (path.isEmpty())
                continue;
            QString why;
            if (journal_.saveBacklog(path, &why)) {
                agreed_ = true;
                return true;
            }
            tell(QStringLiteral("Записи не сохранены: ") + why);
            continue;
        }
        }
    }
}

bool QuitGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && (watched->inherits("LoginWindow") || watched->inherits("MainWindow")) &&
        !mayQuit()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ConnectWindows(LoginWindow &login, MainWindow &main, AboutBox &about)
{
    login.setMainWindow(&main);
    login.setAboutBox(&about);
    main.setAboutBox(&about);
}

AppWindows::AppWindows(AppContext &app) : loginWindow(app), mainWindow(app)
{
    ConnectWindows(loginWindow, mainWindow, aboutBox);
}

CommandLine ParseArguments(const QStringList &arguments, QString &portName)
{
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h")))
        return CommandLine::Help;
    if (arguments.contains(QLatin1String("--version")))
        return CommandLine::Version;
    static const QString option = QStringLiteral("--port");
    bool seen = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString value;
        if (argument == option && i + 1 < arguments.size())
            value = arguments.at(++i);
        else if (argument.startsWith(option + u'='))
            value = argument.mid(option.size() + 1);
        else
            return CommandLine::Invalid;
        if (seen || value.isEmpty())
            return CommandLine::Invalid;
        seen = true;
        portName = value;
    }
    return CommandLine::Run;
}

bool InstallQtTranslation()
{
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
    // ~/.config/fininspector/
    QApplication::setOrganizationName(QStringLiteral("fininspector"));
    app.setStyle(new PasswordStarStyle); // owned by the application
    return InstallQtTranslation();
}

int RunApplication(int argc, char *argv[])
{
    // The command line is checked before the windowing system is reached, so --help, --version
    // and a wrong argument work also where no display can be opened (the manual page is made
    // from --help at build time).
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString portName;
    switch (ParseArguments(arguments, portName)) {
    case CommandLine::Run:
        break;
    case CommandLine::Help:
        std::fputs(HelpText, stdout);
        return 0;
    case CommandLine::Version:
        std::fputs("fininspector " FININSPECTOR_VERSION "\n", stdout);
        return 0;
    case CommandLine::Invalid:
        std::fputs("usage: fininspector [--port NAME]\n"
                   "Try 'fininspector --help' for more information.\n",
                   stderr);
        return 2;
    }

    QApplication app(argc, argv);
    if (!SetUpApplication(app))
        std::fputs("fininspector: Qt's Russian translation (qtbase_ru.qm) was not found; "
                   "standard buttons stay in English\n",
                   stderr);

    MessageBoxDialogs dialogs;

    DeviceLink link(std::make_unique<TtySerialPort>());
    BusyIndicator busy(link); // the wait cursor while a connection is open
    SettlingDialogs windowDialogs(dialogs, link);
    // The journal of operations and the last port that led to a login are the console's only
    // files; --port wins over the remembered port.
    Journal journal;
    QuitGuard quitGuard(journal);
    app.installEventFilter(&quitGuard);
    AppContext context{link, windowDialogs, [&quitGuard] {
                           if (quitGuard.mayQuit())
                               QApplication::quit(); // quitting closes every window
                       }};
    QSettings settings;
    if (portName.isEmpty())
        portName = settings.value(QStringLiteral("port")).toString();

    try {
        RunHandler(dialogs, [&] {
            // The login window shows first and alone: the main window (its pages, the journal's
            // page, printing) is made when a login first needs it.
            LoginWindow form1(context);
            // The about window too is made when it is first opened.
            std::unique_ptr<AboutBox> aboutBox;
            const auto aboutBoxOnce = [&aboutBox] {
                if (!aboutBox)
                    aboutBox = std::make_unique<AboutBox>();
                return aboutBox.get();
            };
            form1.setAboutBoxFactory(aboutBoxOnce);
            form1.setJournal(&journal);
            std::unique_ptr<MainWindow> form2;
            form1.setMainWindowFactory([&] {
                // Texts go to the register in its code page from the first login on, and the code
                // page loads ICU's tables: it is checked here, as a login begins and before anything
                // is sent, rather than before the login window shows.
                if (!cp1251::available()) {
                    std::fprintf(stderr, "fininspector: %s\n", qPrintable(NoCodePageText));
                    throw AppError(NoCodePageText);
                }
                form2 = std::make_unique<MainWindow>(context);
                form2->setJournal(&journal);
                ConnectWindows(form1, *form2, *aboutBoxOnce());
                return form2.get();
            });
            // A pseudo-terminal (the emulator's) is gone with its program, and its number may
            // belong to somebody's terminal next time: it is not remembered.
            form1.setSignedInObserver([&settings](const QString &port) {
                if (!port.startsWith(QLatin1String("/dev/pts/")) && !port.startsWith(QLatin1String("pts/")))
                    settings.setValue(QStringLiteral("port"), port);
            });
            AddSystemPorts(form1.control<QComboBox>("ComboBox1"), SystemPorts()); // in the list when the window shows
            if (!portName.isEmpty())
                form1.PresetPort(portName);
            form1.show();
            QApplication::exec();
        });
    } catch (...) {
        dialogs.ShowError(QString()); // not an exception of ours: shown without a message
    }
    return 0;
}
