// The inspection record around the register's pages: the journal of operations (on disk and
// on its own page), the status bar that states each result, the inspection protocol, the
// menu bar and the keys. Nothing here talks to the register.
#include "record/guide_viewer.h"
#include "record/journal_view.h"
#include "record/printer_choice.h"
#include "record/protocol.h"
#include "tform2.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"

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

void TForm2::setupInspectionRecord()
{
    auto *menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MenuBar"));
    QMenu *file = menu->addMenu(QStringLiteral("&Файл"));
    file->addAction(QStringLiteral("&Сохранить протокол…"), QKeySequence::Save, this,
                    [this] { RunWithFocusKept(app_.dialogs, [this] { SaveProtocol(); }); });
    file->addAction(QStringLiteral("&Печать протокола…"), QKeySequence::Print, this,
                    [this] { RunWithFocusKept(app_.dialogs, [this] { PrintProtocol(); }); });
    file->addSeparator();
    file->addAction(QStringLiteral("&Выход"), this, [this] { app_.terminate(); });
    QMenu *help = menu->addMenu(QStringLiteral("&Справка"));
    help->addAction(QStringLiteral("&Руководство пользователя"), QKeySequence::HelpContents, this,
                    [this] { ShowGuide(); });
    help->addAction(QStringLiteral("&О программе"), this, [this] {
        if (aboutBox_)
            aboutBox_->show();
    });
    layout()->setMenuBar(menu);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("StatusBar"));
    statusBar_->setSizeGripEnabled(false);
    lastResult_ = new QLabel(statusBar_);
    lastResult_->setObjectName(QStringLiteral("LastResult"));
    // A long result (a protocol's path) is cut, not a reason for the window to grow.
    lastResult_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar_->addWidget(lastResult_, 1);
    registerLabel_ = new QLabel(statusBar_);
    registerLabel_->setObjectName(QStringLiteral("RegisterLabel"));
    statusBar_->addPermanentWidget(registerLabel_);
    layout()->addWidget(statusBar_);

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
    UpdateRegisterLabel();
}

void TForm2::setJournal(Journal *journal)
{
    journal_ = journal;
    journalView_->setJournal(journal);
}

void TForm2::OperationEnded(const OperationReport &report)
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
    if (report.outcome == Outcome::Refused) {
        const std::optional<std::uint8_t> detail =
            report.detail >= 0 ? std::optional<std::uint8_t>(std::uint8_t(report.detail)) : std::nullopt;
        entry.detail = ResultCodeMeaning(ResultCode(report.code), detail).value_or(QString());
    } else if (report.outcome == Outcome::PortFailure) {
        entry.detail = PortFailureCause(report.openFailure, report.portName, report.openDetail);
    } else if (report.outcome == Outcome::Success || report.outcome == Outcome::Unconfirmed) {
        entry.detail = report.note;
    }
    sessionEntries_.append(entry);

    // On disk before the window states it. The journal never holds an operation up: a failed
    // write is said once, and the work goes on.
    if (journal_) {
        if (journal_->append(entry)) {
            journalView_->refresh();
        } else if (!journalFailureSaid_) {
            journalFailureSaid_ = true;
            statusBar_->showMessage(journal_->lastError());
        }
    }

    if (report.outcome == Outcome::Success) {
        ShowResult(report.note.isEmpty() ? report.info.successText
                                         : report.info.successText + QStringLiteral("; ") + report.note);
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
    lastResult_->setText(text);
    lastResult_->setToolTip(text);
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

ProtocolInput TForm2::Protocol() const
{
    return {QDateTime::currentDateTime(), app_.link.portName(), RegisterValues(), sessionEntries_};
}

void TForm2::SaveProtocol()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString suggested =
        QDir(folder).filePath(defaultProtocolFileName(snapshot_.factoryNumber.value_or(QString()), QDate::currentDate()));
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
