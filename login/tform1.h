#pragma once
#include "toolkit/app_context.h"

#include <QWidget>

#include "ui_tform1.h"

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

    // The windows the login hands over to and shows.
    void setMainWindow(TForm2 *form2);
    void setAboutBox(TAboutBox *aboutBox) { aboutBox_ = aboutBox; }
    // A port chosen before the window shows (--port): the focus goes to the password.
    void PresetPort(const QString &name);
    // Told the port name each time a login lets the inspector in.
    void setSignedInObserver(std::function<void(const QString &port)> observer)
    {
        signedIn_ = std::move(observer);
    }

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

    AppContext &app_;
    TForm2 *form2_ = nullptr;
    TAboutBox *aboutBox_ = nullptr;
    bool centred_ = false;
    std::function<void(const QString &)> signedIn_;
};
