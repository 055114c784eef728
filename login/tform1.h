#pragma once
#include "toolkit/app_context.h"

#include <QWidget>

#include "ui_tform1.h"

class Journal;
class TAboutBox;
class TForm2;

// The login window: the port of the register and its authorization password. The application's
// main form; it stays in memory while hidden and holds the port name every connection opens.
class TForm1 : public QWidget
{
    Q_OBJECT
  public:
    explicit TForm1(AppContext &app, QWidget *parent = nullptr);
    ~TForm1() override;

    // The windows the login hands over to and shows. The main window is either given, or made
    // by the factory when a login first needs it, so the login window shows without it.
    void setMainWindow(TForm2 *form2);
    void setMainWindowFactory(std::function<TForm2 *()> factory) { mainWindowFactory_ = std::move(factory); }
    // The about window: given, or made by the factory when it is first opened.
    void setAboutBox(TAboutBox *aboutBox) { aboutBox_ = aboutBox; }
    void setAboutBoxFactory(std::function<TAboutBox *()> factory) { aboutBoxFactory_ = std::move(factory); }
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

    void Edit2Change();
    void Edit2KeyPress();
    void Button2Click();
    void Button1Click();
    void Button3Click();
    void FormClose();

    Ui::TForm1 ui;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    bool SignIn();
    void OpenMainWindow();
    TForm2 *mainWindow();

    AppContext &app_;
    TForm2 *form2_ = nullptr;
    std::function<TForm2 *()> mainWindowFactory_;
    TAboutBox *aboutBox_ = nullptr;
    std::function<TAboutBox *()> aboutBoxFactory_;
    bool centred_ = false;
    std::function<void(const QString &)> signedIn_;
    Journal *journal_ = nullptr;
};
