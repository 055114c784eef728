/*
 * Reads a workbook back through a small Python script, so that a file is checked by a library
 * independent of the program. The script prints the sheet names on one line and then one line per
 * row of the first sheet, tab-separated; readXlsx() splits that text again. Failures come back in
 * the result, either as readerMissing or as an error text.
 */
#include "xlsx_reader.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace
{
// Exit code 3 is kept for a failed import. The type prefix lets a test tell the text str:7 from
// the number int:7.
const char Reader[] = R"(import sys
try:
    import openpyxl
except ImportError:
    sys.exit(3)
book = openpyxl.load_workbook(sys.argv[1])
print("\t".join(book.sheetnames))
def shown(value):
    if value is None:
        return ""
    text = value.strftime("%d.%m.%Y %H:%M:%S") if hasattr(value, "strftime") else str(value)
    return type(value).__name__ + ":" + text
for row in book.worksheets[0].iter_rows():
    print("\t".join(shown(cell.value) for cell in row))
)";
} // namespace

XlsxRead readXlsx(const QString &path)
{
    XlsxRead read;
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The output is decoded as UTF-8 below, so Python must not pick its encoding from the locale.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    python.setProcessEnvironment(environment);
    // Debian's, which has the package scripts/bootstrap installs (another python3 on PATH may not).
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(Reader), path});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit) {
        read.error = QStringLiteral("python3 did not run: ") + python.errorString();
        return read;
    }
    if (python.exitCode() == 3) {
        read.readerMissing = true;
        return read;
    }
    if (python.exitCode() != 0) {
        read.error = QString::fromUtf8(python.readAllStandardError());
        return read;
    }
    QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n');
    // Only the piece after the final newline is dropped; a row of one empty cell also prints as an
    // empty line and has to stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (!lines.isEmpty())
        read.sheets = lines.takeFirst().split(u'\t');
    for (const QString &line : lines)
        read.rows << line.split(u'\t');
    return read;
}
