/*
 * Builds the inspection protocol as HTML from journal entries, lays it out in A4 pages and prints
 * it or saves it as a PDF. The entries come from the caller or from the journal's day files, where
 * a first pass notes each line's place, visit and register and a second one parses the lines of
 * the chosen visit. visitProtocol condenses them into a ProtocolInput, protocolHtml turns that
 * into text, and printProtocol lays the text out again and again until the operation rows keep
 * whole on their pages. The layout checks find rows and signatures by their text and column count,
 * so the HTML and those checks have to change together.
 */
#include "mainwindow/protocol.h"

#include "record/file_io.h"
#include "record/journal_chain.h"
#include "record/journal_check_notes.h"
#include "link/lock_flags.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <limits>
#include <unistd.h>

namespace
{
// Values come from the register and from the inspector: never markup.
QString esc(const QString &text)
{
    // Escaping comes first: done after the replacement, it would turn the <br> itself into visible
    // text.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// For text from outside the program. The cut is made before the escaping, so it cannot fall inside
// an entity such as &amp;, and `max` counts characters as read, not as escaped.
QString outside(const QString &text, int max = MaxProtocolText)
{
    return esc(isolatedText(text, max));
}

// `attributes` goes into the tag as it is, so it must be the program's own text; `text` is escaped
// but neither cut nor isolated.
QString cell(const QString &text, const QString &attributes = {})
{
    return QStringLiteral("<td%1>%2</td>")
        .arg(attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes, esc(text));
}

// One look for both tables: thin black rules, a grey header row.
QString tableOpen(const QString &extraStyle = {})
{
    // Leaves the table open: the caller adds the rows and the closing tag. `extraStyle` lands
    // inside the style attribute, after the last semicolon.
    return QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                          "style=\"border-collapse: collapse; border-color: #000000;%1\">")
        .arg(extraStyle);
}
// A paragraph's top margin is lost after a table: an empty line keeps the sections apart.
const QString spacer = QStringLiteral("<p style=\"margin: 0; font-size: 6pt;\">&nbsp;</p>");
// In <thead>: repeated at the top of every page the table runs onto.
const char headerRow[] = "<thead><tr style=\"background-color: #e6e6e6; font-weight: bold;\">";

// Labels are only escaped, while values are also stripped of control characters, cut and isolated,
// since they come from the register.
QString registerTable(const QList<QPair<QString, QString>> &values)
{
    QString html = tableOpen();
    for (const auto &[label, value] : values)
        html += QStringLiteral("<tr>") + cell(label, QStringLiteral("width=\"42%\"")) +
                QStringLiteral("<td>") + outside(value) + QStringLiteral("</td></tr>");
    return html + QStringLiteral("</table>") + spacer;
}

// One date format in the whole document, times to the minute.
const QString DateFormat = QStringLiteral("dd.MM.yyyy");
const QString TimeFormat = QStringLiteral("HH:mm");
const QString DateTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm");

// Journal times are turned to the PC's local time before they are shown, so the dates and midnight
// are the inspector's own.
QString dateTime(const QDateTime &when)
{
    return when.toLocalTime().toString(DateTimeFormat);
}

QString sectionTitle(const QString &title)
{
    return QStringLiteral("<p style=\"font-size: 12pt; font-weight: bold; margin-top: 14pt; "
                          "margin-bottom: 4pt;\">%1</p>")
        .arg(esc(title));
}

QString subTitle(const QString &title)
{
    return QStringLiteral("<p style=\"font-weight: bold; margin-top: 6pt; margin-bottom: 2pt;\">%1</p>")
        .arg(esc(title));
}

// Items already escaped.
QString list(const QStringList &items)
{
    // The items go in as markup. A caller that passes plain text has to escape it first, and one
    // that escapes it twice would show the entities.
    QString html = QStringLiteral("<ul style=\"margin-top: 0; margin-bottom: 0;\">");
    for (const QString &item : items)
        html += QStringLiteral("<li>") + item + QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

// Takes text that is already escaped: the Alarm span is wrapped round it afterwards, so its own
// tags survive.
const QString Alarm = QStringLiteral("<span style=\"color: #b00000; font-weight: bold;\">%1</span>");

// What the visit found, first: the lock at the sign-in, the clock's first difference, the
// closings found wrong, the failed logins.
QString findingsSection(const ProtocolInput &input)
{
    // Three states are kept apart: no sign-in during the visit, a sign-in whose lock flags were
    // not read, and flags that were read. An unread status is never written as "not locked".
    QStringList lock;
    if (!input.signedIn) {
        lock << esc(QStringLiteral("Вход в ФР за визит не выполнен."));
    } else if (!input.loginLockFlags) {
        lock << esc(QStringLiteral("Блокировка ФР при входе в %1 не известна: краткий статус не прочитан.")
                        .arg(input.loginTime.toLocalTime().toString(TimeFormat)));
    } else if (const QStringList reasons = LockReasons(*input.loginLockFlags); reasons.isEmpty()) {
        lock << esc(QStringLiteral("При входе в %1 ФР не был заблокирован.")
                        .arg(input.loginTime.toLocalTime().toString(TimeFormat)));
    } else {
        // `reasons` is still in scope here: a variable declared in an else-if condition lives on
        // in the branches after it.
        lock << Alarm.arg(esc(QStringLiteral("При входе в %1 ФР был заблокирован: %2.")
                                  .arg(input.loginTime.toLocalTime().toString(TimeFormat),
                                       reasons.join(QStringLiteral("; ")))));
    }

    QStringList clock;
    if (!input.firstClock) {
        clock << esc(QStringLiteral("Часы ФР за визит не прочитаны."));
    } else {
        const ClockFound &c = *input.firstClock;
        const std::optional<qint64> ahead = c.minutesAhead();
        const QString text = QStringLiteral("При первом чтении (%1 по часам ПК) часы ФР показывали %2")
                                 .arg(dateTime(c.pcTime), c.text()) +
                             (ahead ? QStringLiteral(" — ") + c.differenceInWords() : QString()) +
                             QLatin1Char('.');
        // Plain text is for a difference known to be zero. One minute either way is red, and so is
        // a clock whose difference could not be worked out, which then stands without the words
        // after the dash.
        clock << (ahead && *ahead == 0 ? esc(text) : Alarm.arg(esc(text)));
    }

    // An empty summary means that the closings were not read, which is not the same as finding
    // nothing wrong. The count printed is the value of the summary's first pair, so that pair has
    // to stay first.
    QStringList closings;
    if (input.closings.isEmpty())
        closings << esc(QStringLiteral("Гашения в фискальной памяти за визит не читались."));
    else if (input.closingAnomalies.isEmpty())
        closings << esc(QStringLiteral("Отклонений в гашениях не найдено (прочитано гашений: %1).")
                            .arg(input.closings.first().second));
    for (const QString &anomaly : input.closingAnomalies)
        closings << Alarm.arg(outside(anomaly));

    QStringList logins;
    if (input.failedLogins.isEmpty())
        logins << esc(QStringLiteral("Неудачных попыток входа не было."));
    // Only the port needs outside(): the time is formatted here. The pieces are escaped one by one
    // and joined before Alarm wraps them.
    for (const JournalEntry &entry : input.failedLogins)
        logins << Alarm.arg(esc(dateTime(entry.when)) + QStringLiteral(", порт ") + outside(entry.port) +
                            QStringLiteral(": ") + esc(outcomeText(entry)));

    return sectionTitle(QStringLiteral("1. Обнаружено при проверке")) +
           subTitle(QStringLiteral("Блокировка ФР при входе")) + list(lock) +
           subTitle(QStringLiteral("Часы ФР")) + list(clock) +
           subTitle(QStringLiteral("Гашения в фискальной памяти")) + list(closings) +
           subTitle(QStringLiteral("Неудачные попытки входа")) + list(logins);
}

// Decides what the list of changes in section 2 names. A new kind of operation that alters the
// register falls to the default and is missing from that list until it is added here.
bool isChange(OperationKind kind)
{
    switch (kind) {
    case OperationKind::ClockSet:
    case OperationKind::Registration:
    case OperationKind::Activation:
    case OperationKind::ArchiveClosing:
    case OperationKind::WinterTime:
        return true;
    default:
        return false;
    }
}

// What an operation asked, in a short phrase.
QString askedText(const JournalEntry &entry)
{
    // A successful setting shows the clock value held in the entry, any other outcome the value
    // asked for. With an earlier reading the phrase is «с … на …», without one just «на …».
    if (entry.kind == OperationKind::ClockSet) {
        const QString asked = entry.parameters.isEmpty() ? QString() : entry.parameters.first().second;
        const QString to = entry.outcome == Outcome::Success && entry.clock ? entry.clock->text() : asked;
        return entry.clockBefore ? QStringLiteral("с %1 на %2").arg(entry.clockBefore->text(), to)
                                 : QStringLiteral("на %1").arg(to);
    }
    // The number of closings says more than the request's parameters; it is again the first pair
    // of the summary. A walk without a summary falls through to the parameters.
    if (entry.kind == OperationKind::DayTotals && !entry.closingsSummary.isEmpty())
        return QStringLiteral("гашений прочитано: %1").arg(entry.closingsSummary.first().second);
    return parametersText(entry);
}

// Refused or failed changes are listed too, each with its outcome, so the section shows what was
// tried and not just what succeeded.
QString changesList(const QList<JournalEntry> &entries)
{
    QStringList changes;
    for (const JournalEntry &entry : entries) {
        if (!isChange(entry.kind) || entry.stage == JournalEntry::Stage::Sent)
            continue;
        const QString asked = askedText(entry);
        // Each part is escaped once on its own because list() takes markup. The parameters go
        // through outside(), as they may hold typed text, and the space before them is added only
        // when there are any.
        changes << esc(entry.when.toLocalTime().toString(TimeFormat) + QLatin1Char(' ') + entry.operation) +
                   (asked.isEmpty() ? QString() : QStringLiteral(" ") + outside(asked)) +
                   esc(QStringLiteral(" — ") + outcomeText(entry));
    }
    if (changes.isEmpty())
        changes << esc(QStringLiteral("Изменений в ФР (установка часов, регистрация, активизация ЭКЛЗ, "
                                      "закрытие архива, зимнее время) не было."));
    return list(changes);
}

QString entriesHeader()
{
    // One size smaller than the text: six columns on a portrait page.
    QString html = QLatin1String(headerRow);
    // firstSplitRow knows this table by its six columns and reads the operation's number from the
    // first: adding, dropping or moving a column means changing it as well. A width of 0 writes no
    // width attribute; the others take 23 + 25 + 25 + 11 = 84 percent and leave 16 for number and
    // time.
    const struct {
        const char *title;
        int widthPercent;
    } columns[] = {{"№", 0},          {"Время", 0},      {"Операция", 23},
                   {"Параметры", 25}, {"Результат", 25}, {"Время работы ФР", 11}};
    // Number and time keep their own width; the words wrap in the others.
    for (const auto &column : columns)
        html += QStringLiteral("<td%1>%2</td>")
                    .arg(column.widthPercent ? QStringLiteral(" width=\"%1%\"").arg(column.widthPercent)
                                             : QString(),
                         QString::fromUtf8(column.title));
    return html + QStringLiteral("</tr></thead>");
}

// An operation in `breaksBefore` starts a table of its own on a new page: no row is split
// between pages, and the signatures never stand alone on one.
QString entriesTable(const QList<JournalEntry> &entries, QDate visitDay, const QSet<int> &breaksBefore)
{
    if (entries.isEmpty())
        return QStringLiteral("<p>Операций с ФР не было.</p>");
    const QString open = tableOpen(QStringLiteral(" font-size: 9pt;"));
    QString html = open + entriesHeader();
    // `number` counts from 0, as breaksBefore does, while the page shows number + 1. With 7 in the
    // set the first table ends after operation 8 − 1 = 7, and operation 8 opens the next table
    // under a header of its own.
    for (int number = 0; number < entries.size(); ++number) {
        const JournalEntry &entry = entries[number];
        // Index 0 is passed over: a break there would leave a table with a header and no rows in
        // front of the first operation.
        if (number > 0 && breaksBefore.contains(number))
            html += QStringLiteral("</table>") +
                    tableOpen(QStringLiteral(" font-size: 9pt; page-break-before: always;")) +
                    entriesHeader();
        const QDateTime when = entry.when.toLocalTime();
        // A visit that ran past midnight shows the date on the lines of the other day.
        const QString time = when.toString(when.date() == visitDay ? TimeFormat : DateTimeFormat);
        // An event that sent nothing took no time of the register's.
        const bool onLine = entry.kind != OperationKind::RegisterSwitched &&
                            entry.kind != OperationKind::SessionEnded;
        // firstSplitRow turns this first cell back into an index, so it must hold the bare number
        // and nothing else.
        html += QStringLiteral("<tr>") + cell(QString::number(number + 1), QStringLiteral("align=\"right\"")) +
                cell(time) + cell(entry.operation) + QStringLiteral("<td>") + outside(askedText(entry)) +
                QStringLiteral("</td>") + QStringLiteral("<td>") + outside(outcomeText(entry)) +
                QStringLiteral("</td>") +
                cell(onLine ? durationText(entry.durationMs) : QStringLiteral("—"), QStringLiteral("align=\"right\"")) +
                QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>") + spacer;
}

QString stateSection(const ProtocolInput &input)
{
    QString html = sectionTitle(QStringLiteral("3. Состояние ФР (последнее чтение)"));
    if (input.registerValues.isEmpty())
        html += QStringLiteral("<p>Состояние ФР не считано.</p>");
    else
        html += registerTable(input.registerValues);
    // The closings are shown even when the state was not read: the two come from different
    // operations.
    if (!input.closings.isEmpty())
        html += subTitle(QStringLiteral("Гашения в фискальной памяти")) + registerTable(input.closings);
    return html;
}

// Two signatures side by side in a table of one row: the block is never split between pages.
QString signatures(const ProtocolInput &input)
{
    const QString line = QStringLiteral("_").repeated(30);
    const QString sign = QStringLiteral("Подпись ") + QStringLiteral("_").repeated(20);
    const QString date = QStringLiteral("Дата «____» ____________ 20____ г.");
    // Without a name a line is left to write it by hand. The test is made on the raw name, because
    // outside() never returns an empty string.
    const QString inspector =
        input.inspectorName.isEmpty()
            ? line
            : QStringLiteral("<b>") + outside(input.inspectorName, 100) + QStringLiteral("</b>");
    // signaturesAlone finds this block by the words «Фининспектор (Ф.И.О.)» at its start, so they
    // must stay the same in both places. One arg call fills all the places in a single pass: a
    // name that holds «%2» is printed as it stands and does not receive the signature line. Places
    // 2 and 3 are used twice, once for each signer.
    return QStringLiteral(
               "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\" style=\"margin-top: 18pt;\">"
               "<tr><td width=\"50%\"><p>Фининспектор (Ф.И.О.)<br>%1</p><p>%2</p><p>%3</p></td>"
               "<td width=\"50%\"><p>Представитель налогоплательщика (Ф.И.О., должность)<br>%4</p>"
               "<p>%2</p><p>%3</p></td></tr></table>")
        .arg(inspector, sign, date, line);
}

// Called anew for each layout pass: setHtml replaces the whole content, so nothing of the previous
// pass is left over.
void fillDocument(QTextDocument &document, const ProtocolInput &input, const QSet<int> &breaksBefore)
{
    // DejaVu ships with the program's package and holds Cyrillic; other systems pick a serif face.
    QFont font(QStringLiteral("DejaVu Serif"), 10);
    font.setStyleHint(QFont::Serif);
    document.setDefaultFont(font);
    document.setHtml(protocolHtml(input, breaksBefore));
}

// The page a document's y falls on.
int pageOf(qreal y, qreal pageHeight)
{
    // Whole pages above y, from 0: with a height of 1000, y = 999 is on page 0 and y = 1000 on
    // page 1. Callers take 1 off a bottom edge, so that a block ending exactly at 1000 still
    // belongs to page 0.
    return int(y / pageHeight);
}

// The first operation whose row runs over the foot of a page, by its index; -1 when none does.
int firstSplitRow(const QTextDocument &document, qreal pageHeight, const QSet<int> &breaksBefore)
{
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        // The state and signature tables have two columns and are passed over here.
        if (!table || table->columns() != 6)
            continue;
        // Header rows are skipped: they carry no operation number.
        for (int row = table->format().headerRowCount(); row < table->rows(); ++row) {
            bool numbered = false;
            // The number printed in the cell gives the index back: «8» becomes 7. Text that is no
            // number gives -1 and the row is left out.
            const int index = table->cellAt(row, 0).firstCursorPosition().block().text().trimmed().toInt(&numbered) - 1;
            // A row that already starts a page is not reported again. One taller than a whole page
            // would otherwise be found in every pass, although another break cannot help it.
            if (!numbered || index < 0 || breaksBefore.contains(index))
                continue;
            // The cells of a row wrap to different heights, so the row reaches from the highest
            // top to the lowest bottom among its six cells.
            qreal top = std::numeric_limits<qreal>::max(), bottom = 0;
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell c = table->cellAt(row, column);
                top = std::min(top, layout->blockBoundingRect(c.firstCursorPosition().block()).top());
                bottom = std::max(bottom, layout->blockBoundingRect(c.lastCursorPosition().block()).bottom());
            }
            // With a page height of 1000, a row from 980 to 1030 touches pages 0 and 1 and is
            // returned; one from 900 to 1000 ends on page 0 and stays.
            if (pageOf(top, pageHeight) != pageOf(bottom - 1, pageHeight))
                return index;
        }
    }
    return -1;
}

// Whether the signatures begin a page that holds nothing before them.
bool signaturesAlone(const QTextDocument &document, qreal pageHeight)
{
    QTextBlock signatures = document.begin();
    while (signatures.isValid() && !signatures.text().startsWith(QStringLiteral("Фининспектор (Ф.И.О.)")))
        signatures = signatures.next();
    // Without the signature text there is nothing to keep together, and no break is asked for.
    if (!signatures.isValid())
        return false;
    // Steps back over blank blocks, such as the spacer paragraph, to the last block with words in
    // it: blank lines above the signatures are no company for them.
    QTextBlock before = signatures.previous();
    while (before.isValid() && before.text().trimmed().isEmpty())
        before = before.previous();
    if (!before.isValid())
        return false;
    // The block's rows may be split between pages: its last line counts.
    QTextBlock last = signatures;
    // The signatures are the end of the document, so its last block is the last line of theirs.
    while (last.next().isValid())
        last = last.next();
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    // Compares the page where the text before begins with the page where the signatures end. It is
    // therefore true as well when the signatures start on the earlier page and only their last
    // lines run onto the next.
    return pageOf(layout->blockBoundingRect(before).top(), pageHeight) <
           pageOf(layout->blockBoundingRect(last).bottom() - 1, pageHeight);
}

// A PDF closes with the %%EOF marker, so only the tail is read, however large the file. A file
// that cannot be opened counts as incomplete.
bool isPdfComplete(const QString &path)
{
    int err = 0;
    const int fd = openRegularFile(path, O_RDONLY, &err);
    if (fd < 0)
        return false;
    // The seek to the end gives the file's size, the point from which the last two lines are read
    // backwards.
    const TailLines tail = readLinesBefore(fd, ::lseek(fd, 0, SEEK_END), 2);
    ::close(fd);
    return tail.lines.join('\n').contains("%%EOF");
}

QString chainSection(const ProtocolInput &input)
{
    // Prepared ahead of the cases below because a broken chain is reported even when the visit has
    // no entries and so no digest to print.
    const QString broken =
        input.chainState.isEmpty()
            ? QString()
            : QStringLiteral(
                  "<p style=\"font-size: 10pt; margin-top: 6pt; color: #b00000;\"><b>Цепочка записей "
                  "журнала нарушена:</b> ") +
                  esc(input.chainState) + QStringLiteral("</p>");
    if (input.entries.isEmpty())
        return broken;
    if (input.lastEntryDigest.isEmpty())
        return QStringLiteral("<p style=\"font-size: 9pt; margin-top: 6pt;\">Отпечаток последней записи "
                              "журнала в протоколе: последняя запись ещё не записана в журнал.</p>");
    // The command is printed next to the digest so that whoever holds the paper can later check
    // the journal against it.
    return QStringLiteral("<p style=\"font-size: 9pt; margin-top: 6pt;\">Отпечаток последней записи журнала "
                          "в протоколе (SHA-256): <span style=\"font-family: monospace;\">%1</span><br>"
                          "Проверка, что эта запись есть в журнале и цепочка от первой записи до неё цела: "
                          "<span style=\"font-family: monospace;\">%2</span></p>")
               .arg(esc(input.lastEntryDigest), esc(verifyCommand(input.lastEntryDigest))) +
           broken;
}

// Who inspected whom: the inspector and the taxpayer head the protocol.
QString heading(const ProtocolInput &input)
{
    // The label goes in unescaped and has to be the program's own text. A missing value is written
    // as «не указан», so that the line is seen to be empty on purpose.
    const auto line = [](const QString &label, const QString &value, int max) {
        return QStringLiteral("<p style=\"margin-top: 0; margin-bottom: 2pt;\">%1: <b>%2</b></p>")
            .arg(label, value.isEmpty() ? QStringLiteral("не указан") : outside(value, max));
    };
    // Optional lines are left out when not given.
    const auto optional = [&line](const QString &label, const QString &value, int max) {
        return value.isEmpty() ? QString() : line(label, value, max);
    };
    // The limits are for the reader's eye and the page: a tax number of 12 digits fits whole,
    // while one of 13 characters would be cut to 11 and an ellipsis.
    return line(QStringLiteral("Фининспектор"), input.inspectorName, 100) +
           optional(QStringLiteral("Должность"), input.inspectorPosition, 100) +
           optional(QStringLiteral("Инспекция"), input.inspectionOffice, MaxProtocolText) +
           line(QStringLiteral("Налогоплательщик"), input.taxpayerName, MaxProtocolText) +
           line(QStringLiteral("ИНН налогоплательщика"), input.taxpayerInn, 12) +
           line(QStringLiteral("Адрес налогоплательщика"), input.taxpayerAddress, MaxProtocolText) +
           line(QStringLiteral("Место установки ККТ"), input.installationPlace, MaxProtocolText);
}

// «18.12.2026 с 10:05 по 10:40», across midnight with both dates.
QString visitSpan(const ProtocolInput &input)
{
    // visitProtocol leaves the start unset when the visit has no entries.
    if (!input.visitStart.isValid())
        return QStringLiteral("операций не было");
    // The days are compared after the change to local time, since two moments on one local day can
    // have different dates in UTC.
    const QDateTime start = input.visitStart.toLocalTime(), end = input.visitEnd.toLocalTime();
    if (start.date() == end.date())
        return QStringLiteral("%1 с %2 по %3")
            .arg(start.toString(DateFormat), start.toString(TimeFormat), end.toString(TimeFormat));
    return QStringLiteral("с %1 по %2").arg(start.toString(DateTimeFormat), end.toString(DateTimeFormat));
}
} // namespace

