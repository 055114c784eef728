// The inspection record around the register's pages: the journal of operations (on disk and
// on its own page), the status bar that states each result, the inspection protocol, the
// menu bar and the keys. Nothing here talks to the register.
#include "record/guide_viewer.h"
#include "record/journal_export.h"
#include "record/journal_view.h"
#include "record/printer_choice.h"
#include "record/protocol.h"
#include "tform2.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"
#include "toolkit/plain_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

namespace
{
const QString InspectorNameKey = QStringLiteral("protocol/inspectorName");
// Operations whose result describes something that ends by itself (a report printing, a print
// stopped): the status bar clears it after a minute.
const QStringList EndsOnItsOwn{QStringLiteral("фискальный отчёт"), QStringLiteral("отчёт ЭКЛЗ"),
                               QStringLiteral("прекращение печати")};
constexpr int ResultOfEndedThingMs = 60 * 1000;
} // namespace

void TForm2::setupInspectionRecord()
{
    auto *menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MenuBar"));
    QMenu *file = menu->addMenu(QStringLiteral("&Файл"));
    file->addAction(QStringLiteral("&Сохранить протокол…"), QKeySequence::Save, this,
                    [this] { RunWithFocusKept(app_.dialogs, [this] { SaveProtocol(); }); });
    file->addAction(QStringLiteral("&Печать протокола…"), QKeySequence::Print, this,
                    [this] { RunWithFocusKept(app_.dialogs, [this] { PrintProtocol(); }); });
    file->addAction(QStringLiteral("&Экспорт журнала…"), this, [this] {
        RunWithFocusKept(app_.dialogs, [this] {
            if (!journal_)
                return;
            if (const std::optional<QString> said = JournalExportDialog::run(this, *journal_))
                ShowResult(*said);
        });
    });
    file->addSeparator();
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
    ui.BitBtn4->setText(QStringLiteral("&Закрыть"));
    ui.BitBtn8->setText(QStringLiteral("&Обновить"));
    ui.BitBtn12->setText(QStringLiteral("&Подача пароля фининспектора"));

    app_.link.setOperationObserver([this](const OperationReport &report) { OperationEnded(report); });
    app_.link.setSendingObserver([this](const OperationReport &report) { return OperationSending(report); });
    UpdateRegisterLabel();
}

void TForm2::setJournal(Journal *journal)
{
    journal_ = journal;
    journalView_->setJournal(journal);
}

JournalEntry TForm2::EntryOf(const OperationReport &report) const
{
    JournalEntry entry;
    entry.when = report.started;
    entry.port = report.portName;
    entry.factoryNumber = snapshot_.factoryNumberOrUnknown();
    entry.operation = report.info.name;
    entry.parameters = report.info.parameters;
    entry.outcome = report.outcome;
    entry.code = report.code;
    entry.durationMs = report.durationMs;
    entry.sentId = report.sentId;
    if (report.outcome == Outcome::Refused) {
        const std::optional<std::uint8_t> detail =
            report.detail >= 0 ? std::optional<std::uint8_t>(std::uint8_t(report.detail)) : std::nullopt;
        entry.detail = ResultCodeMeaning(ResultCode(report.code), detail).value_or(QString());
    } else if (report.outcome == Outcome::PortFailure) {
        entry.detail = PortFailureCause(report.openFailure, report.portName, report.openDetail);
    } else if (report.outcome == Outcome::Success || report.outcome == Outcome::Unconfirmed) {
        entry.detail = report.note;
    }
    return entry;
}

// The irreversible request is about to go out: its record is on disk first, so that a crash
// from here on leaves it, «отправлено», with no outcome.
QString TForm2::OperationSending(const OperationReport &report)
{
    if (!journal_)
        return QString();
    JournalEntry entry = EntryOf(report);
    const QString id = journal_->appendSent(entry);
    ShowJournalState();
    return id;
}

