// The inspection record around the register's pages: the journal of operations (on disk and
// on its own page), the status bar that states each result, the inspection protocol, the
// menu bar and the keys. Nothing here talks to the register.
#include "journal_windows.h"
#include "mainwindow/guide_viewer.h"
#include "record/journal_check_notes.h"
#include "record/journal_export.h"
#include "mainwindow/journal_view.h"
#include "mainwindow/printer_choice.h"
#include "mainwindow/protocol.h"
#include "mainwindow/protocol_details.h"
#include "main_window.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"
#include "toolkit/plain_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>

namespace
{
// Operations whose result describes something that ends by itself (a report printing, a print
// stopped): the status bar clears it after a minute.
bool EndsOnItsOwn(OperationKind kind)
{
    return kind == OperationKind::FiscalReport || kind == OperationKind::EklzReport ||
           kind == OperationKind::StopPrinting;
}
constexpr int ResultOfEndedThingMs = 60 * 1000;


QString NotSentForItsRecord(const QString &why)
{
    return QStringLiteral("Запрос не отправлен в ФР: операцию нельзя отменить, а её запись не удалось "
                          "сохранить в журнале.\n") +
           why +
           QStringLiteral("\nУстраните причину (место на диске, права на папку журнала) и повторите "
                          "операцию.");
}
} // namespace
void MainWindow::setupInspectionRecord()
{
    auto *menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MenuBar"));
    QMenu *file = menu->addMenu(QStringLiteral("&Файл"));
    file->addAction(QStringLiteral("&Сохранить протокол…"), QKeySequence::Save, this,
                    [this] { RunWithFocusKept(app_.dialogs, [this] { SaveProtocol(); }); });
    file->addAction(QStringLiteral("&Печать протокола…"), QKeySequence::Print, this,
                    [this] { RunWithFocusKept(app_.dialogs, [this] { PrintProtocol(); }); });
    AddJournalActions(file, this, &journal_, app_.dialogs, [this](const QString &said) { ShowResult(said); },
                      false);
    file->addSeparator();
    file->addAction(QStringLiteral("Сменить &ФР"), this,
                    [this] { RunWithFocusKept(app_.dialogs, [this] { SwitchRegister(); }); })
        ->setObjectName(QStringLiteral("SwitchRegisterAction"));
    file->addAction(QStringLiteral("&Выход"), this, [this] { app_.terminate(); });
    QMenu *help = menu->addMenu(QStringLiteral("&Справка"));
    help->addAction(QStringLiteral("&Руководство пользователя"), QKeySequence::HelpContents, this,
                    [this] { ShowGuide(); });
    help->addAction(QStringLiteral("&О программе"), this, [this] {
        if (aboutBox_)
            aboutBox_->show();
    });
    setMenuBar(menu);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("StatusBar"));
    statusBar_->setSizeGripEnabled(false);
    // A long result (a protocol's path) is cut with «…», not a reason for the window to grow;
    // its tooltip holds it whole.
    lastResult_ = ElidingLabel(statusBar_);
    lastResult_->setObjectName(QStringLiteral("LastResult"));
    statusBar_->addWidget(lastResult_, 1);
    resultExpiry_ = new QTimer(this);
    resultExpiry_->setObjectName(QStringLiteral("ResultExpiry"));
    resultExpiry_->setSingleShot(true);
    resultExpiry_->setInterval(ResultOfEndedThingMs);
    connect(resultExpiry_, &QTimer::timeout, this, [this] { ShowResult(QString()); });
    // The journal's own warning, never drawn over the result; gone once nothing waits.
    journalWarning_ = PlainLabel(statusBar_);
    journalWarning_->setObjectName(QStringLiteral("JournalWarning"));
    journalWarning_->setStyleSheet(QStringLiteral("color: #b00000;"));
    journalWarning_->hide();
    statusBar_->addWidget(journalWarning_);
    // The lock as read at the login and since, in words (whole in its tooltip): as wide as its
    // words, the rest of the bar is the result's; cut only where the window is too narrow.
    lockLabel_ = ElidingLabel(statusBar_);
    lockLabel_->setObjectName(QStringLiteral("LockLabel"));
    lockLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    statusBar_->addPermanentWidget(lockLabel_);
    registerLabel_ = PlainLabel(statusBar_);
    registerLabel_->setObjectName(QStringLiteral("RegisterLabel"));
    statusBar_->addPermanentWidget(registerLabel_);
    setStatusBar(statusBar_);

    journalView_ = new JournalView;
    journalView_->setObjectName(QStringLiteral("TabSheetJournal"));
    ui.PageControl1->addTab(journalView_, QStringLiteral("Журнал"));

    // F5 refreshes where «Обновить» is shown; Ctrl+C on the state page copies its values.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] {
        if (ui.BitBtn8->isVisible() && ui.BitBtn8->isEnabled())
            ui.BitBtn8->click();
    });
    // An edit with the focus keeps Ctrl+C for itself (Qt gives it the key first).
    auto *copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, [this] {
        if (ui.PageControl1->currentWidget() == ui.TabSheet9)
            CopyState();
    });
    // Ctrl+Tab and Ctrl+Shift+Tab (Ctrl+PgDn, Ctrl+PgUp) turn the page wherever the focus is, a
    // field or the closings table included; the focus goes to the tabs, where the arrows go on.
    const auto turnPage = [this](int step) {
        QTabWidget *tabs = ui.PageControl1;
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        tabs->setCurrentIndex((tabs->currentIndex() + step + tabs->count()) % tabs->count());
    };
    for (const auto &[keys, step] : {std::pair{QKeySequence::keyBindings(QKeySequence::NextChild)
                                                   << QKeySequence(Qt::CTRL | Qt::Key_PageDown),
                                               1},
                                     std::pair{QKeySequence::keyBindings(QKeySequence::PreviousChild)
                                                   << QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                                               -1}}) {
        auto *shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        // A copy: clang 14 cannot capture a structured binding.
        connect(shortcut, &QShortcut::activated, this, [turnPage, by = step] { turnPage(by); });
    }
    // Every button has its key: Alt and the underlined letter (two «Выполнить» on a page take
    // Alt+В in turn, and Space presses the one chosen).
    ui.BitBtn4->setText(QStringLiteral("&Закрыть"));
    ui.BitBtn8->setText(QStringLiteral("&Обновить"));
    ui.BitBtn12->setText(QStringLiteral("&Подача пароля фининспектора"));
    for (const auto &[name, text] : std::initializer_list<std::pair<const char *, const char16_t *>>{
             {"BitBtn11", u"Зап&росить"},
             {"ExportClosingsButton", u"&Экспорт в таблицу…"},
             {"BitBtn2", u"&Выполнить"},
             {"BitBtn3", u"&Выполнить"},
             {"BitBtn5", u"&Выполнить"},
             {"BitBtn7", u"&Выполнить"},
             {"BitBtn1", u"Пре&кратить печать отчёта"},
             {"BitBtn10", u"&Выполнить"},
             {"BitBtn9", u"&Установить"},
             {"BitBtn6", u"&Выполнить"}})
        control<QPushButton>(name)->setText(QString::fromUtf16(text));

    visit_ = NewVisitId();
    app_.link.setOperationObserver([this](const OperationReport &report) { OperationEnded(report); });
    app_.link.setSendingObserver([this](const OperationReport &report) { return OperationSending(report); });
    app_.link.setSendingProbe([this](const OperationReport &report) { return SendingProbe(report); });
    UpdateRegisterLabel();
}

