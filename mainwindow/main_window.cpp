#include "link/cp1251.h"
#include "tform2.h"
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

namespace
{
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

TForm2::TForm2(AppContext &app, QWidget *parent)
    : QMainWindow(parent), ui(SetUpFrame(this)), statePage(*this, app, ui.TabSheet9),
      registrationPage(*this, app, ui.TabSheet1), fiscalPage(*this, app, ui.TabSheet2),
      eklzPage(*this, app, ui.TabSheet3), clockPage(*this, app, ui.TabSheet4), app_(app)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    connectFrame();
    KeepSizeThroughTheWalk();
    // The partial-report box shares the fiscal report page's handler, which looks only at its
    // own page: ticking it here matters only when a report frame is built.
    OnToggled(eklz.CheckBox4, app_.dialogs, [this] { fiscalPage.onShortFormToggled(); });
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
bool TForm2::focusNextPrevChild(bool next)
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

// The walk's progress panel and «Прервать» show only while it runs: their room is kept while
// they are hidden, so the window and the page around them stay as they were.
void TForm2::KeepSizeThroughTheWalk()
{
    KeepRoomWhenHidden(state.Panel5);
    KeepRoomWhenHidden(state.StopDiagnosticsButton);
    // The panel says two lines while the walk counts (what it does, how far it has come): their
    // height is kept for its row from the start.
    const QString designText = state.Panel5->text();
    state.Panel5->setText(QStringLiteral("—\n—"));
    const int twoLines = state.Panel5->sizeHint().height();
    state.Panel5->setText(designText);
    if (auto *grid = qobject_cast<QGridLayout *>(state.BitBtn11->parentWidget()->layout())) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(state.BitBtn11), &row, &column, &rowSpan, &columnSpan);
        grid->setRowMinimumHeight(row, std::max(grid->rowMinimumHeight(row), twoLines));
    }
}

void TForm2::SelectPageFromProgram(QWidget *page)
{
    selectingFromProgram_ = true;
    ui.PageControl1->setCurrentWidget(page);
    selectingFromProgram_ = false;
}

