/*
 * Turns a range of journal days into rows of typed cells and writes them either as CSV text or as
 * one spreadsheet sheet. Both writers take their rows from forEachExportRow, which goes over the
 * journal twice with a chain check in between: first to learn which requests were answered, then
 * to build the rows. The cells it yields, the names from csvTitles and the sheet's column widths
 * are matched by position alone, so a column added to one must be added to all three. Failures
 * travel up as a reason in words, and the exported file's writer puts its own prefix before it.
 */
#include "record/journal_export.h"

#include "record/file_io.h"
#include "record/journal.h"
#include "record/journal_columns.h"
#include "record/journal_chain.h"
#include "record/journal_check_notes.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Each day's lines in order, with their place; false with *why when a file that is there could
// not be read. `entry` is empty for a line that is no entry.
bool forEachJournalLine(const Journal &journal, QDate from, QDate to,
                        const std::function<bool(const QString &file, qint64 offset, const QByteArray &line,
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
        bool going = true;
        // A blank line gives no row but still moves the offset, which has to stay the true byte
        // position in the file for the break lookup to match. A last line without its newline is
        // passed on as no entry, even if its text would parse.
        forEachLine(fd, 0, [&](const QByteArray &line, bool complete) {
            if (!line.trimmed().isEmpty())
                going = use(name, offset, line, complete ? parseJournalLine(line) : std::nullopt);
            // The line comes without its newline, hence the extra byte: after a 200-byte line at
            // offset 0 the next one starts at 201.
            offset += line.size() + 1;
            return going;
        });
        ::close(fd);
        // A stop asked for by `use` is not a failure: the later days are skipped and the result is
        // still true. False is kept for a file that could not be opened, so a caller that stops
        // early must remember why itself.
        if (!going)
            break;
    }
    return true;
}

// Each line of the days from..to as the export's typed cells, in csvTitles' order; `use` returns
// false to stop. False with *why when the journal could not be read.
bool forEachExportRow(const Journal &journal, QDate from, QDate to,
                      const std::function<bool(const QList<XlsxCell> &)> &use, QString *why)
{
    // An «отправлено» entry's outcome may come in a later line: those answered are known first.
    QSet<QString> answered;
    // One day past `to` is read as well, because a request sent just before midnight may have its
    // outcome in the next day's file. Without it such a request would be shown as unanswered. That
    // extra day adds no rows.
    if (!forEachJournalLine(
            journal, from, to.addDays(1),
            [&](const QString &, qint64, const QByteArray &, const std::optional<JournalEntry> &entry) {
                if (entry && !entry->sentId.isEmpty())
                    answered.insert(entry->sentId);
                return true;
            },
            why))
        return false;
    // The chain's status of each line, as --verify-journal finds it.
    QHash<QPair<QString, qint64>, QString> breaks;
    // The check covers the whole chain whatever the period. A break is looked up by file name and
    // byte offset, so the folder part of its path is dropped to match what forEachJournalLine
    // passes. Breaks with a negative offset belong to no line and get no row; of two at the same
    // offset, the later replaces the earlier.
    for (const JournalBreak &b : verifyJournalWithNotes(journal.folder()).breaks)
        if (b.offset >= 0)
            breaks.insert({QFileInfo(b.file).fileName(), b.offset}, breakText(b));
    return forEachJournalLine(
        journal, from, to,
        [&](const QString &file, qint64 offset, const QByteArray &line,
            const std::optional<JournalEntry> &entry) {
            const QString status = breaks.value({file, offset}, QStringLiteral("цела"));
            // Eight empty cells keep the digest and the status under their own titles. The digest
            // is taken from the raw bytes, the same way a parsed entry gets its own.
            if (!entry)
                return use({{}, {}, {}, {}, {}, {}, {}, {}, lineDigest(line), status});
            QList<XlsxCell> cells;
            // A sequence of 0 means the line carried no number, so the cell stays empty instead of
            // showing a zero.
            cells << (entry->sequence > 0 ? XlsxCell(double(entry->sequence)) : XlsxCell()) << entry->when;
            for (const int column : {Port, FactoryNumber, Operation, Parameters, Result})
                cells << journalCellText(*entry, column, answered.contains(entry->id));
            // A Sent entry is written before the request goes out, so it has no duration to show;
            // a 0 here would read as a measured one.
            cells << (entry->stage == JournalEntry::Stage::Sent ? XlsxCell()
                                                                : XlsxCell(double(entry->durationMs)))
                  << entry->digest << status;
            return use(cells);
        },
        why);
}