QString MainWindow::NewVisitId()
{
    static qint64 count = 0;
    return QStringLiteral("%1-%2-%3")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz")))
        .arg(QCoreApplication::applicationPid())
        .arg(++count);
}

void MainWindow::setJournal(Journal *journal)
{
    journal_ = journal;
    journalView_->setJournal(journal);
}

JournalEntry MainWindow::EntryOf(const OperationReport &report) const
{
    JournalEntry entry;
    entry.when = report.started;
    entry.port = report.portName;
    entry.factoryNumber = snapshot().factoryNumberOrUnknown();
    entry.kind = report.info.kind;
    entry.visit = visit_;
    entry.operation = report.info.name;
    entry.parameters = report.info.parameters;
    // What the operation found is kept as data: the visit's protocol is made from the journal
    // alone as from the window.
    const RegisterSnapshot &s = snapshot();
    const bool readNow = s.clock && s.clockReadAt.isValid() && s.clockReadAt >= report.started;
    switch (report.info.kind) {
    case OperationKind::Login:
        // The login that lets the inspector in notes the short status it read, lock bits and all.
        entry.letIn = session_.lock().loginTime.isValid() && session_.lock().loginTime >= report.started;
        if (entry.letIn)
            entry.lockFlags = session_.lock().loginFlags;
        break;
    case OperationKind::StateRead:
        if (s.stateRead() && s.stateReadAt >= report.started)
            entry.state = s.stateValues();
        [[fallthrough]];
    case OperationKind::ClockRead:
        if (readNow)
            entry.clock = s.clock->found();
        break;
    case OperationKind::ClockSet:
        entry.clockBefore = clockBeforeSet_;
        if (report.outcome == Outcome::Success && readNow)
            entry.clock = s.clock->found();
        break;
    case OperationKind::DayTotals:
        if (s.dayTotals && s.dayTotalsReadAt >= report.started) {
            entry.closingsSummary = s.dayTotals->review.summary();
            entry.closings = s.dayTotals->review.anomalies();
        }
        break;
    default:
        break;
    }
    entry.outcome = report.outcome;
    entry.code = report.code;
    entry.durationMs = report.durationMs;
    entry.sentId = report.sentId;
    if (report.outcome == Outcome::Refused) {
        const std::optional<std::uint8_t> detail =
            report.detail >= 0 ? std::optional<std::uint8_t>(std::uint8_t(report.detail)) : std::nullopt;
        // A refusal by the register's state has no code: its note says why.
        entry.detail = report.code >= 0 ? ResultCodeMeaning(ResultCode(report.code), detail).value_or(QString())
                                        : report.note;
    } else if (report.outcome == Outcome::PortFailure) {
        entry.detail = PortFailureCause(report.openFailure, report.portName, report.openDetail);
    } else if (report.outcome == Outcome::Success || report.outcome == Outcome::Unconfirmed ||
               report.outcome == Outcome::NotSent) {
        entry.detail = report.note;
    }
    return entry;
}

