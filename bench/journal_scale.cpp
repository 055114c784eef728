/*
 * Builds large synthetic journals in temporary folders and times the console's journal code on
 * them. MeasureJournalScale compares an empty journal with one whose current day file is huge:
 * start-up, appends, memory growth and the journal page. MeasureVerifyScale spreads one digest
 * chain over 3650 day files and times the check against sha256sum, then the making of a protocol.
 * Both fill a result struct and return early with its error text set when the test data cannot be
 * made; the Print functions turn those structs into text and show medians where there are repeated
 * runs.
 */
#include "bench/journal_scale.h"

#include "record/journal.h"
#include "record/journal_chain.h"
#include "mainwindow/journal_view.h"
#include "mainwindow/protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace
{
constexpr qint64 DayBytes = 300ll * 1024 * 1024;
constexpr qint64 DayLines = 1270000;

// Reads the resident set size from the VmRSS line of the process's status, in kB; -1 means that it
// could not be read.
qint64 RssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const auto m =
        QRegularExpression(QStringLiteral("^VmRSS:\\s+(\\d+) kB"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(f.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// The middle value; of an even count, the upper of the two in the middle.
double UpperMedian(std::vector<double> v)
{
    if (v.empty())
        return 0;
    // The vector is a copy, so the caller's samples keep their run order. Of four values, index 2
    // is taken, the third smallest.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sequence, previous digest and id are left unset: the file builders fill them in to form the
// chain, while TimeAppends hands the entry to the journal without them. The number goes into a
// parameter, so that entries differ from each other.
JournalEntry Sample(const QDateTime &when, qint64 number)
{
    JournalEntry entry;
    entry.when = when;
    entry.port = QStringLiteral("/dev/ttyUSB0");
    entry.factoryNumber = QStringLiteral("0012345678");
    entry.operation = QStringLiteral("фискальный отчёт");
    entry.parameters = {{QStringLiteral("вид"), QStringLiteral("полный по датам")},
                        {QStringLiteral("номер"), QString::number(number)}};
    entry.durationMs = 412;
    return entry;
}

// Today's file of DayLines chained entries, padded towards DayBytes (the chain's fields alone make a
// line longer than that: the file is then bigger, a harder case).
bool MakeBigDay(const QString &path, qint64 *lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QDateTime start(QDate::currentDate(), QTime(0, 0));
    JournalEntry probe = Sample(start, 0);
    probe.previousDigest = chainStartDigest();
    probe.id = QStringLiteral("bench-0000000");
    // The probe is an entry without padding, with an id as long as the real ones; the 1 is for the
    // newline.
    const qint64 bare = formatJournalLine(probe).size() + 1;
    // DayBytes / DayLines is 247 in whole bytes, so a bare line of 200 would get 47 dots, and one
    // of 247 or more gets none.
    const qint64 pad = std::max<qint64>(0, DayBytes / DayLines - bare);
    QString previous = chainStartDigest();
    QByteArray block;
    for (qint64 i = 0; i < DayLines; ++i) {
        // Steps of 60 ms put the last of the 1,270,000 entries at about 21:10, so all of them stay
        // within the file's own day.
        JournalEntry entry = Sample(start.addMSecs(i * 60), i); // the whole day before now... mostly
        entry.detail = QString(int(pad), QLatin1Char('.'));
        entry.sequence = i + 1;
        entry.previousDigest = previous;
        entry.id = QStringLiteral("bench-%1").arg(i, 7, 10, QLatin1Char('0'));
        const QByteArray line = formatJournalLine(entry);
        // The digest covers the line without its newline, and the next entry must carry exactly
        // this value; changing a line after this point would break the chain.
        previous = lineDigest(line);
        block += line;
        block += '\n';
        // Writing out whenever the block passes 8 MiB keeps memory use small; what remains after
        // the loop is written by the return statement.
        if (block.size() > (8 << 20)) {
            if (file.write(block) != block.size())
                return false;
            block.clear();
        }
    }
    *lines = DayLines;
    // On the disk before the runs: the first synced append must not pay for the whole file.
    return file.write(block) == block.size() && file.flush() && ::fsync(file.handle()) == 0;
}

// With first given, the opening append is reported apart, so a one-time cost in it does not enter
// the median: 10 appends then yield 9 samples. With a null first, all 10 are in the result.
std::vector<double> TimeAppends(Journal &journal, int count, double *first)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        journal.append(Sample(QDateTime::currentDateTime(), i));
        const double took = double(t.nsecsElapsed()) / 1e6;
        if (i == 0 && first)
            *first = took;
        else
            ms.push_back(took);
    }
    return ms;
}
} // namespace

JournalScale MeasureJournalScale(int appends, int starts,
                                 const std::function<std::vector<double>(const QString &, int)> &startUp)
{
    JournalScale out;
    QTemporaryDir emptyHome, bigHome;
    // The start-up callback is given only a home directory, so the journals must lie under it
    // where the console keeps its own.
    const QString suffix = QStringLiteral("/.local/share/fininspector/journal");
    const QString emptyFolder = emptyHome.path() + suffix, bigFolder = bigHome.path() + suffix;
    if (!QDir().mkpath(emptyFolder) || !QDir().mkpath(bigFolder)) {
        out.error = QStringLiteral("cannot make the journal folders");
        return out;
    }
    // The journal object is made before its day file because it supplies that file's path.
    Journal big(bigFolder);
    QElapsedTimer made;
    made.start();
    if (!MakeBigDay(big.dayFilePath(QDate::currentDate()), &out.dayLines)) {
        out.error = QStringLiteral("cannot write the big day file");
        return out;
    }
    out.makeSeconds = double(made.elapsed()) / 1000;
    out.dayBytes = QFileInfo(big.dayFilePath(QDate::currentDate())).size();

    // The console's start with each journal (the login window shows before any journal read).
    if (startUp) {
        // Starts are measured before any append, while the empty journal is still empty.
        out.startEmptyMs = startUp(emptyHome.path(), starts);
        out.startBigMs = startUp(bigHome.path(), starts);
    }

    Journal empty(emptyFolder);
    out.appendEmptyMs = TimeAppends(empty, appends, nullptr);
    // Taken after the appends to the empty journal, so memory that the first use of the append
    // code needs is already in the baseline.
    const qint64 rssBefore = RssKb();
    out.appendBigMs = TimeAppends(big, appends, &out.firstAppendBigMs);
    out.rssGrowthKb = RssKb() - rssBefore;

    // The page, from being given the journal to its newest entries in the table.
    JournalView view;
    view.resize(900, 600);
    view.show();
    QEventLoop loop;
    // Connected before the journal is handed over, so the signal cannot be missed once loading
    // starts.
    QObject::connect(&view, &JournalView::loaded, &loop, &QEventLoop::quit);
    // Bounds the wait: without it, a page that never reports loaded would hang the benchmark.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QElapsedTimer shown;
    shown.start();
    view.setJournal(&big);
    // If loading has already ended, the signal is past, and entering the loop would wait for the
    // 60-second timer instead.
    if (view.isLoading())
        loop.exec();
    out.pageShowMs = double(shown.nsecsElapsed()) / 1e6;
    out.pageRows = view.findChild<QAbstractItemView *>()->model()->rowCount();
    return out;
}

void PrintJournalScale(const JournalScale &s)
{
    std::printf("\nThe journal with a big day file (%.0f MB, %lld lines, made in %.1f s)\n",
                double(s.dayBytes) / 1e6, s.dayLines, s.makeSeconds);
    // The heading above is printed even for a failed run, with whatever figures were filled in
    // before the error.
    if (!s.error.isEmpty()) {
        std::printf("  FAILED: %s\n", qPrintable(s.error));
        return;
    }
    // Both lists stay empty when no start-up callback was given, and the line is then left out.
    if (!s.startEmptyMs.empty() && !s.startBigMs.empty())
        std::printf(
            "  start-up to the login window: median %.1f ms with an empty journal, %.1f ms with the big "
            "day (ratio %.2f)\n",
            UpperMedian(s.startEmptyMs), UpperMedian(s.startBigMs), UpperMedian(s.startBigMs) / UpperMedian(s.startEmptyMs));
    std::printf("  append (synced): median %.2f ms to an empty journal, %.2f ms to the big day (ratio %.2f); "
                "the first to the big day %.2f ms\n",
                UpperMedian(s.appendEmptyMs), UpperMedian(s.appendBigMs),
                UpperMedian(s.appendBigMs) / UpperMedian(s.appendEmptyMs), s.firstAppendBigMs);
    std::printf("  resident memory growth over the appends to the big day: %.1f MiB\n",
                double(s.rssGrowthKb) / 1024);
    std::printf("  the «Журнал» page: its newest %d entries shown %.1f ms after it was given the journal\n",
                s.pageRows, s.pageShowMs);
}

VerifyScale MeasureVerifyScale(qint64 megabytes, int runs)
{
    VerifyScale out;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("journal"));
    if (!QDir().mkpath(folder)) {
        out.error = QStringLiteral("cannot make the journal folder");
        return out;
    }
    // Ten years of day files, each the same share of the whole, one chain across them.
    const QDate first = QDate::currentDate().addDays(-3650);
    // For example, 3650 megabytes give 1,048,576 bytes a day; the division drops any remainder.
    const qint64 perDay = megabytes * 1024 * 1024 / 3650;
    QString previous = chainStartDigest();
    qint64 sequence = 0;
    QStringList files;
    QElapsedTimer made;
    made.start();
    for (int d = 0; d < 3650; ++d) {
        const QDate day = first.addDays(d);
        const QString path =
            folder + QLatin1Char('/') + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".jsonl");
        QByteArray block;
        // The size is tested before each entry, so a file always ends with a whole line and
        // exceeds its share by less than one line. The counter i restarts each day, while sequence
        // and previous run on across the files.
        for (int i = 0; block.size() < perDay; ++i) {
            JournalEntry entry = Sample(QDateTime(day, QTime(9, 0).addSecs(i * 30)), i);
            // Here sequence is still the number of entries already made, so every 24 entries form
            // one visit. Entries 0 to 23 belong to register 0010000000, which returns after 3000
            // visits, at entry 72,000.
            entry.factoryNumber = QString::number(10000000 + (sequence / 24) % 3000).rightJustified(10, u'0');
            entry.visit = QStringLiteral("bench-visit-%1").arg(sequence / 24);
            // Incremented before it is stored, so the chain is numbered from 1, and the id below
            // uses the new number.
            entry.sequence = ++sequence;
            entry.previousDigest = previous;
            entry.id = QStringLiteral("bench-%1").arg(sequence);
            const QByteArray line = formatJournalLine(entry);
            previous = lineDigest(line);
            block += line + '\n';
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size()) {
            out.error = QStringLiteral("cannot write ") + path;
            return out;
        }
        out.bytes += block.size();
        files << path;
    }
    out.files = files.size();
    out.entries = sequence;
    out.makeSeconds = double(made.elapsed()) / 1000;

    const auto sha256sum = [&files] {
        QProcess process;
        // The output is discarded, so that reading it adds nothing to the time.
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        process.start(QStringLiteral("sha256sum"), files);
        // -1 removes the default limit of 30 seconds, which a large set of files could exceed.
        process.waitForFinished(-1);
        return process.exitCode() == 0 ? double(t.nsecsElapsed()) / 1e9 : -1.0;
    };
    // The result of this run is dropped; it only brings the files into memory.
    sha256sum(); // both read from the page cache from here on
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        const JournalCheck check = verifyJournal({folder});
        out.verifySeconds.push_back(double(t.nsecsElapsed()) / 1e9);
        // An empty list of breaks is not enough: the number of entries must also match what was
        // generated.
        out.whole = check.breaks.isEmpty() && check.entries == sequence;
        out.shaSeconds.push_back(sha256sum());
    }

    // «Протокол из журнала…» of one register's last visit of a year: the year's visits listed,
    // the visit's entries, the chain checked, the document made.
    const auto protocol = [](const QString &journalFolder, QDate from, QDate to, int *entries) {
        // A new Journal is made for each call, so a second call gains nothing from the state of
        // the first one's object.
        const Journal journal(journalFolder);
        QElapsedTimer t;
        t.start();
        JournalVisit last;
        // Each match overwrites the one before, leaving the last visit listed for this register;
        // with no match, last keeps its default value.
        for (const JournalVisit &visit : visitsInJournal(journal, from, to))
            if (visit.factoryNumber == QStringLiteral("0010000000"))
                last = visit;
        const ProtocolInput input = protocolFromJournal(journal, last, from, to);
        const QString html = protocolHtml(input);
        *entries = input.chainState.isEmpty() && !html.isEmpty() ? int(input.entries.size()) : -1;
        return double(t.nsecsElapsed()) / 1e9;
    };
    const QDate yearAgo = QDate::currentDate().addDays(-365);
    // The order of the two calls matters: the first works without notes on the files, the second
    // repeats the same request to show what the notes save.
    out.protocolFirstSeconds = protocol(folder, yearAgo, QDate::currentDate(), &out.protocolEntries);
    out.protocolSeconds = protocol(folder, yearAgo, QDate::currentDate(), &out.protocolEntries);

    // A journal of one year: the first year's day files (links to them) in a folder of their own.
    const QString yearFolder = dir.filePath(QStringLiteral("year"));
    QDir().mkpath(yearFolder);
    // The oldest 365 files are taken because the chain starts there; a later year would begin in
    // the middle of it.
    for (int d = 0; d < 365 && d < files.size(); ++d) {
        const QString link = yearFolder + QLatin1Char('/') + QFileInfo(files[d]).fileName();
        // Hard links give the folder its files without copying the data, and both names lie in the
        // same temporary directory, as links need one file system.
        if (::link(QFile::encodeName(files[d]).constData(), QFile::encodeName(link).constData()) != 0) {
            out.error = QStringLiteral("cannot link ") + files[d];
            return out;
        }
        out.yearBytes += QFileInfo(files[d]).size();
    }
    ::sleep(3); // the links changed the files' change times: the notes take only settled files
    // Both ends of the range count, so adding 364 days covers the 365 linked files.
    out.yearProtocolFirstSeconds = protocol(yearFolder, first, first.addDays(364), &out.yearProtocolEntries);
    out.yearProtocolSeconds = protocol(yearFolder, first, first.addDays(364), &out.yearProtocolEntries);
    return out;
}