// An exact comparison that keeps the order of the entries. One without a number matches an empty
// argument and no other, so it is not counted towards a named register.
QList<JournalEntry> entriesOfRegister(const QList<JournalEntry> &entries, const QString &factoryNumber)
{
    QList<JournalEntry> result;
    for (const JournalEntry &entry : entries)
        if (entry.factoryNumber == factoryNumber)
            result.append(entry);
    return result;
}

// Makes foreign text harmless to the line round it. Control and format characters and line
// separators are dropped, among them the direction marks that could end the isolation early, and
// what is left is put between U+2068 and U+2069, so right-to-left text cannot reorder its
// neighbours. Even an empty text comes back as these two marks: callers must test for emptiness
// before the call.
QString isolatedText(const QString &text, int max)
{
    QString plain;
    plain.reserve(std::min<qsizetype>(text.size(), max));
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            continue;
        plain += c;
        // The loop goes one character past the limit on purpose: that extra one is how the cut
        // below knows that there was more.
        if (plain.size() > max)
            break; // what is cut is not looked at
    }
    // The ellipsis takes the last place: with max = 12, a text of 12 stays whole and a longer one
    // becomes 11 characters and «…». The two isolation marks come on top of the limit.
    if (plain.size() > max)
        plain = plain.left(max - 1) + QChar(0x2026);
    return QChar(0x2068) + plain + QChar(0x2069);
}