void TForm2::OperationEnded(const OperationReport &report)
{
    JournalEntry entry = EntryOf(report);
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
        if (EndsOnItsOwn.contains(report.info.name))
            resultExpiry_->start();
        if (report.info.name == StateReading().name || report.info.name == ClockReading().name)
            lastRead_ = QDateTime::currentDateTime();
    } else {
        ShowResult(report.info.name + QStringLiteral(": ") + outcomeText(entry));
    }
    UpdateRegisterLabel();
}

// The whole text stays in the tooltip where the bar is too narrow for it.
void TForm2::ShowResult(const QString &text)
{
    resultExpiry_->stop();
    lastResult_->setText(text);
    SetPlainToolTip(lastResult_, text);
}

void TForm2::ShowJournalState()
{
    const QString warning = journal_ ? journal_->warningText() : QString();
    journalWarning_->setText(warning);
    SetPlainToolTip(journalWarning_, warning);
    journalWarning_->setVisible(!warning.isEmpty());
}

void TForm2::UpdateRegisterLabel()
{
    QStringList parts{QStringLiteral("Порт: ") +
                      (app_.link.portName().isEmpty() ? QStringLiteral("—") : app_.link.portName())};
    if (snapshot_.factoryNumber)
        parts << QStringLiteral("ФР № ") + *snapshot_.factoryNumber;
    if (lastRead_.isValid())
        parts << QStringLiteral("прочитан в ") + lastRead_.toString(QStringLiteral("hh:mm:ss"));
    registerLabel_->setText(parts.join(QStringLiteral("  ·  ")));
}

QList<QPair<QString, QString>> TForm2::RegisterValues() const
{
    return snapshot_.values();
}

void TForm2::CopyState()
{
    QStringList lines;
    for (const auto &[label, value] : RegisterValues())
        lines << label + QStringLiteral(": ") + value;
    if (lines.isEmpty())
        return;
    QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
    ShowResult(QStringLiteral("Состояние ФР скопировано в буфер обмена"));
}

// A protocol covers the register it describes: the entries of this session that went to it.
ProtocolInput TForm2::Protocol() const
{
    ProtocolInput input;
    input.pcTime = QDateTime::currentDateTime();
    input.port = app_.link.portName();
    input.registerValues = RegisterValues();
    input.entries = entriesOfRegister(sessionEntries_, snapshot_.factoryNumberOrUnknown());
    input.inspectorName = QSettings().value(InspectorNameKey).toString();
    if (snapshot_.registrations && snapshot_.registrations->count != 0)
        input.taxpayerInn = snapshot_.registrations->inn;
    if (journal_ && !input.entries.isEmpty())
        input.lastEntryDigest = journal_->digestOf(input.entries.last().id);
    return input;
}

// The inspector's name heads the protocol and signs it: asked once, remembered after.
bool TForm2::InspectorNameKnown()
{
    QSettings settings;
    if (!settings.value(InspectorNameKey).toString().trimmed().isEmpty())
        return true;
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("Протокол проверки"),
                              QStringLiteral("Фамилия И. О. инспектора:"), QLineEdit::Normal, QString(), &ok)
            .trimmed()
            .left(200);
    if (!ok || name.isEmpty())
        return false;
    settings.setValue(InspectorNameKey, name);
    return true;
}

void TForm2::SaveProtocol()
{
    if (!InspectorNameKnown())
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString suggested = QDir(folder).filePath(
        defaultProtocolFileName(snapshot_.factoryNumber.value_or(QString()), QDate::currentDate()));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить протокол проверки"),
                                                      suggested, QStringLiteral("Документ PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    QString error;
    if (saveProtocolPdf(Protocol(), path, &error))
        ShowResult(QStringLiteral("Протокол сохранён: ") + QDir::toNativeSeparators(path));
    else
        app_.dialogs.ShowMessage(error);
}

void TForm2::PrintProtocol()
{
    if (!InspectorNameKnown())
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

void TForm2::ShowGuide()
{
    if (!guide_)
        guide_ = new GuideViewer(this);
    guide_->show();
    guide_->raise();
    guide_->activateWindow();
}
