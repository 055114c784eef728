#include "login_window.h"
#include "journal_windows.h"
#include "link/cp1251.h"
#include "login/login_checks.h"
#include "about_box.h"
#include "main_window.h"
#include "toolkit/accessibility.h"
#include "toolkit/handlers.h"
#include "toolkit/operation_run.h"
#include "toolkit/plain_text.h"
#include "toolkit/wayland_title_bar.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>

namespace
{
// The login's message boxes, and the notice that says what the login waits for and on which
// port while it talks to the register (a silent register keeps it 7 s a read). A message box
// shows without the notice: the waiting is over.
class PortWaitNotice : public Dialogs
{
  public:
    PortWaitNotice(QLabel *label, Dialogs &dialogs) : label_(label), dialogs_(dialogs) {}
    void ShowWaiting(const QString &portName)
    {
        label_->setText(QStringLiteral("Ожидание ответа ФР на порту «%1»…").arg(portName));
        label_->show();
        // Painted now: the reads block the window until the register answers or the time is up.
        label_->window()->layout()->activate();
        label_->window()->repaint();
    }
    ~PortWaitNotice() override { label_->hide(); }
    PortWaitNotice(const PortWaitNotice &) = delete;
    PortWaitNotice &operator=(const PortWaitNotice &) = delete;

    void ShowMessage(const QString &text) override
    {
        label_->hide();
        dialogs_.ShowMessage(text);
    }
    bool ConfirmOkCancel(const QString &text) override
    {
        label_->hide();
        return dialogs_.ConfirmOkCancel(text);
    }
    void ShowError(const QString &text) override
    {
        label_->hide();
        dialogs_.ShowError(text);
    }

  private:
    QLabel *label_;
    Dialogs &dialogs_;
};
} // namespace

LoginWindow::LoginWindow(AppContext &app, QWidget *parent) : QWidget(parent), app_(app)
{
    // Fixed border with the close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui.setupUi(this);
    AddOwnTitleBarOnWayland(this);
    ExposeAsDialog(this);
    ShowLabelsAsPlainText(this);
    ui.ComboBox1->setCurrentIndex(0);
    ui.ComboBox1->setFocus();

    // Every connection opens the port this window names, read afresh each time.
    app_.link.setPortNameSource([this] { return ui.ComboBox1->currentText(); });

    OnChange(ui.Edit2, app_.dialogs, [this] { onPasswordEdited(); });
    OnEnterKey(ui.Edit2, ui.Button2, app_.dialogs, [this] { onPasswordEntered(); });
    OnClick(ui.Button2, app_.dialogs, [this] { onSignIn(); });
    OnClick(ui.Button1, app_.dialogs, [this] { onAbout(); });
    OnClick(ui.Button3, app_.dialogs, [this] { onQuit(); });

    // The journal, its protocols and its export need no register: nothing is signed in to, and
    // nothing is added to the record, to read what it holds.
    auto *menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("LoginMenuBar"));
    QMenu *journal = menu->addMenu(QStringLiteral("&Журнал"));
    AddJournalActions(journal, this, &journal_, app_.dialogs, [this](const QString &said) { showNotice(said); },
                      true);
    layout()->setMenuBar(menu);
}

LoginWindow::~LoginWindow()
{
    app_.link.setPortNameSource({});
}

void LoginWindow::setMainWindow(MainWindow *form2)
{
    form2_ = form2;
    form2_->setLoginWindow(this);
    connect(form2_, &MainWindow::signInAgain, this, &LoginWindow::showNotice);
    // The next register has a password of its own: the one typed for the last is not sent to it.
    connect(form2_, &MainWindow::nextRegister, this, [this](const QString &notice) {
        ui.Edit2->clear();
        ui.Edit2->setFocus();
        showNotice(notice);
    });
}

MainWindow *LoginWindow::mainWindow()
{
    if (!form2_ && mainWindowFactory_)
        setMainWindow(mainWindowFactory_());
    return form2_;
}

void LoginWindow::showNotice(const QString &text)
{
    ui.NoticeLabel->setText(text); // plain text, as the .ui sets it
    ui.NoticeLabel->show();
    QAccessibleEvent shown(ui.NoticeLabel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&shown);
}

void LoginWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!centred_ && screen()) {
        centred_ = true;
        move(screen()->availableGeometry().center() - rect().center());
    }
}

void LoginWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    onWindowClosed();
}

void LoginWindow::onPasswordEdited()
{
    ui.Button2->setEnabled(!ui.Edit2->text().isEmpty());
}

void LoginWindow::onPasswordEntered()
{
    onSignIn();
}

void LoginWindow::onSignIn()
{
    ui.NoticeLabel->hide(); // said; this is the next attempt
    // The login ends as an operation of its own before the main window's reads begin.
    if (!SignIn())
        return;
    if (signedIn_)
        signedIn_(ui.ComboBox1->currentText());
    OpenMainWindow();
}

// The login's exchanges, one operation of the client; true when the main window may open.
bool LoginWindow::SignIn()
{
    // Whatever register answers now, nothing read before is known of it. The main window is made
    // here at the latest: it keeps the journal of this login too.
    if (MainWindow *form2 = mainWindow())
        form2->BeginLogin();
    OperationScope operation(app_.link, {OperationKind::Login, LoginOperationName, {}, QStringLiteral("Вход выполнен")});
    // A character the register cannot take stops the login before anything is sent.
    const QByteArray password = cp1251::encode(ui.Edit2->text());
    PortWaitNotice dialogs(ui.PortWaitLabel, app_.dialogs);
    // The notice shows until the login ends or a message shows.
    const SignInVerdict verdict = RegisterClient(app_.link).signIn(
        password, [&dialogs](const QString &portName) { dialogs.ShowWaiting(portName); });
    const std::optional<QString> message = SignInMessage(verdict);

    using Stop = SignInVerdict::Stop;
    // The register's state, not a code, stopped it: the record says so before the message does.
    if (message && (verdict.stop == Stop::PrinterBusy || verdict.stop == Stop::NoPaper))
        app_.link.markRefused(*message);
    if (message)
        dialogs.ShowMessage(*message);
    if (MainWindow *form2 = mainWindow(); form2 && verdict.next != SignInVerdict::Next::Stop)
        form2->session().setLoginLockFlags(verdict.lockFlags);
    if (verdict.stop == Stop::WrongPassword) {
        ui.Edit2->clear();
        ui.Edit2->setFocus();
    }
    switch (verdict.next) {
    case SignInVerdict::Next::Stop:
        return false;
    case SignInVerdict::Next::OpenMainWindowLocked:
        mainWindow()->SetOperationsEnabled(false);
        break;
    case SignInVerdict::Next::OpenMainWindow:
        break;
    }
    return true;
}

void LoginWindow::OpenMainWindow()
{
    hide();
    // The state page first, so the window never shows another page and then jumps; the reads
    // at show are the same.
    MainWindow *form2 = mainWindow();
    form2->ShowPageAfterLogin();
    form2->show(); // reads the register's clock and state
}

void LoginWindow::PresetPort(const QString &name)
{
    ui.ComboBox1->setCurrentText(name);
    // The port is chosen: what the inspector types next is the password.
    ui.Edit2->setFocus();
}

void LoginWindow::onAbout()
{
    if (!aboutBox_ && aboutBoxFactory_)
        aboutBox_ = aboutBoxFactory_();
    aboutBox_->exec();
}

void LoginWindow::onQuit()
{
    app_.terminate();
}

void LoginWindow::onWindowClosed()
{
    app_.terminate();
}
