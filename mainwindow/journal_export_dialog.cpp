/*
 * Takes a range of days from a modal dialog, then a file path, and hands both with the journal to
 * exportJournal. The two date fields hold the range, and the accept button is enabled or disabled
 * as they change. The path is asked for only after the range is accepted, since the suggested name
 * is built from it.
 */
#include "mainwindow/journal_export_dialog.h"
#include "mainwindow/form_dialog.h"
#include "record/journal.h"
#include "record/journal_export.h"
#include "record/spreadsheet.h"

#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>

QString askSpreadsheetPath(QWidget *parent, const QString &title, const QString &suggested)
{
    const QString xlsx = QStringLiteral("Таблица Excel (*.xlsx)"),
                  csv = QStringLiteral("Таблица CSV (*.csv)");
    QString filter = xlsx;
    QString path = QFileDialog::getSaveFileName(parent, title, suggested + QStringLiteral(".xlsx"),
                                                xlsx + QStringLiteral(";;") + csv, &filter);
    // The name's suffix picks the writer; a name without one takes the chosen filter's.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A cancelled dialog gives an empty path, which must stay empty because run() takes it as a
    // cancel. Any other suffix is kept and extended: "report.v2" becomes "report.v2.xlsx" under
    // the Excel filter.
    if (!path.isEmpty() && suffix != QLatin1String("xlsx") && suffix != QLatin1String("csv"))
        path += filter == csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    return path;
}

JournalExportDialog::JournalExportDialog(const Journal &journal, QWidget *parent)
    : QDialog(parent), m_from(new QDateEdit), m_to(new QDateEdit(QDate::currentDate()))
{
    setWindowTitle(QStringLiteral("Экспорт журнала"));
    setUpJournalDays(journal, m_from, m_to);
    m_from->setObjectName(QStringLiteral("exportFrom"));
    m_to->setObjectName(QStringLiteral("exportTo"));
    QPushButton *ok =
        layOutFormDialog(this, {{QStringLiteral("С &дня:"), m_from}, {QStringLiteral("&По день:"), m_to}},
                         QStringLiteral("Выгрузить…"));
    // Equal dates pass, so a single day can be exported; a start after the end disables the
    // button.
    const auto check = [this, ok] { ok->setEnabled(from() <= to()); };
    connect(m_from, &QDateEdit::dateChanged, this, check);
    connect(m_to, &QDateEdit::dateChanged, this, check);
}

QDate JournalExportDialog::from() const
{
    return m_from->date();
}

QDate JournalExportDialog::to() const
{
    return m_to->date();
}

// Cancelling either dialog gives nullopt; failure and success both come back as text.
std::optional<QString> JournalExportDialog::run(QWidget *parent, const Journal &journal)
{
    JournalExportDialog dialog(journal, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location can be empty or name a folder that does not exist, so the home folder
    // stands in.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // For 1 to 31 March 2024 the name is "Журнал_2024-03-01_2024-03-31"; askSpreadsheetPath adds
    // the suffix.
    const QString suggested = QDir(folder).filePath(
        QStringLiteral("Журнал_%1_%2")
            .arg(dialog.from().toString(Qt::ISODate), dialog.to().toString(Qt::ISODate)));
    const QString path = askSpreadsheetPath(parent, QStringLiteral("Экспорт журнала"), suggested);
    if (path.isEmpty())
        return std::nullopt;
    QString error;
    if (!exportJournal(journal, dialog.from(), dialog.to(), path, &error))
        return error;
    return QStringLiteral("Журнал выгружен: ") + QDir::toNativeSeparators(path);
}
