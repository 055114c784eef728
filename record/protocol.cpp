#include "record/protocol.h"

#include "record/file_io.h"
#include "record/journal_chain.h"
#include "record/journal_check_notes.h"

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
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString outside(const QString &text, int max = MaxProtocolText)
{
    return esc(isolatedText(text, max));
}

QString cell(const QString &text, const QString &attributes = {})
{
    return QStringLiteral("<td%1>%2</td>")
        .arg(attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes, esc(text));
}

// One look for both tables: thin black rules, a grey header row.
QString tableOpen(const QString &extraStyle = {})
{
    return QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                          "style=\"border-collapse: collapse; border-color: #000000;%1\">")
        .arg(extraStyle);
}
// A paragraph's top margin is lost after a table: an empty line keeps the sections apart.
const QString spacer = QStringLiteral("<p style=\"margin: 0; font-size: 6pt;\">&nbsp;</p>");
// In <thead>: repeated at the top of every page the table runs onto.
const char headerRow[] = "<thead><tr style=\"background-color: #e6e6e6; font-weight: bold;\">";

QString registerTable(const QList<QPair<QString, QString>> &values)
{
    if (values.isEmpty())
        return QStringLiteral("<p>Состояние ФР не считано.</p>");
    QString html = tableOpen();
    for (const auto &[label, value] : values)
        html += QStringLiteral("<tr>") + cell(label, QStringLiteral("width=\"42%\"")) +
                QStringLiteral("<td>") + outside(value) + QStringLiteral("</td></tr>");
    return html + QStringLiteral("</table>") + spacer;
}

