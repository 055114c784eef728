/*
 * Prepares text for spreadsheets and writes .xlsx sheets with libxlsxwriter. visibleControls()
 * serves both outputs: csvField() quotes its result, and writeXlsxSheet() puts it into the text
 * cells. The sheet is built at a temporary path inside replaceFileAtomically(), while the caller's
 * `rows` pushes the data through `add`, one row at a time. Once the workbook is open, each way out
 * passes through workbook_close(), and only then is the result judged.
 */
#include "record/spreadsheet.h"

#include "record/file_io.h"

#include <QFile>

#include <cerrno>
#include <xlsxwriter.h>

namespace
{
// Works on single UTF-16 units. Surrogates have a category of their own, so pairs pass through
// whole.
bool isEscaped(QChar c)
{
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

// The most a cell holds, and the most rows a sheet holds (its titles among them).
constexpr qsizetype MaxCellChars = 32767;
constexpr lxw_row_t MaxRows = 1048576;
} // namespace

QString visibleControls(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (!isEscaped(c))
            shown += c;
        else if (c == u'\n')
            shown += QStringLiteral("\\n");
        else if (c == u'\r')
            shown += QStringLiteral("\\r");
        else if (c == u'\t')
            shown += QStringLiteral("\\t");
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return shown;
}

QString csvField(const QString &text)
{
    // Controls are written out before the checks below, so these see the final text, and no line
    // break is left to split a CSV record.
    QString field = visibleControls(text);
    // A spreadsheet runs a cell that starts so as a formula.
    const bool formula = !field.isEmpty() && QStringLiteral("=+-@").contains(field.front());
    // The apostrophe makes the cell text, and the field is then quoted: =1+1 comes out as "'=1+1".
    // A text such as -5 is treated the same way. Quotes inside a field are doubled, so a"b becomes
    // "a""b".
    if (formula)
        field.prepend(QLatin1Char('\''));
    // Some spreadsheets split at commas whatever the separator: a field with one is quoted too.
    if (formula || field.contains(QLatin1Char(';')) || field.contains(QLatin1Char(',')) ||
        field.contains(QLatin1Char('"')) || field != field.trimmed())
        field = QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return field;
}

bool isXlsxPath(const QString &path)
{
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
}

bool writeXlsxSheet(
    const QString &path, const QString &sheetName, const QStringList &titles, const QList<double> &widths,
    const std::function<bool(const std::function<bool(const QList<XlsxCell> &)> &add, QString *why)> &rows,
    QString *why)
{
    return replaceFileAtomically(
        path,
        [&](const QString &temp, QString *writeWhy) {
            // Rows go to the file as they come: a journal of years needs no more memory than a row.
            lxw_workbook_options options{};
            // In this mode the library flushes a row once the next one begins, so cells must be
            // written in row order: the titles go first and `row` only grows.
            options.constant_memory = LXW_TRUE;
            const QByteArray tempName = QFile::encodeName(temp);
            lxw_workbook *book = workbook_new_opt(tempName.constData(), &options);
            // errno may not be set here; lack of memory is assumed then. The message names the
            // caller's path, not the temporary one.
            if (!book) {
                *writeWhy = fileErrorText(errno ? errno : ENOMEM, PathKind::File, path);
                return false;
            }
            lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName.toUtf8().constData());
            lxw_format *bold = workbook_add_format(book);
            format_set_bold(bold);
            lxw_format *dateTime = workbook_add_format(book);
            format_set_num_format(dateTime, "dd.mm.yyyy hh:mm:ss");
            lxw_format *date = workbook_add_format(book);
            format_set_num_format(date, "dd.mm.yyyy");
            for (qsizetype c = 0; c < widths.size(); ++c)
                worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
            // Keeps the title row in view while the rows scroll.
            worksheet_freeze_panes(sheet, 1, 0);

            lxw_row_t row = 0;
            const auto text = [&](lxw_col_t column, const QString &value, lxw_format *format) {
                // Escaping comes before the cut because it lengthens the text, one character
                // becoming up to six. A longer text keeps 32766 characters and the «…», exactly
                // MaxCellChars.
                QString shown = visibleControls(value);
                if (shown.size() > MaxCellChars)
                    shown = shown.left(MaxCellChars - 1) + QChar(0x2026);
                worksheet_write_string(sheet, row, column, shown.toUtf8().constData(), format);
            };
            for (qsizetype c = 0; c < titles.size(); ++c)
                text(lxw_col_t(c), titles[c], bold);
            bool full = false;
            const auto add = [&](const QList<XlsxCell> &cells) {
                // Rows count from 0 and the titles hold row 0, so the last index allowed is
                // 1048575. That leaves MaxRows - 1 rows of data, the number the message below
                // gives.
                if (row + 1 >= MaxRows) {
                    full = true;
                    return false;
                }
                ++row;
                for (qsizetype c = 0; c < cells.size(); ++c) {
                    const auto column = lxw_col_t(c);
                    const XlsxCell &cell = cells[c];
                    // An empty cell (std::monostate) matches no branch and an empty text writes
                    // nothing, but both still take up their column.
                    if (const auto *s = std::get_if<QString>(&cell)) {
                        if (!s->isEmpty())
                            text(column, *s, nullptr);
                    } else if (const auto *n = std::get_if<double>(&cell)) {
                        worksheet_write_number(sheet, row, column, *n, nullptr);
                    } else if (const auto *t = std::get_if<QDateTime>(&cell)) {
                        // The time as the page shows it: the PC's local time, to the second.
                        const QDateTime local = t->toLocalTime();
                        // An invalid time gives meaningless fields here; they are written only if
                        // the check below passes. Milliseconds are dropped.
                        lxw_datetime value{local.date().year(),   local.date().month(),
                                           local.date().day(),    local.time().hour(),
                                           local.time().minute(), double(local.time().second())};
                        if (t->isValid())
                            worksheet_write_datetime(sheet, row, column, &value, dateTime);
                    } else if (const auto *d = std::get_if<QDate>(&cell)) {
                        lxw_datetime value{d->year(), d->month(), d->day(), 0, 0, 0};
                        if (d->isValid())
                            worksheet_write_datetime(sheet, row, column, &value, date);
                    }
                }
                return true;
            };
            QString rowsWhy;
            const bool read = rows(add, &rowsWhy);
            // Cleared so that a value found after closing does not come from the reading of rows.
            // The workbook is closed even when `rows` failed, since closing is also what frees it.
            errno = 0;
            const lxw_error closed = workbook_close(book);
            if (!read) {
                *writeWhy = rowsWhy;
                return false;
            }
            // Checked apart from `read`, because `rows` may stop at a refused row and still return
            // true; a sheet cut short must not pass for a whole one.
            if (full) {
                *writeWhy = QStringLiteral("в листе таблицы не больше %1 строк: выберите период короче или "
                                           "выгрузите в CSV")
                                .arg(MaxRows - 1);
                return false;
            }
            // The file is put together during closing, so a full disk can show up only here. EIO
            // stands in when errno says nothing.
            if (closed != LXW_NO_ERROR) {
                *writeWhy = fileErrorText(errno ? errno : EIO, PathKind::File, path);
                return false;
            }
            return true;
        },
        why);
}
