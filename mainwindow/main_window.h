#pragma once
#include "actions.h"
#include "date_time_page.h"
#include "device_state_page.h"
#include "eklz_report_page.h"
#include "fiscal_report_page.h"
#include "link/register_client.h"
#include "record/journal.h"
#include "mainwindow/protocol.h"
#include "register_session.h"
#include "register_snapshot.h"
#include "registration_page.h"
#include "toolkit/app_context.h"
#include "toolkit/named_control.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <optional>

#include "ui_main_window.h"

// The login as the journal names it.
inline const QString LoginOperationName = QStringLiteral("вход");

// The main window, the fiscal inspector's console: a menu bar, the frame (password panel, pages,
// three buttons; main_window.ui) as its central widget, and a status bar. Each page is a class of its
// own with a .ui set up on its tab page, which it keeps to itself; `control()` reaches any of them
// by object name.
class MainWindow : public QMainWindow
{
    Q_OBJECT
  public:
    explicit MainWindow(AppContext &app, QWidget *parent = nullptr);
    void setVisible(bool visible) override;

    // The window hands over to the login after a registration request went out; `notice` (none:
    // nothing to say) tells the login window why.
    void HandOverToLogin(const QString &notice);
    // «Сменить ФР»: ends this register's session (journalled) and returns to the login with the
    // port kept, for the next register of the visit.
    void SwitchRegister();
    // The login window: shown again after a registration.
    void setLoginWindow(QWidget *form1) { loginWindow_ = form1; }
    // «О программе» in the menu.
    void setAboutBox(QWidget *aboutBox) { aboutBox_ = aboutBox; }

    // What has been read from the register since the login.
    const RegisterSnapshot &snapshot() const { return session_.snapshot(); }
    // The register's session: what was read, its lock, the password typed for it.
    RegisterSession &session() { return session_; }
    // The status bar's port, factory number and time of the last read.
    void UpdateRegisterLabel();
    // A new login begins: nothing read so far belongs to the register it will reach, and its
    // lock state is for the login to tell.
    void BeginLogin();
    // The one place that enables the operation buttons (and shows the password submission).
    void UpdateActions();

    // ---- The inspection record (inspection_record.cpp)
    // Where each operation's entry is written; none: the journal is not kept (tests).
    void setJournal(Journal *journal);
    // The register as last read, «label: value», for the protocol and the clipboard.
    QList<QPair<QString, QString>> RegisterValues() const;
    ProtocolInput Protocol() const;
    void CopyState();
    void SaveProtocol();
    void PrintProtocol();
    void ShowGuide();
    // Selects a page as the program does: onPageChanged does not run.
    void SelectPageFromProgram(QWidget *page);
    // The login's hand-over: the device state page with its controls as a change to it gives
    // them (the refresh button, the password field disabled), before the window shows and reads.
    void ShowPageAfterLogin();

    // ---- Main window and fiscal-inspector password (main_window.cpp)
    // False blocks the operations (a refused inspector password); true ends the block. The
    // buttons then follow UpdateActions; BitBtn12 shows in the blocked state only.
    void SetOperationsEnabled(bool enabled);
    void onShown();
    // The two reads as the journal names them.
    static OperationInfo StateReading();
    static OperationInfo ClockReading();
    void onClosed();
    void onPageChanged();
    void onPasswordChanged();
    void onCloseWindow();
    void onRefresh();
    void onSubmitPassword();

    // ---- The register's state
    void ReadDeviceState();

    // A control of the frame or of a page by its design object name: how tests and the guide's
    // tour reach the window, which keeps each page's controls to itself.
    template <class T = QWidget> T *control(const char *objectName) const
    {
        return NamedControl<T>(*this, objectName);
    }

  private:
    // Before the pages, which are given it.
    RegisterSession session_;

    // The frame's controls (main_window.ui), and the pages, each with its own controls.
    Ui::TForm2 ui;

  public:
    DeviceStatePage statePage;         // TabSheet9
    RegistrationPage registrationPage; // TabSheet1
    FiscalReportPage fiscalPage;       // TabSheet2
    EklzReportPage eklzPage;           // TabSheet3
    DateTimePage clockPage;            // TabSheet4

  signals:
    // The window has handed back to the login after a registration; the notice says why.
    void signInAgain(const QString &notice);
    // The inspector turned to the next register: the login window starts afresh on the same port.
    void nextRegister(const QString &notice);

  protected:
    void closeEvent(QCloseEvent *event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void setupInspectionRecord();
    void OperationEnded(const OperationReport &report);
    // An event of the visit that sends nothing to the register (another register found, «Сменить
    // ФР»), journalled as an operation that succeeded.
    void JournalEvent(const OperationInfo &info);
    DeviceLink::SendingRecord OperationSending(const OperationReport &report);
    QString SendingProbe(const OperationReport &report);
    JournalEntry EntryOf(const OperationReport &report) const;
    // A visit's id: unique among the visits of every console and run.
    static QString NewVisitId();
    void ShowJournalState();
    void ShowResult(const QString &text);

    void ApplyPageControls(QWidget *page);

    // Wiring of each page's handlers, called once by the constructor.
    void connectFrame();
    void connectSession();

    // The operations of this visit that went out before the register was known (the login
    // itself) went to the one the state read then found.
    void AttributeEntriesTo(const QString &factoryNumber);
    void RegisterSwitched(const QString &before, const QString &after);
    // What was typed on the pages for a register that is no longer the one on the line.
    void clearPageInputs();

    AppContext &app_;

    // The inspection record.
    QWidget *aboutBox_ = nullptr;
    Journal *journal_ = nullptr;
    class QLabel *journalWarning_ = nullptr;
    QList<JournalEntry> sessionEntries_; // of this visit
    QString visit_;                      // this visit's id, in each of its entries
    std::optional<ClockFound> clockBeforeSet_; // the clock as a clock set found it, until it ends
    class JournalView *journalView_ = nullptr;
    class QStatusBar *statusBar_ = nullptr;
    class QLabel *lastResult_ = nullptr;
    class QTimer *resultExpiry_ = nullptr; // clears a result that described something now over
    class QLabel *registerLabel_ = nullptr;
    class QLabel *lockLabel_ = nullptr; // the register's lock in words
    class GuideViewer *guide_ = nullptr;
    QDateTime lastRead_; // when its state or clock was last read whole
    QWidget *loginWindow_ = nullptr;
    bool selectingFromProgram_ = false;
    QWidget *shownPage_ = nullptr; // the page as last taken
    bool centred_ = false;
};
