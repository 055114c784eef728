#pragma once
#include <QString>

class DeviceLink;

// The program's message boxes: ShowMessage (one OK), MessageDlg confirmation (OK, Cancel) and
// the application's error display. Windows talk to this interface; tests record it.
class Dialogs
{
  public:
    virtual ~Dialogs() = default;
    virtual void ShowMessage(const QString &text) = 0;
    // True only when the user answered OK; Cancel is the default answer.
    virtual bool ConfirmOkCancel(const QString &text) = 0;
    // An operation ended with an error (a conversion error, a text the register cannot take).
    virtual void ShowError(const QString &text) = 0;
};

// Modal message boxes captioned with the application title.
class MessageBoxDialogs : public Dialogs
{
  public:
    static const QString &title();
    void ShowMessage(const QString &text) override;
    bool ConfirmOkCancel(const QString &text) override;
    void ShowError(const QString &text) override;
};

// Keeps each failed operation's journal entry before the message that tells the failure: a
// console killed while the message is up has the entry on disk.
class SettlingDialogs : public Dialogs
{
  public:
    SettlingDialogs(Dialogs &shown, DeviceLink &link) : shown_(shown), link_(link) {}
    void ShowMessage(const QString &text) override;
    bool ConfirmOkCancel(const QString &text) override { return shown_.ConfirmOkCancel(text); }
    void ShowError(const QString &text) override;

  private:
    Dialogs &shown_;
    DeviceLink &link_;
};