QString protocolHtml(const ProtocolInput &input, const QSet<int> &breaksBefore)
{
    // The comma belongs to the optional part, so the heading reads well without a factory number
    // too.
    const QString number = input.factoryNumber.isEmpty() ? QString()
                                                         : QStringLiteral(", заводской № ") + outside(input.factoryNumber);
    const QString head =
        QStringLiteral(
            "<p align=\"center\" style=\"font-size: 16pt; font-weight: bold; margin-bottom: 2pt;\">"
            "Протокол проверки ККТ</p>"
            "<p align=\"center\" style=\"margin-top: 0; margin-bottom: 14pt;\">"
            "фискальный регистратор «ОРНЕТ-12Ф»%1</p>"
            "<p style=\"margin-bottom: 2pt;\">Дата и время составления (по часам компьютера): "
            "<b>%2</b></p>"
            "<p style=\"margin-top: 0; margin-bottom: 2pt;\">Проверка: <b>%3</b>; порт подключения ФР: "
            "<b>%4</b></p>")
            .arg(number, esc(input.pcTime.toString(DateTimeFormat)), esc(visitSpan(input)),
                 input.port.isEmpty() ? QStringLiteral("не указан") : outside(input.port));
    // The visit's local date goes to the table, which then prints the bare time for that day and
    // the full date for any other.
    const QString done = sectionTitle(QStringLiteral("2. Сделано при проверке")) + changesList(input.entries) +
                         subTitle(QStringLiteral("Все операции с ФР за визит")) +
                         entriesTable(input.entries, input.visitStart.toLocalTime().date(), breaksBefore);
    // The order matters to the page checks: the signatures come last, as signaturesAlone takes
    // everything from their first words to the end of the document as theirs.
    return QStringLiteral("<html><body>") + head + heading(input) + findingsSection(input) + done +
           stateSection(input) + chainSection(input) + signatures(input) + QStringLiteral("</body></html>");
}

