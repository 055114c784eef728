#include "record/journal_export.h"

#include "record/file_io.h"
#include "record/form_dialog.h"
#include "record/journal.h"
#include "record/journal_chain.h"
#include "record/journal_check_notes.h"
#include "record/journal_view.h"

#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Each day's lines in order, with their place; false with *why when a file that is there could
// not be read. `entry` is empty for a line that is no entry.
bool forEachJournalLine(const Journal &journal, QDate from, QDate to,
                        const std::function<void(const QString &file, qint64 offset, const QByteArray &line,
                                                 const std::optional<JournalEntry> &entry)> &use,
                        QString *why)
{
    for (const QDate day : journal.days()) {
        if (day < from || day > to)
            continue;
        const QString path = journal.dayFilePath(day);
        int err = 0;
        const int fd = openRegularFile(path, O_RDONLY, &err);
        if (fd < 0) {
            *why = QStringLiteral("журнал недоступен: ") + fileErrorText(err, PathKind::File, path);
            return false;
        }
        const QString name = QFileInfo(path).fileName();
        qint64 offset = 0;
        forEachLine(fd, 0, [&](const QByteArray &line, bool complete) {
            if (!line.trimmed().isEmpty())
                use(name, offset, line, complete ? parseJournalLine(line) : std::nullopt);
            offset += line.size() + 1;
            return true;
        });
        ::close(fd);
    }
    return true;
}

bool isEscaped(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}
} // namespace

QString csvField(const QString &text)
{
    // Control characters (a newline, a tab, a direction override) are shown, not obeyed.
    QString field;
    field.reserve(text.size());
    for (const QChar c : text) {
        if (!isEscaped(c))
            field += c;
        else if (c == u'\n')
            field += QStringLiteral("\\n");
        else if (c == u'\r')
            field += QStringLiteral("\\r");
        else if (c == u'\t')
            field += QStringLiteral("\\t");
        else
            field += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    // A spreadsheet runs a cell that starts so as a formula.
    const bool formula = !field.isEmpty() && QStringLiteral("=+-@").contains(field.front());
    if (formula)
        field.prepend(QLatin1Char('\''));
    // Some spreadsheets split at commas whatever the separator: a field with one is quoted too.
    if (formula || field.contains(QLatin1Char(';')) || field.contains(QLatin1Char(',')) ||
        field.contains(QLatin1Char('"')) || field != field.trimmed())
        field = QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return field;
}

QStringList csvTitles()
{
    return {QStringLiteral("№ записи"),       journalColumnTitle(Time),
            journalColumnTitle(Port),         journalColumnTitle(FactoryNumber),
            journalColumnTitle(Operation),    journalColumnTitle(Parameters),
            journalColumnTitle(Result),       QStringLiteral("Длительность, мс"),
            QStringLiteral("SHA-256 записи"), QStringLiteral("Целостность")};
}

bool exportJournalCsv(const Journal &journal, QDate from, QDate to, const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = QStringLiteral("Журнал не выгружен: ") + why;
        return false;
    };
    if (!from.isValid() || !to.isValid() || from > to)
        return fail(QStringLiteral("начало периода позже его конца"));
    // An «отправлено» entry's outcome may come in a later line: those answered are known first.
    QSet<QString> answered;
    QString why;
    if (!forEachJournalLine(
            journal, from, to.addDays(1),
            [&](const QString &, qint64, const QByteArray &, const std::optional<JournalEntry> &entry) {
                if (entry && !entry->sentId.isEmpty())
                    answered.insert(entry->sentId);
            },
            &why))
        return fail(why);
    // The chain's status of each line, as --verify-journal finds it.
    QHash<QPair<QString, qint64>, QString> breaks;
    for (const JournalBreak &b : verifyJournalWithNotes(journal.folder()).breaks)
        if (b.offset >= 0)
            breaks.insert({QFileInfo(b.file).fileName(), b.offset}, breakText(b));

    const bool written = replaceFileAtomically(
        path,
        [&](const QString &temp, QString *writeWhy) {
            int err = 0;
            const int fd = openRegularFile(temp, O_WRONLY | O_TRUNC, &err);
            if (fd < 0) {
                *writeWhy = fileErrorText(err, PathKind::File, path);
                return false;
            }
            QByteArray buffer = "\xEF\xBB\xBF";
            const auto row = [&buffer](const QStringList &fields) {
                QStringList quoted;
                for (const QString &field : fields)
                    quoted << csvField(field);
                buffer += quoted.join(QLatin1Char(';')).toUtf8() + "\r\n";
            };
            row(csvTitles());
            bool ok = true;
            const bool read = forEachJournalLine(
                journal, from, to,
                [&](const QString &file, qint64 offset, const QByteArray &line,
                    const std::optional<JournalEntry> &entry) {
                    const QString status = breaks.value({file, offset}, QStringLiteral("цела"));
                    QStringList fields;
                    if (entry) {
                        fields << (entry->sequence > 0 ? QString::number(entry->sequence) : QString());
                        for (const int column : {Time, Port, FactoryNumber, Operation, Parameters, Result})
                            fields << journalCellText(*entry, column, answered.contains(entry->id),
                                                      QStringLiteral("dd.MM.yyyy HH:mm:ss"));
                        fields << (entry->stage == JournalEntry::Stage::Sent
                                       ? QString()
                                       : QString::number(entry->durationMs))
                               << entry->digest << status;
                    } else {
                        fields << QString() << QString() << QString() << QString() << QString() << QString()
                               << QString() << QString() << lineDigest(line) << status;
                    }
                    row(fields);
                    if (ok && buffer.size() > (1 << 20)) {
                        ok = writeAll(fd, buffer);
                        buffer.clear();
                    }
                },
                writeWhy);
            const int writeErr = ok && writeAll(fd, buffer) ? 0 : errno;
            ::close(fd);
            if (!read)
                return false;
            if (writeErr) {
                *writeWhy = fileErrorText(writeErr, PathKind::File, path);
                return false;
            }
            return true;
        },
        &why);
    return written || fail(why);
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

std::optional<QString> JournalExportDialog::run(QWidget *parent, const Journal &journal)
{
    JournalExportDialog dialog(journal, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString suggested = QDir(folder).filePath(
        QStringLiteral("Журнал_%1_%2.csv")
            .arg(dialog.from().toString(Qt::ISODate), dialog.to().toString(Qt::ISODate)));
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Экспорт журнала"), suggested,
                                                      QStringLiteral("Таблица CSV (*.csv)"));
    if (path.isEmpty())
        return std::nullopt;
    QString error;
    if (!exportJournalCsv(journal, dialog.from(), dialog.to(), path, &error))
        return error;
    return QStringLiteral("Журнал выгружен: ") + QDir::toNativeSeparators(path);
}
