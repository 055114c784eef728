#include "record/protocol.h"

#include "record/file_io.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Values come from the register and from the inspector: never markup.
QString esc(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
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
        html += QStringLiteral("<tr>") + cell(label, QStringLiteral("width=\"42%\"")) + cell(value) +
                QStringLiteral("</tr>");
    return html + QStringLiteral("</table>") + spacer;
}

QString entriesTable(const QList<JournalEntry> &entries, QDate protocolDay)
{
    if (entries.isEmpty())
        return QStringLiteral("<p>Операций с ФР не было.</p>");
    // One size smaller than the text: six columns on a portrait page.
    QString html = tableOpen(QStringLiteral(" font-size: 9pt;")) + QLatin1String(headerRow);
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
    html += QStringLiteral("</tr></thead>");
    int number = 0;
    for (const JournalEntry &entry : entries) {
        const QDateTime when = entry.when.toLocalTime();
        // A session that ran past midnight shows the date on the lines of the other day.
        const QString time = when.toString(
            when.date() == protocolDay ? QStringLiteral("HH:mm:ss") : QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        html += QStringLiteral("<tr>") + cell(QString::number(++number), QStringLiteral("align=\"right\"")) +
                cell(time) + cell(entry.operation) + cell(parametersText(entry)) + cell(outcomeText(entry)) +
                cell(durationText(entry.durationMs), QStringLiteral("align=\"right\"")) +
                QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>") + spacer;
}

void fillDocument(QTextDocument &document, const ProtocolInput &input)
{
    // DejaVu ships with the program's package and holds Cyrillic; other systems pick a serif face.
    QFont font(QStringLiteral("DejaVu Serif"), 10);
    font.setStyleHint(QFont::Serif);
    document.setDefaultFont(font);
    document.setHtml(protocolHtml(input));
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
    if (input.entries.isEmpty())
        return {};
    const QString digest = input.lastEntryDigest.isEmpty()
                               ? QStringLiteral("последняя запись ещё не записана в журнал")
                               : input.lastEntryDigest;
    return QStringLiteral("<p style=\"font-size: 9pt; margin-top: 6pt;\">Отпечаток последней записи журнала "
                          "в протоколе (SHA-256): <span style=\"font-family: monospace;\">%1</span><br>"
                          "Проверка журнала: <span style=\"font-family: monospace;\">fininspector "
                          "--verify-journal</span>; за этой записью в журнале следует запись с тем же "
                          "отпечатком в поле «prev».</p>")
        .arg(esc(digest));
}
// Who inspected whom: the inspector and the taxpayer head the protocol.
QString heading(const ProtocolInput &input)
{
    const auto line = [](const QString &label, const QString &value) {
        return QStringLiteral("<p style=\"margin-top: 0; margin-bottom: 2pt;\">%1: <b>%2</b></p>")
            .arg(label, value.isEmpty() ? QStringLiteral("не указан") : esc(value));
    };
    return line(QStringLiteral("Фининспектор"), input.inspectorName) +
           line(QStringLiteral("ИНН налогоплательщика"), input.taxpayerInn);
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

QString protocolHtml(const ProtocolInput &input)
{
    const QString when = input.pcTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    const QString line = QStringLiteral("_").repeated(40);
    return QStringLiteral(
               "<html><body>"
               "<p align=\"center\" style=\"font-size: 16pt; font-weight: bold; margin-bottom: 2pt;\">"
               "Протокол проверки ККТ</p>"
               "<p align=\"center\" style=\"margin-top: 0; margin-bottom: 14pt;\">"
               "фискальный регистратор «ОРНЕТ-12Ф»</p>"
               "<p style=\"margin-bottom: 2pt;\">Дата и время составления (по часам компьютера): "
               "<b>%1</b></p>"
               "<p style=\"margin-top: 0; margin-bottom: 2pt;\">Порт подключения ФР: <b>%2</b></p>"
               "%8"
               "<p style=\"font-size: 12pt; font-weight: bold; margin-top: 12pt;\">1. Состояние ФР</p>"
               "%3"
               "<p style=\"font-size: 12pt; font-weight: bold; margin-top: 14pt;\">"
               "2. Операции с ФР за сеанс проверки</p>"
               "%4"
               "%9"
               "<p style=\"margin-top: 0; font-size: 18pt;\">&nbsp;</p>"
               "<p>Фининспектор (Ф.И.О.) %5</p>"
               "<p style=\"margin-top: 18pt;\">Подпись %6&nbsp;&nbsp;&nbsp;&nbsp;Дата %7</p>"
               "</body></html>")
        .arg(esc(when), esc(input.port.isEmpty() ? QStringLiteral("не указан") : input.port),
             registerTable(input.registerValues), entriesTable(input.entries, input.pcTime.date()),
             input.inspectorName.isEmpty()
                 ? line
                 : QStringLiteral("<b>") + esc(input.inspectorName) + QStringLiteral("</b>"),
             QStringLiteral("_").repeated(24), QStringLiteral("«____» ______________ 20____ г."),
             heading(input), chainSection(input));
}

void setupProtocolPrinter(QPrinter *printer)
{
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    // QTextDocument::print adds 2 cm on every side (and numbers the pages in the bottom one):
    // with these, the page has the office margins, 3 cm at the binding edge and 2 cm elsewhere.
    printer->setPageMargins(QMarginsF(10, 0, 0, 0), QPageLayout::Millimeter);
    printer->setDocName(QStringLiteral("Протокол проверки ККТ"));
    printer->setCreator(QStringLiteral("Программа фининспектора"));
}

void printProtocol(const ProtocolInput &input, QPrinter *printer)
{
    QTextDocument document;
    fillDocument(document, input);
    document.print(printer);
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