// Gives one phrase for each set bit that BitMessages names, in the table's order. A bit without a
// message adds nothing, and callers read an empty list as "not locked".
QStringList LockReasons(int flags)
{
    // Used for its length alone: the messages are cut by that many characters without a
    // comparison, so each has to begin with exactly these words.
    const QString prefix = QStringLiteral("ФР заблокирован! ");
    QStringList reasons;
    for (const lock::BitMessage &bit : lock::BitMessages) {
        if (!(flags & bit.mask))
            continue;
        // «ФР заблокирован! Ошибка ЭКЛЗ!» → «ошибка ЭКЛЗ»: the login's message without its alarm.
        QString text = QString::fromUtf16(bit.text).mid(prefix.size());
        if (text.endsWith(u'!'))
            text.chop(1);
        // The phrase follows a colon or a semicolon inside a sentence, hence the small first
        // letter.
        text[0] = text[0].toLower();
        reasons << text;
    }
    return reasons;
}

// Puts what an entry found into lines of plain text. They are not escaped, so a caller that shows
// them as HTML has to do that itself.
QStringList entryFindings(const JournalEntry &entry)
{
    QStringList lines;
    // Said only for a login that let the inspector in: for other entries missing flags mean that
    // nobody asked for them.
    if (entry.letIn && !entry.lockFlags)
        lines << QStringLiteral("Блокировка при входе: не известна (краткий статус не прочитан)");
    if (entry.lockFlags) {
        const QStringList reasons = LockReasons(*entry.lockFlags);
        lines << QStringLiteral("Блокировка при входе: ") +
                     (reasons.isEmpty() ? QStringLiteral("нет") : reasons.join(QStringLiteral("; ")));
    }
    if (entry.clockBefore)
        lines << QStringLiteral("Часы ФР до установки: ") + entry.clockBefore->text();
    if (entry.clock) {
        const QString difference = entry.clock->differenceInWords();
        lines << QStringLiteral("Часы ФР: ") + entry.clock->text() +
                     (difference.isEmpty() ? QString() : QStringLiteral(" (") + difference + QLatin1Char(')'));
    }
    for (const auto &[label, value] : entry.state)
        lines << label + QStringLiteral(": ") + value;
    for (const auto &[label, value] : entry.closingsSummary)
        lines << label + QStringLiteral(": ") + value;
    for (const ClosingFound &closing : entry.closings)
        lines << closing.text();
    return lines;
}