// The closings below the register's state: nothing when the walk did not run.
QString closingsSection(const ProtocolInput &input)
{
    if (input.closings.isEmpty())
        return QString();
    QString html = QStringLiteral("<p style=\"font-weight: bold; margin-top: 6pt; margin-bottom: 2pt;\">"
                                  "Гашения в фискальной памяти</p>") +
                   registerTable(input.closings);
    if (input.closingAnomalies.isEmpty())
        return html;
    html += QStringLiteral("<ul style=\"margin-top: 0;\">");
    for (const QString &anomaly : input.closingAnomalies)
        html += QStringLiteral("<li>") + outside(anomaly) + QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

QString entriesHeader()
{
    // One size smaller than the text: six columns on a portrait page.
    QString html = QLatin1String(headerRow);
    const struct {
        const char *title;
        int widthPercent;
    } columns[] = {{"№", 0},          {"Время", 0},      {"Операция", 19},
                   {"Параметры", 19}, {"Результат", 26}, {"Длительность", 18}};
    // Number and time keep their own width; the words wrap in the others.
    for (const auto &column : columns)
        html += QStringLiteral("<td%1>%2</td>")
                    .arg(column.widthPercent ? QStringLiteral(" width=\"%1%\"").arg(column.widthPercent)
                                             : QString(),
                         QString::fromUtf8(column.title));
    return html + QStringLiteral("</tr></thead>");
}

// `breakBeforeLast`: the last row is a table of its own that starts a page, so that the
// signatures after it never stand alone on one.
QString entriesTable(const QList<JournalEntry> &entries, QDate protocolDay, bool breakBeforeLast)
{
    if (entries.isEmpty())
        return QStringLiteral("<p>Операций с ФР не было.</p>");
    const QString open = tableOpen(QStringLiteral(" font-size: 9pt;"));
    QString html = open + entriesHeader();
    int number = 0;
    for (const JournalEntry &entry : entries) {
        if (breakBeforeLast && number == entries.size() - 1)
            html += QStringLiteral("</table>") +
                    tableOpen(QStringLiteral(" font-size: 9pt; page-break-before: always;")) +
                    entriesHeader();
        const QDateTime when = entry.when.toLocalTime();
        // A session that ran past midnight shows the date on the lines of the other day.
        const QString time = when.toString(
            when.date() == protocolDay ? QStringLiteral("HH:mm:ss") : QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        html += QStringLiteral("<tr>") + cell(QString::number(++number), QStringLiteral("align=\"right\"")) +
                cell(time) + cell(entry.operation) + QStringLiteral("<td>") + outside(parametersText(entry)) +
                QStringLiteral("</td>") + cell(outcomeText(entry)) +
                cell(durationText(entry.durationMs), QStringLiteral("align=\"right\"")) +
                QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>") + spacer;
}

QString failedLoginsSection(const QList<JournalEntry> &logins)
{
    if (logins.isEmpty())
        return QStringLiteral("<p>Неудачных попыток входа не было.</p>");
    QString html = QStringLiteral("<ul style=\"margin-top: 0;\">");
    for (const JournalEntry &entry : logins)
        html += QStringLiteral("<li>") +
                esc(entry.when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))) +
                QStringLiteral(", порт ") + outside(entry.port) + QStringLiteral(": ") +
                esc(outcomeText(entry)) + QStringLiteral("</li>");
    return html + QStringLiteral("</ul>");
}

// Two signatures side by side in a table of one row: the block is never split between pages.
QString signatures(const ProtocolInput &input)
{
    const QString line = QStringLiteral("_").repeated(30);
    const QString sign = QStringLiteral("Подпись ") + QStringLiteral("_").repeated(20);
    const QString date = QStringLiteral("Дата «____» ____________ 20____ г.");
    const QString inspector =
        input.inspectorName.isEmpty()
            ? line
            : QStringLiteral("<b>") + outside(input.inspectorName, 100) + QStringLiteral("</b>");
    return QStringLiteral(
               "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"4\" style=\"margin-top: 18pt;\">"
               "<tr><td width=\"50%\"><p>Фининспектор (Ф.И.О.)<br>%1</p><p>%2</p><p>%3</p></td>"
               "<td width=\"50%\"><p>Представитель налогоплательщика (Ф.И.О., должность)<br>%4</p>"
               "<p>%2</p><p>%3</p></td></tr></table>")
        .arg(inspector, sign, date, line);
}

void fillDocument(QTextDocument &document, const ProtocolInput &input, bool breakBeforeLastEntry = false)
{
    // DejaVu ships with the program's package and holds Cyrillic; other systems pick a serif face.
    QFont font(QStringLiteral("DejaVu Serif"), 10);
    font.setStyleHint(QFont::Serif);
    document.setDefaultFont(font);
    document.setHtml(protocolHtml(input, breakBeforeLastEntry));
}

// Whether the signatures begin a page that holds nothing before them.
bool signaturesAlone(const QTextDocument &document, qreal pageHeight)
{
    QTextBlock signatures = document.begin();
    while (signatures.isValid() && !signatures.text().startsWith(QStringLiteral("Фининспектор (Ф.И.О.)")))
        signatures = signatures.next();
    if (!signatures.isValid())
        return false;
    QTextBlock before = signatures.previous();
    while (before.isValid() && before.text().trimmed().isEmpty())
        before = before.previous();
    if (!before.isValid())
        return false;
    // The block's rows may be split between pages: its last line counts.
    QTextBlock last = signatures;
    while (last.next().isValid())
        last = last.next();
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    const auto page = [pageHeight](qreal y) { return int(y / pageHeight); };
    return page(layout->blockBoundingRect(before).top()) < page(layout->blockBoundingRect(last).bottom() - 1);
}

bool isPdfComplete(const QString &path)
{
    int err = 0;
    const int fd = openRegularFile(path, O_RDONLY, &err);
    if (fd < 0)
        return false;
    const TailLines tail = readLinesBefore(fd, ::lseek(fd, 0, SEEK_END), 2);
    ::close(fd);
    return tail.lines.join('\n').contains("%%EOF");
}

QString chainSection(const ProtocolInput &input)
{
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
    const auto line = [](const QString &label, const QString &value, int max) {
        return QStringLiteral("<p style=\"margin-top: 0; margin-bottom: 2pt;\">%1: <b>%2</b></p>")
            .arg(label, value.isEmpty() ? QStringLiteral("не указан") : outside(value, max));
    };
    return line(QStringLiteral("Фининспектор"), input.inspectorName, 100) +
           line(QStringLiteral("Налогоплательщик"), input.taxpayerName, MaxProtocolText) +
           line(QStringLiteral("ИНН налогоплательщика"), input.taxpayerInn, 12) +
           line(QStringLiteral("Адрес налогоплательщика"), input.taxpayerAddress, MaxProtocolText) +
           line(QStringLiteral("Место установки ККТ"), input.installationPlace, MaxProtocolText);
}
} // namespace