QString csvText(const XlsxCell &cell)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return *text;
    // The cast to an integer matters: QString::number on a double keeps six significant digits, so
    // entry 1234567 would come out as 1.23457e+06.
    if (const auto *number = std::get_if<double>(&cell))
        return QString::number(qint64(*number));
    if (const auto *time = std::get_if<QDateTime>(&cell))
        return time->toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    if (const auto *date = std::get_if<QDate>(&cell))
        return date->toString(QStringLiteral("dd.MM.yyyy"));
    return {};
}

} // namespace

// The order here is the order of the cells in forEachExportRow: number, time, five text columns,
// duration, digest, status.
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
    // Returns false so that the last line of the function can be `written || fail(why)`; a null
    // `error` is allowed and just loses the text.
    const auto fail = [error](const QString &why) {
        if (error)
            *error = QStringLiteral("Журнал не выгружен: ") + why;
        return false;
    };
    if (!from.isValid() || !to.isValid() || from > to)
        return fail(QStringLiteral("начало периода позже его конца"));
    QString why;
    const bool written = replaceFileAtomically(
        path,
        [&](const QString &temp, QString *writeWhy) {
            int err = 0;
            const int fd = openRegularFile(temp, O_WRONLY | O_TRUNC, &err);
            if (fd < 0) {
                *writeWhy = fileErrorText(err, PathKind::File, path);
                return false;
            }
            // The byte order mark goes into the buffer ahead of the titles, so it must be put
            // there before the first row.
            QByteArray buffer = "\xEF\xBB\xBF";
            const auto row = [&buffer](const QStringList &fields) {
                QStringList quoted;
                for (const QString &field : fields)
                    quoted << csvField(field);
                buffer += quoted.join(QLatin1Char(';')).toUtf8() + "\r\n";
            };
            row(csvTitles());
            bool ok = true;
            const bool read = forEachExportRow(
                journal, from, to,
                [&](const QList<XlsxCell> &cells) {
                    QStringList fields;
                    for (const XlsxCell &cell : cells)
                        fields << csvText(cell);
                    row(fields);
                    // Rows gather until they pass 1 MiB (1 << 20 is 1048576 bytes), so a long
                    // period does not cost a write per row.
                    if (ok && buffer.size() > (1 << 20)) {
                        ok = writeAll(fd, buffer);
                        buffer.clear();
                    }
                    return true;
                },
                writeWhy);
            const int writeErr = ok && writeAll(fd, buffer) ? 0 : errno;
            ::close(fd);
            // The reason was already filled in by the row walk, so this return comes before the
            // write check, which would overwrite it.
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

bool exportJournalXlsx(const Journal &journal, QDate from, QDate to, const QString &path, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = QStringLiteral("Журнал не выгружен: ") + why;
        return false;
    };
    if (!from.isValid() || !to.isValid() || from > to)
        return fail(QStringLiteral("начало периода позже его конца"));
    QString why;
    // Ten widths for the ten titles, in the same order; the widest, 66, is for the digest.
    const bool written = writeXlsxSheet(
        path, QStringLiteral("Журнал"), csvTitles(), {9, 19, 14, 13, 24, 50, 40, 10, 66, 30},
        [&](const std::function<bool(const QList<XlsxCell> &)> &add, QString *rowsWhy) {
            // If `add` asks to stop, this still returns true, as the journal itself was read
            // without trouble.
            return forEachExportRow(journal, from, to, add, rowsWhy);
        },
        &why);
    return written || fail(why);
}

bool exportJournal(const Journal &journal, QDate from, QDate to, const QString &path, QString *error)
{
    return isXlsxPath(path) ? exportJournalXlsx(journal, from, to, path, error)
                            : exportJournalCsv(journal, from, to, path, error);
}