void PrintVerifyScale(const VerifyScale &s)
{
    std::printf("\n--verify-journal over ten years of day files (%lld files, %.0f MB, %lld entries, made in "
                "%.0f s)\n",
                s.files, double(s.bytes) / 1e6, s.entries, s.makeSeconds);
    if (!s.error.isEmpty()) {
        std::printf("  FAILED: %s\n", qPrintable(s.error));
        return;
    }
    // The ratio compares the two medians, so 2.00 means that the check takes twice as long as
    // plain hashing of the same files.
    const double verify = UpperMedian(s.verifySeconds), sha = UpperMedian(s.shaSeconds);
    std::printf("  verify: median %.2f s (%s); sha256sum over the same files: median %.2f s; ratio %.2f\n",
                verify, s.whole ? "whole" : "NOT WHOLE", sha, verify / sha);
    std::printf("  protocol of one register from the last year of it (%d entries; -1: not whole), the "
                "chain checked first: %.2f s the first time, %.2f s with the files noted\n",
                s.protocolEntries, s.protocolFirstSeconds, s.protocolSeconds);
    std::printf("  protocol from a journal of one year (%.0f MB; %d entries of one register): %.2f s the "
                "first time, %.2f s with the files noted\n",
                double(s.yearBytes) / 1e6, s.yearProtocolEntries, s.yearProtocolFirstSeconds,
                s.yearProtocolSeconds);
}