QList<JournalEntry> entriesOfRegister(const QList<JournalEntry> &entries, const QString &factoryNumber)
{
    QList<JournalEntry> result;
    for (const JournalEntry &entry : entries)
        if (entry.factoryNumber == factoryNumber)
            result.append(entry);
    return result;
}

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
        if (plain.size() > max)
            break; // what is cut is not looked at
    }
    if (plain.size() > max)
        plain = plain.left(max - 1) + QChar(0x2026);
    return QChar(0x2068) + plain + QChar(0x2069);
}

QString protocolHtml(const ProtocolInput &input, bool breakBeforeLastEntry)
{
    const QString when = input.pcTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return QStringLiteral(
               "<html><body>"
               "<p align=\"center\" style=\"font-size: 16pt; font-weight: bold; margin-bottom: 2pt;\">"
               "Протокол проверки ККТ</p>"
               "<p align=\"center\" style=\"margin-top: 0; margin-bottom: 14pt;\">"
               "фискальный регистратор «ОРНЕТ-12Ф»</p>"
               "<p style=\"margin-bottom: 2pt;\">Дата и время составления (по часам компьютера): "
               "<b>%1</b></p>"
               "<p style=\"margin-top: 0; margin-bottom: 2pt;\">Порт подключения ФР: <b>%2</b></p>"
               "%3"
               "<p style=\"font-size: 12pt; font-weight: bold; margin-top: 12pt;\">1. Состояние ФР</p>"
               "%4"
               "<p style=\"font-size: 12pt; font-weight: bold; margin-top: 14pt;\">"
               "2. Неудачные попытки входа</p>"
               "%5"
               "<p style=\"font-size: 12pt; font-weight: bold; margin-top: 14pt;\">"
               "3. Операции с ФР за сеанс проверки</p>"
               "%6"
               "%7"
               "%8"
               "</body></html>")
        .arg(esc(when), input.port.isEmpty() ? QStringLiteral("не указан") : outside(input.port),
             heading(input), registerTable(input.registerValues) + closingsSection(input),
             failedLoginsSection(input.failedLogins),
             entriesTable(input.entries, input.pcTime.date(), breakBeforeLastEntry), chainSection(input),
             signatures(input));
}