// Walks the entries once in their order, so they must come in the order they happened: "first" and
// "last" below mean position, not time. It fills in what the journal knows; the inspector's name,
// office and the like are left for the caller.
ProtocolInput visitProtocol(const QList<JournalEntry> &all, const QString &factoryNumber)
{
    ProtocolInput input;
    input.factoryNumber = factoryNumber;
    // Collected in a pass of its own, because an outcome stands after the request it answers and
    // the main loop meets the request first.
    QSet<QString> answered;
    for (const JournalEntry &entry : all)
        if (!entry.sentId.isEmpty())
            answered.insert(entry.sentId);
    bool clockSet = false;
    // These point into `all`, which does not change during the call, and not into input.entries,
    // whose elements may move as it grows.
    const JournalEntry *lastClock = nullptr;
    const JournalEntry *lastWalk = nullptr;
    for (const JournalEntry &entry : all) {
        // An «отправлено» entry whose outcome followed is that operation once.
        if (entry.stage == JournalEntry::Stage::Sent && answered.contains(entry.id))
            continue;
        input.entries.append(entry);
        const bool done = entry.stage == JournalEntry::Stage::Done;
        if (entry.kind == OperationKind::Login && done) {
            // The sign-in that began the visit; a login that let the inspector in after a refused
            // authorization (0x82) is no failed one.
            if (entry.letIn && !input.signedIn) {
                // Only the first successful sign-in sets these. A later one in the same visit is
                // listed among the operations but does not replace the lock found at the start.
                input.signedIn = true;
                input.loginTime = entry.when;
                input.loginLockFlags = entry.lockFlags;
            } else if (!entry.letIn && entry.outcome != Outcome::Success) {
                input.failedLogins.append(entry);
            }
        }
        // Stands before the clock test below, so that the value left by the setting itself is not
        // taken for the clock as it was found. Any attempt counts, a failed one too: later
        // readings no longer qualify as the first.
        if (entry.kind == OperationKind::ClockSet)
            clockSet = true;
        if (entry.clock && done) {
            // The difference found is the one before the inspector set anything.
            if (!clockSet && !input.firstClock)
                input.firstClock = entry.clock;
            lastClock = &entry;
        }
        if (entry.kind == OperationKind::StateRead && done && !entry.state.isEmpty()) {
            // Each later reading replaces the one before, so section 3 shows the last state. A
            // reading that brought no values leaves the earlier one in place.
            input.registerValues = entry.state;
            input.stateReadAt = entry.when;
        }
        if (entry.kind == OperationKind::DayTotals && !entry.closingsSummary.isEmpty())
            lastWalk = &entry;
    }
    // Added after the loop, because a later state reading replaces registerValues as a whole and
    // would wipe out lines appended earlier.
    if (lastClock) {
        // As the state page names it.
        input.registerValues.append({QStringLiteral("Часы ФР (последнее чтение или установка)"),
                                     lastClock->clock->text()});
        if (const QString difference = lastClock->clock->differenceInWords(); !difference.isEmpty())
            input.registerValues.append({QStringLiteral("Отличие от часов ПК"), difference});
    }
    if (lastWalk) {
        input.closings = lastWalk->closingsSummary;
        // A memory gone wrong may hold thousands: the protocol names the first ones and points to
        // the table, which holds them all.
        constexpr qsizetype MaxNamed = 100;
        // With 250 closings the first 100 are named and the line below speaks of 150 more; with
        // exactly 100 there is no such line.
        for (const ClosingFound &closing : lastWalk->closings.mid(0, MaxNamed))
            input.closingAnomalies << closing.text();
        if (lastWalk->closings.size() > MaxNamed)
            input.closingAnomalies << QStringLiteral("… и ещё %1: все они в таблице гашений на странице "
                                                     "«Состояние ФР» (Экспорт в таблицу)")
                                          .arg(lastWalk->closings.size() - MaxNamed);
    }
    // The tax number is found by the label that the state reading gave it: a label changed there
    // would leave the protocol's heading with «не указан».
    for (const auto &[label, value] : input.registerValues)
        if (label == QStringLiteral("ИНН"))
            input.taxpayerInn = value;
    if (!input.entries.isEmpty()) {
        input.port = input.entries.last().port;
        input.visitStart = input.entries.first().when;
        input.visitEnd = input.entries.last().when;
        // The digest of the last entry stands for the whole chain before it, which is why one is
        // enough to print.
        input.lastEntryDigest = input.entries.last().digest;
    }
    return input;
}