void TForm2::setVisible(bool visible)
{
    const bool showing = visible && !isVisible();
    if (showing && !centred_ && screen()) {
        // Centred on the screen the first time, before it is mapped; where the user leaves it after.
        centred_ = true;
        ensurePolished();
        layout()->activate();
        resize(size().expandedTo(minimumSizeHint()));
        move(screen()->availableGeometry().center() - rect().center());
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

void TForm2::closeEvent(QCloseEvent *event)
{
    event->accept();
    onClosed();
}

void TForm2::connectFrame()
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
void TForm2::SetOperationsEnabled(bool enabled)
{
    blocked_ = !enabled;
    UpdateActions();
}

// The one place that enables the operation buttons: every change (typing, a read, a refusal, a
// page change) comes here.
void TForm2::UpdateActions()
{
    ActionInputs in;
    in.blocked = blocked_;
    in.passwordGiven = !ui.Edit12->text().isEmpty();
    in.identified = snapshot_.identified();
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

std::optional<ResultCode> TForm2::SubmitInspectorPassword(std::uint8_t fill)
{
    const QByteArray password = cp1251::encode(ui.Edit12->text());
    const RegisterResult<Done> result = RegisterClient(app_.link).submitInspectorPassword(password, fill);
    if (result)
        return rc::Ok;
    if (result.failure().kind == RegisterFailure::NoAnswer)
        return std::nullopt;
    return result.failure().code;
}

void TForm2::ReportUnconfirmed(const QString &notConfirmed, const QString &found)
{
    app_.link.markUnconfirmed(found);
    app_.dialogs.ShowMessage(QStringLiteral("%1: %2.\nПредыдущий ответ ФР мог прийти с опозданием; "
                                            "проверьте состояние ФР.")
                                 .arg(notConfirmed, found));
}

void TForm2::BeginLogin()
{
    snapshot_ = RegisterSnapshot();
    previousFactoryNumber_.reset();
    blocked_ = false;
    ShowRegisterState();
    UpdateActions();
    UpdateRegisterLabel();
}

void TForm2::onShown()
{
    actionStart_ = QDateTime::currentDateTime();
    const auto actionEnds = qScopeGuard([this] { actionStart_ = QDateTime(); });
    OperationScope operation(app_.link, StateReading());
    // After a silent register or a port that will not open, the state read would only wait
    // and say the same again.
    if (clockPage.readClock())
        ReadDeviceState();
}

OperationInfo TForm2::StateReading()
{
    return {QStringLiteral("чтение состояния"), {}, QStringLiteral("Состояние ФР прочитано")};
}

OperationInfo TForm2::ClockReading()
{
    return {QStringLiteral("чтение часов"), {}, QStringLiteral("Часы ФР прочитаны")};
}

void TForm2::onClosed()
{
    app_.terminate();
}

void TForm2::onPageChanged()
{
    QWidget *page = ui.PageControl1->currentWidget();
    ApplyPageControls(page);
    if (page == ui.TabSheet1)
        registrationPage.showRegistrationInForce();
    if (page == ui.TabSheet4) {
        OperationScope operation(app_.link, ClockReading());
        clockPage.readClock();
        UpdateActions();
    }
}

void TForm2::ApplyPageControls(QWidget *page)
{
    const bool passwordPage = page == ui.TabSheet1 || page == ui.TabSheet2;
    ui.BitBtn8->setVisible(page == ui.TabSheet9 || page == ui.TabSheet4);
    ui.Label5->setEnabled(passwordPage);
    ui.Edit12->setEnabled(passwordPage);
    UpdateActions();
    if (passwordPage)
        ui.Edit12->setFocus();
}

void TForm2::ShowPageAfterLogin()
{
    SelectPageFromProgram(ui.TabSheet9);
    ApplyPageControls(ui.TabSheet9);
}

// Typing the password enables the inputs of the pages that send it; the buttons follow
// UpdateActions. Stop printing (BitBtn1) does not follow the password: its request carries none,
// and a report must be stoppable whatever the field holds.
void TForm2::onPasswordChanged()
{
    const bool given = !ui.Edit12->text().isEmpty();
    registrationPage.enableInputs(given);
    fiscalPage.enableInputs(given);
    UpdateActions();
}

void TForm2::onCloseWindow()
{
    app_.terminate();
}

void TForm2::onRefresh()
{
    ui.BitBtn8->setEnabled(false);
    const auto enableAgain = qScopeGuard([this] { ui.BitBtn8->setEnabled(true); });
    const bool statePage = ui.PageControl1->currentWidget() == ui.TabSheet9;
    actionStart_ = QDateTime::currentDateTime();
    const auto actionEnds = qScopeGuard([this] { actionStart_ = QDateTime(); });
    OperationScope operation(app_.link, statePage ? StateReading() : ClockReading());
    if (clockPage.readClock() && statePage)
        ReadDeviceState();
}

void TForm2::onSubmitPassword()
{
    UpdateActions();
    if (!ui.BitBtn12->isEnabled())
        return;
    const OperationInfo submission{QStringLiteral("подача пароля фининспектора"),
                                   {},
                                   QStringLiteral("Пароль фининспектора принят, операции разблокированы")};
    bool accepted = false;
    OperationRun::Run(app_, submission,
                      [&](OperationRun &run) { accepted = InspectorPasswordAccepted(run, 0x00); });
    // The button is gone: the focus goes back to the password, not to the next button.
    if (accepted)
        ui.Edit12->setFocus();
}

bool TForm2::InspectorPasswordAccepted(OperationRun &run, std::uint8_t fill)
{
    const RegisterResult<Done> result =
        run.client().submitInspectorPassword(cp1251::encode(ui.Edit12->text()), fill);
    if (result) {
        if (blocked_)
            SetOperationsEnabled(true); // the register took the password: it is no longer locked
        return true;
    }
    const RegisterFailure &failure = result.failure();
    if (failure.refused() && failure.code == rc::WrongInspectorPassword)
        SetOperationsEnabled(false);
    // A refused password is said, 145 too: the register has just locked itself.
    run.fail(failure, {texts::InspectorPasswordError});
    return false;
}

void TForm2::HandOverToLogin(const QString &notice)
{
    hide();
    if (loginWindow_)
        loginWindow_->show();
    if (!notice.isEmpty())
        emit signInAgain(notice);
}