// The irreversible request is about to go out: its record is on disk first, so that a crash
// from here on leaves it, «отправлено», with no outcome. When it cannot be written the request
// is not sent, and the inspector is told why and what to do.
DeviceLink::SendingRecord MainWindow::OperationSending(const OperationReport &report)
{
    // What a clock set changes: the register's clock just before, as last read and gone on since.
    const std::optional<RegisterSnapshot::Clock> &clock = snapshot().clock;
    clockBeforeSet_.reset();
    if (report.info.kind == OperationKind::ClockSet && clock && clock->value().isValid())
        clockBeforeSet_ = RegisterSnapshot::Clock::of(clock->now(), QDateTime::currentDateTime()).found();
    if (!journal_)
        return {};
    JournalEntry entry = EntryOf(report);
    const QString id = journal_->appendSent(entry);
    ShowJournalState();
    if (!id.isEmpty())
        sessionEntries_.append(entry);
    if (!id.isEmpty())
        return {id, {}};
    return {{}, NotSentForItsRecord(journal_->lastError())};
}

// Before the port opens for an irreversible request: a journal that cannot take its record
// stops it with the port untouched (no password exchange goes first).
QString MainWindow::SendingProbe(const OperationReport &report)
{
    if (!journal_ || !report.sentId.isEmpty() || !report.info.irreversible)
        return {};
    const bool writable = journal_->canWrite();
    ShowJournalState();
    return writable ? QString() : NotSentForItsRecord(journal_->lastError());
}

void MainWindow::OperationEnded(const OperationReport &report)
{
    JournalEntry entry = EntryOf(report);
    if (report.info.kind == OperationKind::ClockSet)
        clockBeforeSet_.reset();
    // On disk before the window states it. The journal never holds an operation up: an entry it
    // cannot write waits in memory, and the status bar says so until it is written.
    if (journal_) {
        journal_->append(entry);
        journalView_->refresh();
        ShowJournalState();
    }
    sessionEntries_.append(entry);

    if (report.outcome == Outcome::Success) {
        ShowResult(report.note.isEmpty() ? report.info.successText
                                         : report.info.successText + QStringLiteral("; ") + report.note);
        // «Отчёт принят ФР, идёт печать» is not true for long: the print ends on its own.
        if (EndsOnItsOwn(report.info.kind))
            resultExpiry_->start();
        if (report.info.kind == OperationKind::StateRead || report.info.kind == OperationKind::ClockRead)
            lastRead_ = QDateTime::currentDateTime();
    } else {
        ShowResult(report.info.name + QStringLiteral(": ") + outcomeText(entry));
    }
    UpdateRegisterLabel();
}

