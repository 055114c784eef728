/*
 * Makes inspection protocols and exports from the journal, and shows the journal in a window of
 * its own, for whichever parent and menu ask. A protocol passes through a chain: a visit is
 * chosen, its register's details are asked for if needed, the input is built from the journal, the
 * details are added and a PDF is written. QSettings alone carries the details between the asking
 * and the adding, so ProtocolDetailsKnown has to succeed before AddProtocolDetails. A cancelled
 * step ends the chain with an empty string, which the menu actions take as nothing to say.
 */
#include "journal_windows.h"

#include "record/journal.h"
#include "record/journal_check_notes.h"
#include "mainwindow/journal_export_dialog.h"
#include "record/journal_export.h"
#include "mainwindow/journal_view.h"
#include "mainwindow/protocol.h"
#include "mainwindow/protocol_details.h"
#include "toolkit/dialogs.h"
#include "toolkit/handlers.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <functional>

namespace
{
// A path the inspector chose is shown whole (its file name is at its end), only isolated.
constexpr int MaxPathText = 4096;
} // namespace

bool ProtocolDetailsKnown(QWidget *parent, const QString &factoryNumber)
{
    QSettings settings;
    const ProtocolDetails details = ProtocolDetails::load(settings, factoryNumber);
    // A name alone is not enough: it may come from another register, so the dialog still opens
    // until this register has been asked about.
    if (!details.inspectorName.isEmpty() && details.askedForRegister)
        return true;
    ProtocolDetailsDialog dialog(details, parent);
    // Cancelling stores nothing, so the next protocol for this register asks again.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.details().save(settings, factoryNumber);
    return true;
}

void AddProtocolDetails(ProtocolInput &input, const QString &factoryNumber)
{
    QSettings settings;
    const ProtocolDetails details = ProtocolDetails::load(settings, factoryNumber);
    input.inspectorName = details.inspectorName;
    input.inspectorPosition = details.inspectorPosition;
    input.inspectionOffice = details.inspectionOffice;
    input.taxpayerName = details.taxpayerName;
    input.taxpayerAddress = details.taxpayerAddress;
    input.installationPlace = details.installationPlace;
    if (input.taxpayerInn.isEmpty())
        input.taxpayerInn = details.taxpayerInn;
}

QString SaveProtocolAs(QWidget *parent, const ProtocolInput &input, QDate day, Dialogs &dialogs)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system can name a documents folder that does not exist; the save dialog then starts in
    // the home folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Сохранить протокол проверки"),
        QDir(folder).filePath(defaultProtocolFileName(input.factoryNumber, day)),
        QStringLiteral("Документ PDF (*.pdf)"));
    if (path.isEmpty())
        return {};
    QString error;
    if (!saveProtocolPdf(input, path, &error)) {
        dialogs.ShowMessage(error);
        return {};
    }
    return QStringLiteral("Протокол сохранён: ") + isolatedText(QDir::toNativeSeparators(path), MaxPathText);
}

// Any visit, after any restart: the protocol is made from the journal's files.
QString SaveProtocolFromJournal(QWidget *parent, const Journal &journal, Dialogs &dialogs)
{
    JournalCheckAhead checkAhead(journal.folder());
    ProtocolRangeDialog range(journal, parent);
    if (range.exec() != QDialog::Accepted)
        return {};
    const std::optional<JournalVisit> visit = range.visit();
    // The visit is tested first because the second test reads its factory number.
    if (!visit || !ProtocolDetailsKnown(parent, visit->factoryNumber))
        return {};
    checkAhead.finish();
    ProtocolInput input = protocolFromJournal(journal, *visit, range.from(), range.to());
    // Comes after protocolFromJournal: the INN is filled in only where the input has none, while
    // the other details replace what is there.
    AddProtocolDetails(input, visit->factoryNumber);
    // The suggested file name gets the day the visit started, not the day of saving.
    return SaveProtocolAs(parent, input, visit->start.date(), dialogs);
}

QString ExportJournal(QWidget *parent, const Journal &journal)
{
    return JournalExportDialog::run(parent, journal).value_or(QString());
}

void ShowJournalWindow(QWidget *parent, Journal *journal)
{
    // Closing the dialog only hides it, so a later call finds it by object name and shows it
    // again. The view is given its journal only when the window is made.
    auto *window = parent->findChild<QDialog *>(QStringLiteral("JournalWindow"));
    if (!window) {
        window = new QDialog(parent);
        window->setObjectName(QStringLiteral("JournalWindow"));
        window->setWindowTitle(QStringLiteral("Журнал операций"));
        auto *view = new JournalView(window);
        view->setObjectName(QStringLiteral("TabSheetJournal"));
        view->setJournal(journal);
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(view);
        window->resize(900, 600);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// The actions keep a copy of `said`, but only refer to `dialogs` and to the pointer `journal`
// points at, so both must outlive the actions' connections. These end when `parent` is destroyed.
void AddJournalActions(QMenu *menu, QWidget *parent, Journal *const *journal, Dialogs &dialogs,
                       const std::function<void(const QString &)> &said, bool withPage)
{
    // The journal is looked up when chosen: it may be given after the menu is made.
    if (withPage)
        menu->addAction(QStringLiteral("&Журнал операций…"), parent, [parent, journal, &dialogs] {
            RunWithFocusKept(dialogs, [&] {
                if (*journal)
                    ShowJournalWindow(parent, *journal);
            });
        })->setObjectName(QStringLiteral("JournalPageAction"));
    menu->addAction(QStringLiteral("Протокол из &журнала…"), parent, [parent, journal, &dialogs, said] {
        RunWithFocusKept(dialogs, [&] {
            if (*journal)
                if (const QString text = SaveProtocolFromJournal(parent, **journal, dialogs); !text.isEmpty())
                    said(text);
        });
    })->setObjectName(QStringLiteral("ProtocolFromJournalAction"));
    menu->addAction(QStringLiteral("&Экспорт журнала…"), parent, [parent, journal, &dialogs, said] {
        RunWithFocusKept(dialogs, [&] {
            if (*journal)
                if (const QString text = ExportJournal(parent, **journal); !text.isEmpty())
                    said(text);
        });
    })->setObjectName(QStringLiteral("ExportJournalAction"));
}