namespace
{
// Where a line of the chosen days stands and the register it went to: a year of journal is read
// once, and only the lines of the register asked for are read again and parsed in full.
struct PlacedLine {
    qint64 sequence = 0;
    qint64 offset = 0;
    qsizetype size = 0;
    int file = 0;        // in PlacedLines::files
    int registerNo = -1; // in PlacedLines::registers; -1 while the line names none
    bool login = false;  // for a line that names no register
    bool refusedLogin = false;
};
struct PlacedLines {
    QStringList files;
    QStringList registers; // each register named once
    std::vector<PlacedLine> lines;
};

// A string field as the journal writes it, `,"key":"value"` (the pattern), when its value needs no
// unescaping.
std::optional<QByteArrayView> plainField(QByteArrayView line, QByteArrayView pattern)
{
    const qsizetype at = line.indexOf(pattern);
    if (at < 0)
        return std::nullopt;
    const qsizetype begin = at + pattern.size();
    const qsizetype end = line.indexOf('"', begin);
    if (end < 0)
        return std::nullopt;
    const QByteArrayView value = line.sliced(begin, end - begin);
    if (value.contains('\\'))
        return std::nullopt;
    return value;
}

const QString UnknownRegister = QStringLiteral("не определён");

// The lines of the days from..to in the chain's order, each given the register it went to. Read
// from the line's leading fields without a JSON parse where the journal wrote them so; a line that
// is not so is parsed in full.
PlacedLines placeLines(const Journal &journal, QDate from, QDate to)
{
    PlacedLines placed;
    QHash<QByteArray, int> registerNos;
    const QByteArray unknown = UnknownRegister.toUtf8();
    const auto registerNo = [&](const QByteArray &number) {
        if (number.isEmpty() || number == unknown)
            return -1;
        auto found = registerNos.constFind(number);
        if (found == registerNos.cend()) {
            found = registerNos.insert(number, int(placed.registers.size()));
            placed.registers.append(QString::fromUtf8(number));
        }
        return *found;
    };
    for (const QDate day : journal.days()) {
        if (day < from || day > to)
            continue;
        int err = 0;
        const int fd = openRegularFile(journal.dayFilePath(day), O_RDONLY, &err);
        if (fd < 0)
            continue;
        const int file = int(placed.files.size());
        placed.files.append(journal.dayFilePath(day));
        forEachLineAt(fd, 0, [&](const QByteArray &line, bool complete, qint64 offset) {
            if (!complete)
                return true;
            PlacedLine here{0, offset, line.size(), file, -1, false};
            const qint64 sequence = leadingSequence(line.constData(), line.size());
            const std::optional<QByteArrayView> number = plainField(line, ",\"factoryNumber\":\"");
            const std::optional<QByteArrayView> operation = plainField(line, ",\"operation\":\"");
            if (sequence > 0 && line.endsWith('}') && number && operation) {
                here.sequence = sequence;
                here.registerNo = registerNo(number->toByteArray());
                here.login = *operation == QByteArrayView("вход");
                const std::optional<QByteArrayView> outcome = plainField(line, ",\"outcome\":\"");
                here.refusedLogin = here.login && outcome && *outcome != QByteArrayView("success");
            } else if (const std::optional<JournalEntry> entry = parseJournalLine(line)) {
                here.sequence = entry->sequence;
                here.registerNo = registerNo(entry->factoryNumber.toUtf8());
                here.login = entry->operation == QStringLiteral("вход");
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
    std::stable_sort(placed.lines.begin(), placed.lines.end(),
                     [](const PlacedLine &a, const PlacedLine &b) { return a.sequence < b.sequence; });
    // As the window does once the state read names the register: the entries since the login
    // that went out before it was known went to it, and so did the refused logins before that one.
    std::vector<size_t> pending;
    for (size_t i = 0; i < placed.lines.size(); ++i) {
        PlacedLine &line = placed.lines[i];
        if (line.registerNo < 0) {
            if (line.login)
                std::erase_if(pending, [&](size_t earlier) { return !placed.lines[earlier].refusedLogin; });
            pending.push_back(i);
            continue;
        }
        for (const size_t earlier : pending)
            placed.lines[earlier].registerNo = line.registerNo;
        pending.clear();
    }
    return placed;
}

// The entries of the days from..to that went to one register, in the chain's order.
QList<JournalEntry> registerEntries(const Journal &journal, const QString &factoryNumber, QDate from,
                                    QDate to)
{
    const PlacedLines placed = placeLines(journal, from, to);
    const int wanted = int(placed.registers.indexOf(factoryNumber));
    QList<JournalEntry> entries;
    if (wanted < 0)
        return entries;
    std::vector<int> fds(size_t(placed.files.size()), -1);
    QByteArray line;
    for (const PlacedLine &at : placed.lines) {
        if (at.registerNo != wanted)
            continue;
        int &fd = fds[size_t(at.file)];
        int err = 0;
        if (fd < 0 && (fd = openRegularFile(placed.files[at.file], O_RDONLY, &err)) < 0)
            continue;
        line.resize(at.size);
        if (::pread(fd, line.data(), size_t(at.size), at.offset) != at.size)
            continue;
        if (std::optional<JournalEntry> entry = parseJournalLine(line)) {
            entry->factoryNumber = factoryNumber;
            entries.append(std::move(*entry));
        }
    }
    for (const int fd : fds)
        if (fd >= 0)
            ::close(fd);
    return entries;
}
} // namespace

QStringList registersInJournal(const Journal &journal, QDate from, QDate to)
{
    // In the chain's order, whatever the order of the files.
    const PlacedLines placed = placeLines(journal, from, to);
    QStringList numbers;
    std::vector<bool> met(size_t(placed.registers.size()), false);
    for (const PlacedLine &line : placed.lines)
        if (line.registerNo >= 0 && !met[size_t(line.registerNo)]) {
            met[size_t(line.registerNo)] = true;
            numbers.append(placed.registers[line.registerNo]);
        }
    return numbers;
}

ProtocolInput protocolFromJournal(const Journal &journal, const QString &factoryNumber, QDate from, QDate to)
{
    ProtocolInput input;
    input.pcTime = QDateTime::currentDateTime();
    // The whole chain is checked beside the reading of the range: two cores, half the wait.
    std::future<JournalCheck> chain = std::async(
        std::launch::async, [folder = journal.folder()] { return verifyJournalWithNotes(folder); });
    const QList<JournalEntry> entries = registerEntries(journal, factoryNumber, from, to);
    QSet<QString> answered;
    for (const JournalEntry &entry : entries)
        if (!entry.sentId.isEmpty())
            answered.insert(entry.sentId);
    for (const JournalEntry &entry : entries) {
        // An «отправлено» entry whose outcome followed is that operation once.
        if (entry.stage == JournalEntry::Stage::Sent && answered.contains(entry.id))
            continue;
        input.entries.append(entry);
        if (entry.operation == QStringLiteral("вход") && entry.outcome != Outcome::Success)
            input.failedLogins.append(entry);
        if (entry.operation == StateReadOperation && entry.outcome == Outcome::Success &&
            !entry.parameters.isEmpty())
            input.registerValues = entry.parameters;
    }
    for (const auto &[label, value] : input.registerValues)
        if (label == QStringLiteral("ИНН"))
            input.taxpayerInn = value;
    if (!input.entries.isEmpty()) {
        input.port = input.entries.last().port;
        input.lastEntryDigest = input.entries.last().digest;
    }
    const JournalCheck check = chain.get();
    if (!check.breaks.isEmpty()) {
        const JournalBreak &first = check.breaks.first();
        input.chainState =
            QStringLiteral("нарушений: %1; первое — %2")
                .arg(check.breaks.size())
                .arg(QFileInfo(first.file).fileName() +
                     (first.line > 0 ? QLatin1Char(':') + QString::number(first.line) : QString()) +
                     QStringLiteral(": ") + breakText(first));
    }
    return input;
}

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
    if (!painter.begin(printer))
        return;
    // The page's paint area, less a line at its foot for the page number.
    const QRectF area = printer->pageLayout().paintRectPixels(printer->resolution());
    const qreal footer = printer->resolution() * 0.5;
    const QSizeF body(area.width(), area.height() - footer);
    QTextDocument document;
    const auto lay = [&](bool breakBeforeLastEntry) {
        document.documentLayout()->setPaintDevice(printer);
        fillDocument(document, input, breakBeforeLastEntry);
        document.setPageSize(body);
    };
    lay(false);
    if (!input.entries.isEmpty() && signaturesAlone(document, body.height()))
        lay(true);
    const int pages = document.pageCount();
    QFont small = document.defaultFont();
    small.setPointSize(9);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            printer->newPage();
        painter.save();
        painter.translate(0, -page * body.height());
        document.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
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
    if (!saved && error)
        *error = QStringLiteral("Протокол не сохранён: ") + why;
    return saved;
}

QString defaultProtocolFileName(const QString &factoryNumber, QDate day)
{
    QString number = factoryNumber;
    number.remove(
        QRegularExpression(QStringLiteral("[^\\w-]"), QRegularExpression::UseUnicodePropertiesOption));
    if (number.isEmpty())
        number = QStringLiteral("без_номера");
    return QStringLiteral("Протокол_%1_%2.pdf").arg(number, day.toString(QStringLiteral("yyyy-MM-dd")));
}
