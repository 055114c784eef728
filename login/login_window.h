#pragma once
#include "toolkit/app_context.h"
#include "toolkit/named_control.h"

#include <QWidget>

#include "ui_login_window.h"

class Journal;
class AboutBox;
class MainWindow;

// The login window: the port of the register and its authorization password. The application's
// main form; it stays in memory while hidden and holds the port name every connection opens.
class LoginWindow : public QWidget
{
    Q_OBJECT
  public:
    explicit LoginWindow(AppContext &app, QWidget *parent = nullptr);
    ~LoginWindow() override;

    // The windows the login hands over to and shows. The main window is either given, or made
    // by the factory when a login first needs it, so the login window shows without it.
    void setMainWindow(MainWindow *form2);
    void setMainWindowFactory(std::function<MainWindow *()> factory) { mainWindowFactory_ = std::move(factory); }
    // The about window: given, or made by the factory when it is first opened.
    void setAboutBox(AboutBox *aboutBox) { aboutBox_ = aboutBox; }
    void setAboutBoxFactory(std::function<AboutBox *()> factory) { aboutBoxFactory_ = std::move(factory); }
    // The journal its menu shows, makes protocols from and exports, without a register signed in.
    void setJournal(Journal *journal) { journal_ = journal; }
    // A port chosen before the window shows (--port): the focus goes to the password.
    void PresetPort(const QString &name);
    // Told the port name each time a login lets the inspector in.
    void setSignedInObserver(std::function<void(const QString &port)> observer)
    {
        signedIn_ = std::move(observer);
    }

    // A line above the fields saying why the login window is back (a re-registration), shown
    // until the next login attempt.
    void showNotice(const QString &text);

    void onPasswordEdited();
    void onPasswordEntered();
    void onSignIn();
    void onAbout();
    void onQuit();
    void onWindowClosed();

    // A control by its design object name: how tests and the start-up reach the window, which
    // keeps its controls to itself.
    template <class T = QWidget> T *control(const char *objectName) const
    {
        return NamedControl<T>(*this, objectName);
    }

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    Ui::TForm1 ui;
    bool SignIn();
    void OpenMainWindow();
    MainWindow *mainWindow();

    AppContext &app_;
    MainWindow *form2_ = nullptr;
    std::function<MainWindow *()> mainWindowFactory_;
    AboutBox *aboutBox_ = nullptr;
    std::function<AboutBox *()> aboutBoxFactory_;
    bool centred_ = false;
    std::function<void(const QString &)> signedIn_;
    Journal *journal_ = nullptr;
};
