#include "link/cp1251.h"
#include "passwords.h"
#include "state_read.h"
#include "main_window.h"
#include "toolkit/conversions.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"
#include "toolkit/inputs.h"
#include "toolkit/operation_run.h"
#include "toolkit/plain_text.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLayout>
#include <QScopeGuard>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <algorithm>

namespace
{
// The window manager's title bar and borders, not known before the window is first mapped.
constexpr int TitleBarAllowance = 32;
constexpr int WindowBorderAllowance = 4;

// The frame (password panel, tabs, three buttons) as the window's central widget, with the
// window's name, title and size as designed; each page's controls are set up by its page.
Ui::TForm2 SetUpFrame(QMainWindow *window)
{
    Ui::TForm2 ui;
    auto *frame = new QWidget(window);
    ui.setupUi(frame);
    window->setObjectName(frame->objectName());
    window->setWindowTitle(frame->windowTitle());
    window->resize(frame->size());
    frame->setObjectName(QStringLiteral("Frame"));
    window->setCentralWidget(frame);
    return ui;
}
} // namespace

MainWindow::MainWindow(AppContext &app, QWidget *parent)
    : QMainWindow(parent), ui(SetUpFrame(this)), statePage(session_, app, ui.TabSheet9),
      registrationPage(session_, app, ui.TabSheet1), fiscalPage(session_, app, ui.TabSheet2),
      eklzPage(session_, app, ui.TabSheet3), clockPage(session_, app, ui.TabSheet4), app_(app)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    connectFrame();
    connectSession();
    setupInspectionRecord();
    ShowLabelsAsPlainText(this);
    KeepDialogTitlesWhole();
    UpdateActions();
}