namespace
{
// Where a line of the chosen days stands, its visit and the register it went to: a year of
// journal is read once, and only the lines of the visit asked for are read again and parsed in
// full.
struct PlacedLine {
    // The place in the chain: lines are sorted by it, not by file or time.
    qint64 sequence = 0;
    // Offset and size are in bytes, as pread needs them to fetch the same line again.
    qint64 offset = 0;
    qsizetype size = 0;
    int file = 0;        // in PlacedLines::files
    int visit = -1;      // in PlacedLines::visits
    int registerNo = -1; // in PlacedLines::registers; -1 while the line names none
    QDateTime when;      // of a line parsed in full; else read when the visit is listed
    bool login = false;
    // Kept apart from `login` because a refused attempt may still be given to the register that a
    // later login of the visit reaches.
    bool refusedLogin = false;
};
struct PlacedLines {
    QStringList files;
    QStringList visits;    // each visit once
    QStringList registers; // each register named once
    std::vector<PlacedLine> lines;
};

// Stands in the journal where the register was not known yet; placeLines treats it like an empty
// number, so it never becomes a register of its own.
const QByteArray UnknownRegister = QByteArrayLiteral("не определён");

// The lines of the days from..to in the chain's order, each given its visit and the register it
// went to. Read from the line's head without a JSON parse where the journal wrote it so; a line
// that is not so is parsed in full.
PlacedLines placeLines(const Journal &journal, QDate from, QDate to)
{
    PlacedLines placed;
    QHash<QByteArray, int> registerNos, visitNos;
    // Gives each distinct name the next index, which is also its position in the list: the first
    // name gets 0, and a repeated one gets its old index back. Lines then hold small numbers in
    // place of strings.
    const auto numbered = [](QHash<QByteArray, int> &nos, QStringList &names, const QByteArray &name) {
        auto found = nos.constFind(name);
        if (found == nos.cend()) {
            found = nos.insert(name, int(names.size()));
            names.append(QString::fromUtf8(name));
        }
        return *found;
    };
    const auto registerNo = [&](const QByteArray &number) {
        return number.isEmpty() || number == UnknownRegister ? -1
                                                             : numbered(registerNos, placed.registers, number);
    };
    for (const QDate day : journal.days()) {
        if (day < from || day > to)
            continue;
        int err = 0;
        const int fd = openRegularFile(journal.dayFilePath(day), O_RDONLY, &err);
        // A day that cannot be opened is left out, and the other days are still read.
        if (fd < 0)
            continue;
        // Taken before the path is appended, so that it is the index the path is about to get.
        const int file = int(placed.files.size());
        placed.files.append(journal.dayFilePath(day));
        forEachLineAt(fd, 0, [&](const QByteArray &line, bool complete, qint64 offset) {
            // An unfinished line is not placed. Returning true asks for the next one, here as well
            // as for a line that cannot be parsed.
            if (!complete)
                return true;
            PlacedLine here;
            here.offset = offset;
            here.size = line.size();
            here.file = file;
            if (const std::optional<JournalLineHead> head = peekJournalLine(line)) {
                here.sequence = head->sequence;
                here.visit = numbered(visitNos, placed.visits, head->visit.toByteArray());
                here.registerNo = registerNo(head->factoryNumber.toByteArray());
                here.login = head->kind == OperationKind::Login;
                // Has to mean the same as in the branch below: a login with an outcome, and that
                // outcome not a success.
                here.refusedLogin = here.login && !head->sent && !head->success;
            } else if (const std::optional<JournalEntry> entry = parseJournalLine(line)) {
                here.sequence = entry->sequence;
                here.visit = numbered(visitNos, placed.visits, entry->visit.toUtf8());
                here.registerNo = registerNo(entry->factoryNumber.toUtf8());
                here.login = entry->kind == OperationKind::Login;
                here.refusedLogin = here.login && entry->stage == JournalEntry::Stage::Done &&
                                    entry->outcome != Outcome::Success;
            } else {
                return true;
            }
            placed.lines.push_back(here);
            return true;
        });
        ::close(fd);
    }
    // Day files need not follow the chain's order, and the attribution below depends on it. Lines
    // with equal numbers keep the order in which they were read.
    std::stable_sort(placed.lines.begin(), placed.lines.end(),
                     [](const PlacedLine &a, const PlacedLine &b) { return a.sequence < b.sequence; });
    // As the window does once the state read names the register: the entries of a visit since its
    // login that went out before the register was known went to it, and so did the refused
    // logins before that one.
    std::vector<size_t> pending;
    int pendingVisit = -1;
    for (size_t i = 0; i < placed.lines.size(); ++i) {
        PlacedLine &line = placed.lines[i];
        // Waiting lines never pass from one visit to the next: those whose visit ended without
        // naming a register keep -1.
        if (line.visit != pendingVisit)
            pending.clear();
        pendingVisit = line.visit;
        if (line.registerNo < 0) {
            // A new login starts over, and only refused logins stay waiting. Take a refused login,
            // a reading, a login, a clock reading and then a state read naming A: the third line
            // drops the reading, and A goes to the refused login, the second login and the clock
            // reading. The dropped line keeps -1.
            if (line.login)
                std::erase_if(pending, [&](size_t earlier) { return !placed.lines[earlier].refusedLogin; });
            pending.push_back(i);
            continue;
        }
        // The first line that names a register settles all that still wait, and the list starts
        // empty for whatever follows.
        for (const size_t earlier : pending)
            placed.lines[earlier].registerNo = line.registerNo;
        pending.clear();
    }
    return placed;
}

// One line read again and parsed in full.
class LineReader
{
  public:
    // Keeps a reference, so the PlacedLines must outlive the reader. A file is opened at the first
    // line wanted from it and stays open until the reader goes: -1 marks one not opened yet.
    explicit LineReader(const PlacedLines &placed) : placed_(placed), fds_(size_t(placed.files.size()), -1) {}
    ~LineReader()
    {
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    // A copy would hold the same descriptors, and both destructors would close them.
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    std::optional<JournalEntry> read(const PlacedLine &at)
    {
        // A reference into the vector, so that the descriptor opened below is kept for the next
        // line of that file. After a failure it stays negative, and the next read tries again.
        int &fd = fds_[size_t(at.file)];
        int err = 0;
        if (fd < 0 && (fd = openRegularFile(placed_.files[at.file], O_RDONLY, &err)) < 0)
            return std::nullopt;
        line_.resize(at.size);
        // Reads at a given offset, so the order of the lines does not matter. Fewer bytes than
        // expected, as from a file that has become shorter, give no entry rather than half of one.
        if (::pread(fd, line_.data(), size_t(at.size), at.offset) != at.size)
            return std::nullopt;
        return parseJournalLine(line_);
    }

  private:
    const PlacedLines &placed_;
    std::vector<int> fds_;
    QByteArray line_;
};

// The entries of one visit to one register, in the chain's order.
QList<JournalEntry> visitEntries(const Journal &journal, const JournalVisit &visit, QDate from, QDate to)
{
    const PlacedLines placed = placeLines(journal, from, to);
    const int wantedVisit = int(placed.visits.indexOf(visit.visit));
    const int wantedRegister = int(placed.registers.indexOf(visit.factoryNumber));
    QList<JournalEntry> entries;
    // This has to come before the loop: -1 is also what lines without a register hold, so an
    // unknown register would match all of those.
    if (wantedVisit < 0 || wantedRegister < 0)
        return entries;
    LineReader reader(placed);
    for (const PlacedLine &at : placed.lines) {
        if (at.visit != wantedVisit || at.registerNo != wantedRegister)
            continue;
        if (std::optional<JournalEntry> entry = reader.read(at)) {
            // Lines written before the register was known do not carry its number; they get the
            // one that placeLines worked out for them.
            entry->factoryNumber = visit.factoryNumber;
            entries.append(std::move(*entry));
        }
    }
    return entries;
}
} // namespace

QString JournalVisit::text() const
{
    // One date is enough for a visit within a local day: «N — 18.12.2026 10:05–10:40». Past
    // midnight the end shows its date as well.
    const QDateTime first = start.toLocalTime(), last = end.toLocalTime();
    return QStringLiteral("%1 — %2–%3")
        .arg(factoryNumber, first.toString(QStringLiteral("dd.MM.yyyy HH:mm")),
             last.toString(first.date() == last.date() ? QStringLiteral("HH:mm")
                                                       : QStringLiteral("dd.MM.yyyy HH:mm")));
}

QList<JournalVisit> visitsInJournal(const Journal &journal, QDate from, QDate to)
{
    // In the chain's order, whatever the order of the files: the first and last line of each
    // visit to each register are read again for their times.
    const PlacedLines placed = placeLines(journal, from, to);
    QHash<QPair<int, int>, std::pair<size_t, size_t>> spans; // (visit, register) → first, last line
    // A QHash has no order of its own; this list keeps the pairs as they first appear in the
    // chain.
    QList<QPair<int, int>> order;
    for (size_t i = 0; i < placed.lines.size(); ++i) {
        const PlacedLine &line = placed.lines[i];
        // A line that could not be tied to a register belongs to no visit that can be chosen.
        if (line.registerNo < 0)
            continue;
        const QPair<int, int> key{line.visit, line.registerNo};
        auto found = spans.find(key);
        if (found == spans.end()) {
            // A visit of a single line has the same first and last. Lines that come later move
            // only the last.
            spans.insert(key, {i, i});
            order.append(key);
        } else {
            found->second = i;
        }
    }
    QList<JournalVisit> visits;
    LineReader reader(placed);
    for (const QPair<int, int> &key : order) {
        const auto [first, last] = spans.value(key);
        // Two lines a visit are parsed here, however long it was. If one cannot be read again, the
        // visit is still listed with that time left invalid.
        const std::optional<JournalEntry> a = reader.read(placed.lines[first]);
        const std::optional<JournalEntry> b = reader.read(placed.lines[last]);
        visits.append({placed.visits[key.first], placed.registers[key.second], a ? a->when : QDateTime(),
                       b ? b->when : QDateTime()});
    }
    return visits;
}

QStringList registersInJournal(const Journal &journal, QDate from, QDate to)
{
    // In the chain's order, whatever the order of the files.
    const PlacedLines placed = placeLines(journal, from, to);
    QStringList numbers;
    // One flag for each register index, so a long journal is gone through without searching the
    // list of results for each line.
    std::vector<bool> met(size_t(placed.registers.size()), false);
    for (const PlacedLine &line : placed.lines)
        if (line.registerNo >= 0 && !met[size_t(line.registerNo)]) {
            met[size_t(line.registerNo)] = true;
            numbers.append(placed.registers[line.registerNo]);
        }
    return numbers;
}

ProtocolInput protocolFromJournal(const Journal &journal, const JournalVisit &visit, QDate from, QDate to)
{
    // The whole chain is checked beside the reading of the range: two cores, half the wait.
    std::future<JournalCheck> chain = std::async(
        std::launch::async, [folder = journal.folder()] { return verifyJournalWithNotes(folder); });
    // Runs on this thread while the check is under way. The check got its own copy of the folder's
    // path and does not touch the Journal object.
    ProtocolInput input = visitProtocol(visitEntries(journal, visit, from, to), visit.factoryNumber);
    input.pcTime = QDateTime::currentDateTime();
    // Waits for the check to end, so the protocol never goes out with its result still open.
    const JournalCheck check = chain.get();
    if (!check.breaks.isEmpty()) {
        const JournalBreak &first = check.breaks.first();
        // Only the first break is described, with the count of all. The line number is given when
        // it is above 0; the described text is put in by the last arg, so percent signs in it are
        // left alone.
        input.chainState =
            QStringLiteral("нарушений: %1; первое — %2")
                .arg(check.breaks.size())
                .arg(QFileInfo(first.file).fileName() +
                     (first.line > 0 ? QLatin1Char(':') + QString::number(first.line) : QString()) +
                     QStringLiteral(": ") + breakText(first));
    }
    return input;
}

// Has to be called before printing starts: printProtocol takes its paint area, and with it the
// width of every line, from this page layout.
void setupProtocolPrinter(QPrinter *printer)
{
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    // The office margins: 3 cm at the binding edge and 2 cm elsewhere.
    printer->setPageMargins(QMarginsF(30, 20, 20, 20), QPageLayout::Millimeter);
    printer->setDocName(QStringLiteral("Протокол проверки ККТ"));
    printer->setCreator(QStringLiteral("Программа фининспектора"));
}

void printProtocol(const ProtocolInput &input, QPrinter *printer)
{
    QPainter painter;
    // Returns without a word when the printer cannot be started; saveProtocolPdf notices it by the
    // missing end of the file.
    if (!painter.begin(printer))
        return;
    // The page's paint area, less a line at its foot for the page number.
    const QRectF area = printer->pageLayout().paintRectPixels(printer->resolution());
    // The resolution is in dots per inch, so this is half an inch: 600 dots at 1200 dpi.
    const qreal footer = printer->resolution() * 0.5;
    const QSizeF body(area.width(), area.height() - footer);
    QTextDocument document;
    QSet<int> breaksBefore;
    // Takes the break set by reference, so each call lays out the rows added since. The paint
    // device makes the text measured at the printer's resolution and not the screen's.
    const auto lay = [&] {
        document.documentLayout()->setPaintDevice(printer);
        fillDocument(document, input, breaksBefore);
        document.setPageSize(body);
    };
    lay();
    // A row that runs over a page's foot starts the next page (its cells would be cut apart), a
    // row at a time, as far as the rows go.
    for (int row = firstSplitRow(document, body.height(), breaksBefore); row >= 0 && breaksBefore.size() < input.entries.size();
         row = firstSplitRow(document, body.height(), breaksBefore)) {
        // A single break moves every row after it, so the places found before it no longer hold:
        // the document is laid out again before the next search. Each pass adds a new index, and
        // the count of entries bounds the loop.
        breaksBefore.insert(row);
        lay();
    }
    if (!input.entries.isEmpty() && signaturesAlone(document, body.height())) {
        // Sends the last operation to the new page along with the signatures: of 12 entries, index
        // 11, shown as 12. With a single entry the index is 0, which entriesTable passes over, so
        // the layout stays as it was.
        breaksBefore.insert(int(input.entries.size()) - 1);
        lay();
    }
    // Counted after the last layout, since each break may add a page and the footer prints the
    // total.
    const int pages = document.pageCount();
    QFont small = document.defaultFont();
    small.setPointSize(9);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            printer->newPage();
        painter.save();
        // Shifts the document up so that the wanted strip falls on the sheet: for page index 2 and
        // a height of 1000, the strip from 2000 to 3000 is drawn at 0 to 1000. The rectangle below
        // keeps the neighbouring pages out.
        painter.translate(0, -page * body.height());
        document.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
        // Undoes the shift, so that the page number is placed by the sheet's own coordinates, in
        // the strip kept free below the body.
        painter.restore();
        painter.setFont(small);
        painter.drawText(QRectF(0, body.height(), body.width(), footer), Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("стр. %1 из %2").arg(page + 1).arg(pages));
    }
}