// The whole text stays in the tooltip where the bar is too narrow for it.
void MainWindow::ShowResult(const QString &text)
{
    resultExpiry_->stop();
    lastResult_->setText(text);
    SetPlainToolTip(lastResult_, text);
}

void MainWindow::ShowJournalState()
{
    const QString warning = journal_ ? journal_->warningText() : QString();
    journalWarning_->setText(warning);
    SetPlainToolTip(journalWarning_, warning);
    journalWarning_->setVisible(!warning.isEmpty());
}

void MainWindow::UpdateRegisterLabel()
{
    // The port as typed and the number as the register gave it: bounded and isolated.
    QStringList parts{QStringLiteral("Порт: ") + (app_.link.portName().isEmpty()
                                                      ? QStringLiteral("—")
                                                      : isolatedText(app_.link.portName()))};
    if (snapshot().factoryNumber)
        parts << QStringLiteral("ФР № ") + isolatedText(*snapshot().factoryNumber);
    if (lastRead_.isValid())
        parts << QStringLiteral("прочитан в ") + lastRead_.toString(QStringLiteral("hh:mm:ss"));
    registerLabel_->setText(parts.join(QStringLiteral("  ·  ")));
    const RegisterLock &lock = session_.lock();
    lockLabel_->setText(lock.inWords());
    SetPlainToolTip(lockLabel_, lock.inWords());
    lockLabel_->setStyleSheet(lock.any() ? QStringLiteral("color: #b00000;") : QString());
}

QList<QPair<QString, QString>> MainWindow::RegisterValues() const
{
    return snapshot().values();
}

void MainWindow::CopyState()
{
    QStringList lines;
    for (const auto &[label, value] : RegisterValues())
        lines << label + QStringLiteral(": ") + value;
    if (lines.isEmpty())
        return;
    QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
    ShowResult(QStringLiteral("Состояние ФР скопировано в буфер обмена"));
}

// A protocol covers the register it describes: this visit's entries that went to it, drawn as
// the journal's protocol draws them.
ProtocolInput MainWindow::Protocol() const
{
    const QString number = snapshot().factoryNumberOrUnknown();
    ProtocolInput input = visitProtocol(entriesOfRegister(sessionEntries_, number), number);
    input.pcTime = QDateTime::currentDateTime();
    AddProtocolDetails(input, number);
    // An entry written since from the waiting ones has its digest now.
    if (journal_ && !input.entries.isEmpty() && input.lastEntryDigest.isEmpty())
        input.lastEntryDigest = journal_->digestOf(input.entries.last().id);
    return input;
}

void MainWindow::SaveProtocol()
{
    if (!ProtocolDetailsKnown(this, snapshot().factoryNumberOrUnknown()))
        return;
    const ProtocolInput input = Protocol();
    const QString said = SaveProtocolAs(
        this, input, input.visitStart.isValid() ? input.visitStart.date() : QDate::currentDate(), app_.dialogs);
    if (!said.isEmpty())
        ShowResult(said);
}

void MainWindow::PrintProtocol()
{
    if (!ProtocolDetailsKnown(this, snapshot().factoryNumberOrUnknown()))
        return;
    QPrinter printer(QPrinter::HighResolution);
    QSettings settings;
    restoreLastPrinter(&printer, settings); // before the page setup: a new queue brings its own
    setupProtocolPrinter(&printer);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("Протокол проверки"));
    const ProtocolInput input = Protocol();
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
            [&input](QPrinter *p) { printProtocol(input, p); });
    if (preview.exec() == QDialog::Accepted)
        rememberPrinter(printer, settings);
}

void MainWindow::ShowGuide()
{
    if (!guide_)
        guide_ = new GuideViewer(this);
    guide_->show();
    guide_->raise();
    guide_->activateWindow();
}
