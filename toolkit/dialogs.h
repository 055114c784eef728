#pragma once
#include <QString>

#include <QList>
#include <QPair>

class DeviceLink;

// A question about values that must be read character by character (a registration number, an
// INN): the values are shown in a monospace font, where l and 1, O and 0 differ.
struct ValuesQuestion {
    QString question;                      // the first paragraph
    QList<QPair<QString, QString>> values; // label, value
    QString warning;                       // a line under the values; empty for none
    QString closing;                       // the last paragraph
    // The whole question as plain text, as a recorder or a plain message box shows it.
    QString plainText() const;
    // The same as rich text for a message box: the values in a monospace font, every text escaped.
    QString html() const;
};

// The program's message boxes: ShowMessage (one OK), MessageDlg confirmation (OK, Cancel) and
// the application's error display. Windows talk to this interface; tests record it.
class Dialogs
{
  public:
    virtual ~Dialogs() = default;
    virtual void ShowMessage(const QString &text) = 0;
    // True only when the user answered OK; Cancel is the default answer.
    virtual bool ConfirmOkCancel(const QString &text) = 0;
    // ConfirmOkCancel of the question's plain text, where the box cannot show fonts.
    virtual bool ConfirmValues(const ValuesQuestion &question)
    {
        return ConfirmOkCancel(question.plainText());
    }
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
    bool ConfirmValues(const ValuesQuestion &question) override;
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
    bool ConfirmValues(const ValuesQuestion &question) override { return shown_.ConfirmValues(question); }
    void ShowError(const QString &text) override;

  private:
    Dialogs &shown_;
    DeviceLink &link_;
};

// Every dialog of the application (a name asked, an export, the guide) opens wide enough for
// its whole title: window managers cut a title that does not fit in its middle. Message boxes
// size themselves.
void KeepDialogTitlesWhole();