bool saveProtocolPdf(const ProtocolInput &input, const QString &path, QString *error)
{
    QString why;
    const bool saved = replaceFileAtomically(
        path,
        [&input, &path](const QString &temp, QString *writeWhy) {
            {
                // Lives in a block of its own so that it is destroyed, and done with the file,
                // before the file's end is examined.
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(temp);
                setupProtocolPrinter(&printer);
                printProtocol(input, &printer);
            }
            // The PDF writer says nothing when it fails (a disk that filled up halfway leaves a
            // PDF without its end).
            if (isPdfComplete(temp))
                return true;
            *writeWhy = QStringLiteral("файл ") + path + QStringLiteral(" не удалось записать полностью");
            return false;
        },
        &why);
    // `error` may be null, and it is left untouched when the save succeeds.
    if (!saved && error)
        *error = QStringLiteral("Протокол не сохранён: ") + why;
    return saved;
}

// Keeps letters, digits, underscores and hyphens, so that a slash in the number cannot be taken
// for a folder. The Unicode option lets Cyrillic letters count as letters: «12/34 А» becomes
// «1234А».
QString defaultProtocolFileName(const QString &factoryNumber, QDate day)
{
    QString number = factoryNumber;
    number.remove(
        QRegularExpression(QStringLiteral("[^\\w-]"), QRegularExpression::UseUnicodePropertiesOption));
    // Also reached when the number consisted of nothing but removed characters, so the name never
    // has an empty middle.
    if (number.isEmpty())
        number = QStringLiteral("без_номера");
    return QStringLiteral("Протокол_%1_%2.pdf").arg(number, day.toString(QStringLiteral("yyyy-MM-dd")));
}