// Tab goes through the page's fields top to bottom and its buttons (in the page's own order),
// then «Обновить», the password and its submission, «Закрыть» last; the tabs come next, at the
// start of the round. The pages are set up after the frame, so the focus chain alone would run
// password, tabs, frame buttons, then the page (and Qt's setTabOrder does not move the password
// field while the window is made).
bool MainWindow::focusNextPrevChild(bool next)
{
    QWidget *page = ui.PageControl1->currentWidget();
    QList<QWidget *> order{ui.PageControl1->tabBar()};
    for (QWidget *w = nextInFocusChain(); w != this; w = w->nextInFocusChain())
        if (page->isAncestorOf(w))
            order << w;
    order << ui.BitBtn8 << ui.Edit12 << ui.BitBtn12 << ui.BitBtn4;
    const qsizetype at = order.indexOf(focusWidget());
    if (at < 0)
        return QMainWindow::focusNextPrevChild(next);
    const qsizetype n = order.size();
    for (qsizetype step = 1; step < n; ++step) {
        QWidget *candidate = order[((next ? at + step : at - step) % n + n) % n];
        // A widget that hands its focus to another (a date edit to its text) is reached as that one.
        if (candidate->isVisible() && candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus) &&
            !candidate->focusProxy()) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void MainWindow::SelectPageFromProgram(QWidget *page)
{
    selectingFromProgram_ = true;
    ui.PageControl1->setCurrentWidget(page);
    selectingFromProgram_ = false;
}

// The window and the pages redraw and re-enable from the session; the pages tell when their
// inputs change, and the registration when it hands over to the login.
void MainWindow::connectSession()
{
    connect(&session_, &RegisterSession::changed, this, [this] {
        statePage.showState(session_.snapshot());
        UpdateActions();
        UpdateRegisterLabel();
    });
    connect(&session_, &RegisterSession::inspectorPasswordChanged, this, [this](const QString &password) {
        if (ui.Edit12->text() != password)
            ui.Edit12->setText(password);
    });
    connect(&session_, &RegisterSession::identified, this, &MainWindow::AttributeEntriesTo);
    connect(&session_, &RegisterSession::registerSwitched, this, &MainWindow::RegisterSwitched);
    for (PageSignals *page :
         std::initializer_list<PageSignals *>{&registrationPage, &fiscalPage, &eklzPage, &clockPage})
        connect(page, &PageSignals::inputsChanged, this, &MainWindow::UpdateActions);
    connect(&registrationPage, &PageSignals::handOverToLogin, this, &MainWindow::HandOverToLogin);
    connect(&statePage, &PageSignals::resultToShow, this, &MainWindow::ShowResult);
    connect(&clockPage, &PageSignals::clockDateShown, this, [this](int day, int month, int year) {
        // The report pages take the register's date as their default end.
        fiscalPage.showClockDate(day, month, year);
        eklzPage.showClockDate(day, month, year);
    });
}

void MainWindow::setVisible(bool visible)
{
    const bool showing = visible && !isVisible();
    if (showing && !centred_ && screen()) {
        // Centred on the screen the first time, before it is mapped; where the user leaves it after.
        // As large as its pages want, within the screen's free area (panels left out) and the
        // window manager's frame, never above or left of it: a page scrolls what does not fit.
        centred_ = true;
        ensurePolished();
        layout()->activate();
        const QRect area = screen()->availableGeometry();
        const QSize frame(2 * WindowBorderAllowance, TitleBarAllowance + WindowBorderAllowance);
        resize(sizeHint().expandedTo(minimumSizeHint()).boundedTo(area.size() - frame));
        QRect placed(QPoint(), size() + frame);
        placed.moveCenter(area.center());
        move(std::max(placed.left(), area.left()), std::max(placed.top(), area.top()));
    }
    QMainWindow::setVisible(visible);
    // Active when shown, with or without a window manager: the keyboard focus is where the page
    // put it, not left in the login window.
    if (showing)
        activateWindow();
    // The show handler runs once the window is on the screen, so the inspector sees it fill
    // (and, with a silent register, sees what is waiting) instead of no window at all.
    if (showing)
        RunHandler(app_.dialogs, [this] { onShown(); });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    onClosed();
}

void MainWindow::connectFrame()
{
    ui.BitBtn4->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    ui.BitBtn8->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(ui.PageControl1, &QTabWidget::currentChanged, this, [this] {
        // While an operation runs (it lets the window answer between two reads of a walk), a
        // page chosen through the accessibility bus is not taken: its change would read the
        // clock inside the running operation.
        if (!selectingFromProgram_ && app_.link.operationRunning() && shownPage_) {
            SelectPageFromProgram(shownPage_);
            return;
        }
        shownPage_ = ui.PageControl1->currentWidget();
        if (!selectingFromProgram_)
            RunHandler(app_.dialogs, [this] { onPageChanged(); });
    });
    shownPage_ = ui.PageControl1->currentWidget();
    OnChange(ui.Edit12, app_.dialogs, [this] { onPasswordChanged(); });
    OnClick(ui.BitBtn4, app_.dialogs, [this] { onCloseWindow(); });
    OnClick(ui.BitBtn8, app_.dialogs, [this] { onRefresh(); });
    OnClick(ui.BitBtn12, app_.dialogs, [this] { onSubmitPassword(); });
}

// The blocked state lasts from a refused inspector password (or the login's report of that lock)
// until the register accepts a password; while it lasts, only the password can be submitted.
void MainWindow::SetOperationsEnabled(bool enabled)
{
    session_.setBlocked(!enabled);
}

// The one place that enables the operation buttons: every change (typing, a read, a refusal, a
// page change) comes here.
void MainWindow::UpdateActions()
{
    ActionInputs in;
    in.blocked = session_.blocked();
    in.passwordGiven = !ui.Edit12->text().isEmpty();
    in.identified = session_.snapshot().identified();
    in.registrationInputs = registrationPage.inputsValid();
    in.fiscalReportInputs = fiscalPage.inputsValid();
    in.eklzReportInputs = eklzPage.reportInputsValid();
    in.archivePassword = eklzPage.archivePasswordGiven();
    in.winterPassword = clockPage.winterPasswordGiven();
    in.clockInputs = clockPage.setClockInputsValid();
    const ActionStates out = DecideActions(in);
    registrationPage.enableActions(out.registration, out.activation);
    fiscalPage.enableActions(out.fiscalReport);
    eklzPage.enableActions(out.eklzReport, out.closeArchive);
    clockPage.enableActions(out.setClock, out.winterTime);
    ui.BitBtn12->setVisible(out.passwordSubmission);
    // The password button sends Edit12's text: only from a page where it can be typed, and only
    // when something was typed (an empty password is a wrong one, and the register locks itself).
    ui.BitBtn12->setEnabled(ui.Edit12->isEnabled() && in.passwordGiven);
}

void MainWindow::BeginLogin()
{
    session_.beginLogin();
}

void MainWindow::AttributeEntriesTo(const QString &factoryNumber)
{
    // The journal on disk keeps what was known when each entry was written.
    const QString unknown = RegisterSnapshot().factoryNumberOrUnknown();
    auto entry = sessionEntries_.rbegin();
    for (; entry != sessionEntries_.rend() && entry->factoryNumber == unknown; ++entry) {
        entry->factoryNumber = factoryNumber;
        if (entry->kind == OperationKind::Login) {
            ++entry;
            break;
        }
    }
    // The refused logins before it were attempts at the register this one reached (as the
    // journal's protocol takes them too).
    for (; entry != sessionEntries_.rend() && entry->factoryNumber == unknown; ++entry)
        if (entry->kind == OperationKind::Login && entry->outcome != Outcome::Success)
            entry->factoryNumber = factoryNumber;
}

// Another register answers on the port: nothing typed for the one before reaches it. The
// passwords and every page's inputs are cleared, and the switch is said and journalled.
void MainWindow::RegisterSwitched(const QString &before, const QString &after)
{
    ui.Edit12->clear();
    clearPageInputs();
    if (const auto &c = session_.snapshot().clock) {
        fiscalPage.showClockDate(c->day, c->month, c->year);
        eklzPage.showClockDate(c->day, c->month, c->year);
    }
    const QString notice =
        QStringLiteral("Подключён другой ФР: заводской номер %1 (был %2)").arg(after, before);
    // The read that found it ends saying so too.
    app_.link.addNote(notice);
    JournalEvent({OperationKind::RegisterSwitched, QStringLiteral("подключён другой ФР"),
                  {{QStringLiteral("был"), before}, {QStringLiteral("стал"), after}},
                  notice});
}

void MainWindow::JournalEvent(const OperationInfo &info)
{
    OperationReport report;
    report.info = info;
    report.portName = app_.link.portName();
    report.started = QDateTime::currentDateTime();
    OperationEnded(report);
}

void MainWindow::ReadDeviceState()
{
    if (ReadRegisterState(app_, session_))
        ui.BitBtn8->setEnabled(true);
}

void MainWindow::onShown()
{
    session_.beginAction();
    const auto actionEnds = qScopeGuard([this] { session_.endAction(); });
    OperationScope operation(app_.link, StateReading());
    // After a silent register or a port that will not open, the state read would only wait
    // and say the same again.
    if (clockPage.readClock())
        ReadDeviceState();
}

OperationInfo MainWindow::StateReading()
{
    return {OperationKind::StateRead, QStringLiteral("чтение состояния"), {}, QStringLiteral("Состояние ФР прочитано")};
}

OperationInfo MainWindow::ClockReading()
{
    return {OperationKind::ClockRead, QStringLiteral("чтение часов"), {}, QStringLiteral("Часы ФР прочитаны")};
}

void MainWindow::onClosed()
{
    app_.terminate();
}

void MainWindow::onPageChanged()
{
    QWidget *page = ui.PageControl1->currentWidget();
    ApplyPageControls(page);
    if (page == ui.TabSheet4) {
        OperationScope operation(app_.link, ClockReading());
        clockPage.readClock();
        UpdateActions();
    }
}

void MainWindow::ApplyPageControls(QWidget *page)
{
    const bool passwordPage = page == ui.TabSheet1 || page == ui.TabSheet2;
    ui.BitBtn8->setVisible(page == ui.TabSheet9 || page == ui.TabSheet4);
    ui.Label5->setEnabled(passwordPage);
    ui.Edit12->setEnabled(passwordPage);
    UpdateActions();
    // A page chosen with the keyboard keeps the focus in the tabs, where the arrows and Ctrl+Tab
    // go on to the next page; one chosen otherwise (a click) takes the password.
    if (passwordPage && !ui.PageControl1->tabBar()->hasFocus())
        ui.Edit12->setFocus();
}

void MainWindow::ShowPageAfterLogin()
{
    SelectPageFromProgram(ui.TabSheet9);
    ApplyPageControls(ui.TabSheet9);
}

// Typing the password enables the inputs of the pages that send it; the buttons follow
// UpdateActions. Stop printing (BitBtn1) does not follow the password: its request carries none,
// and a report must be stoppable whatever the field holds.
void MainWindow::onPasswordChanged()
{
    session_.setInspectorPassword(ui.Edit12->text());
    const bool given = !ui.Edit12->text().isEmpty();
    registrationPage.enableInputs(given);
    fiscalPage.enableInputs(given);
    UpdateActions();
}

void MainWindow::onCloseWindow()
{
    app_.terminate();
}

void MainWindow::onRefresh()
{
    ui.BitBtn8->setEnabled(false);
    const auto enableAgain = qScopeGuard([this] { ui.BitBtn8->setEnabled(true); });
    const bool statePage = ui.PageControl1->currentWidget() == ui.TabSheet9;
    session_.beginAction();
    const auto actionEnds = qScopeGuard([this] { session_.endAction(); });
    OperationScope operation(app_.link, statePage ? StateReading() : ClockReading());
    if (clockPage.readClock() && statePage)
        ReadDeviceState();
}

void MainWindow::onSubmitPassword()
{
    UpdateActions();
    if (!ui.BitBtn12->isEnabled())
        return;
    const OperationInfo submission{OperationKind::PasswordSubmission, QStringLiteral("подача пароля фининспектора"),
                                   {},
                                   QStringLiteral("Пароль фининспектора принят, операции разблокированы")};
    bool accepted = false;
    OperationRun::Run(app_, submission, [&](OperationRun &run) {
        accepted = InspectorPasswordAccepted(run, session_, RegisterClient::Unlocks::Other);
    });
    // The button is gone: the focus goes back to the password, not to the next button.
    if (accepted)
        ui.Edit12->setFocus();
}

void MainWindow::clearPageInputs()
{
    registrationPage.clearInputs();
    fiscalPage.clearInputs();
    eklzPage.clearInputs();
    clockPage.clearInputs();
}

void MainWindow::SwitchRegister()
{
    const QString ended = snapshot().factoryNumber
                              ? QStringLiteral("Сеанс ФР № %1 завершён").arg(*snapshot().factoryNumber)
                              : QStringLiteral("Сеанс ФР завершён");
    JournalEvent({OperationKind::SessionEnded, QStringLiteral("смена ФР"), {}, ended});
    // The visit ends here: the next register's protocol holds nothing of this one's.
    sessionEntries_.clear();
    visit_ = NewVisitId();
    clearPageInputs();
    session_.end();
    hide();
    if (loginWindow_)
        loginWindow_->show();
    emit nextRegister(ended + QStringLiteral(". Подключите следующий ФР и войдите."));
}

void MainWindow::HandOverToLogin(const QString &notice)
{
    hide();
    if (loginWindow_)
        loginWindow_->show();
    if (!notice.isEmpty())
        emit signInAgain(notice);
}
