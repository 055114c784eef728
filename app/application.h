#pragma once
#include "about_box.h"
#include "login_window.h"
#include "main_window.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <functional>

// Wires the windows to each other: the login hands over to the main window, both open the about
// window.
void ConnectWindows(LoginWindow &form1, MainWindow &form2, AboutBox &aboutBox);

// The three windows, created in this order (the login window first: it is the main form) and
// wired to each other. Only the login window is shown at start; the program itself makes the
// main window only when a login first needs it.
struct AppWindows {
    explicit AppWindows(AppContext &app);

    LoginWindow Form1;
    MainWindow Form2;
    AboutBox AboutBox;
};

// What the command line asks the console to do.
enum class CommandLine { Run, Help, Version, Invalid };

// The command line without the program name: nothing, or "--port NAME" ("--port=NAME") to
// preset the login window's port (Run); "-h"/"--help" or "--version" anywhere (Help, Version);
// Invalid for anything else.
CommandLine ParseArguments(const QStringList &arguments, QString &portName);

// Loads Qt's own Russian texts, so standard buttons read "Отмена". False when they are missing.
bool InstallQtTranslation();

// What every run of the console's windows sets on the application: its name, the style that
// shows a password as '*' and Qt's Russian texts. False when the translation is missing.
bool SetUpApplication(QApplication &app);

class Journal;

// Quitting while journal entries still wait to be written asks first: «Отмена» (the default)
// stays, «Записать в файл…» writes them to a file the inspector picks, «Выйти без записи» quits.
class QuitGuard : public QObject
{
  public:
    enum class Answer { Cancel, SaveToFile, QuitAnyway };
    explicit QuitGuard(Journal &journal);
    // True when the program may end now (nothing waits, or the inspector chose so).
    bool mayQuit();

    // The question and the file dialog; the windows' own by default, a script in tests.
    std::function<Answer(const QString &question)> ask;
    std::function<QString()> chooseFile;
    std::function<void(const QString &message)> tell;

  protected:
    // Closing the login or the main window by its title bar asks as well.
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    Journal &journal_;
    bool agreed_ = false;
};

// Start-up: the windows, the message loop, and the application's error display for whatever
// escapes them.
int RunApplication(int argc, char *argv[]);
