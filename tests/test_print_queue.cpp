// The protocol through a real print queue: a private CUPS server on 127.0.0.1 with two queues of a
// printer that takes PDF (CUPS's own pdftopdf filter, then a file), printed as Ctrl+P prints after
// its dialog, read back from the PDF the queue made.
#include "mainwindow/printer_choice.h"
#include "mainwindow/protocol.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Each name is also a file name: addQueue() sends a queue's output to out/<name>.pdf, and
// protocolIsPrintedOnA4() reads out/Protocol-PDF.pdf. The second queue lets the dialog test tell a
// restored choice from any other entry.
const QString Queue = QStringLiteral("Protocol-PDF");
const QString OtherQueue = QStringLiteral("Other-PDF");

// A printer that takes PDF, as office printers on the network do: CUPS runs its pdftopdf filter
// (page size, copies) and hands the result to the device as it is.
const char PdfPrinterPpd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PDFQUEUE.PPD"
*Manufacturer: "Generic"
*Product: "(PDF printer)"
*ModelName: "Generic PDF printer"
*ShortNickName: "Generic PDF printer"
*NickName: "Generic PDF printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter/US Letter: "18 36 594 756"
*ImageableArea A4/A4: "18 36 577 806"
*DefaultPaperDimension: Letter
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension A4/A4: "595 842"
)ppd";

// Leaves inspectorName unset, so the signature line prints blanks, which protocolIsPrintedOnA4()
// looks for as underscores after «Фининспектор (Ф.И.О.)».
ProtocolInput sampleInput()
{
    ProtocolInput input;
    input.pcTime = QDateTime(QDate(2025, 3, 5), QTime(14, 32, 10));
    input.port = QStringLiteral("/dev/ttyUSB0");
    input.registerValues = {
        {QStringLiteral("Заводской номер"), QStringLiteral("0012345678")},
        {QStringLiteral("Смена"), QStringLiteral("закрыта")},
    };
    JournalEntry state;
    state.when = QDateTime(QDate(2025, 3, 5), QTime(14, 20, 0));
    state.operation = QStringLiteral("чтение состояния");
    state.durationMs = 840;
    // The copy carries over the duration of 840 ms; only the time (14:20 plus 300 s is 14:25), the
    // operation and the outcome are changed below.
    JournalEntry report = state;
    report.when = report.when.addSecs(300);
    report.operation = QStringLiteral("фискальный отчёт");
    report.outcome = Outcome::Refused;
    report.code = 145;
    report.detail = QStringLiteral("неверный пароль фининспектора");
    input.entries = {state, report};
    return input;
}

// A CUPS program's path: administration tools live in /usr/sbin, which a user's PATH may lack.
QString cupsTool(const QString &name)
{
    // PATH wins over the two fixed folders. An empty result means the program is in neither, which
    // startServer() turns into a reason to skip.
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(
                                 name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                           : found;
}

// A program's standard output, or empty when it failed.
QString run(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A program that cannot start, runs over 30 s, crashes or exits with non-zero gives an empty
    // string, the same as a success that printed nothing. The polling loops rely on this: a failed
    // lpstat just reads as "not yet".
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A TCP port on 127.0.0.1 that nothing listens on now (the kernel's choice); 0 when none.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // Zeroed, so sin_port stays 0, and binding to port 0 is what makes the kernel pick a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    // The picked port is known only after bind(), so getsockname() reads it back into the same
    // structure, in network byte order. If either call fails, port stays 0. The socket is closed
    // before returning so that cupsd can bind the number itself.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// An empty text counts as written, since write() reports an error as -1, not 0. The file is closed
// when f goes out of scope, so a program started afterwards can read it whole.
bool writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}
} // namespace

// Qt Test runs initTestCase() first and cleanupTestCase() last, so the two tests share one server
// and its queues. The tests depend on CUPS_SERVER, which startServer() sets for the whole process.
class TestPrintQueue : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void cleanupTestCase();
    void protocolIsPrintedOnA4();
    void dialogOffersTheQueuesAndTheLastOneChosen();

  private:
    // Starts cupsd on its own folders and port; empty when it runs, else the reason.
    QString startServer();
    void stopServer();
    // Same convention as startServer(): empty on success, else the reason. Needs a server that
    // already answers and the PPD that startServer() writes.
    QString addQueue(const QString &name);

    // Declared before cupsd_, so it is destroyed after it: the server's process is gone before its
    // folders are removed.
    QTemporaryDir dir_;
    QProcess cupsd_;
};

QString TestPrintQueue::startServer()
{
    // Whatever the machine may lack is checked before any folder is made or process started, so
    // these early returns leave nothing to undo.
    for (const char *tool : {"cupsd", "lpadmin", "lpstat"}) {
        if (cupsTool(QLatin1String(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (Debian package cups)").arg(QLatin1String(tool));
    }
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/filter/pdftopdf")))
        return QStringLiteral("CUPS's pdftopdf filter is not installed (cups-filters)");
    const quint16 port = freePort();
    if (!dir_.isValid() || port == 0)
        return QStringLiteral("no temporary folder or free port");

    const QString root = dir_.path();
    // The folders named in cups-files.conf below must exist under these names. "out" is not in
    // that file: it receives the device files addQueue() names. mkpath() makes "spool" on the way
    // to "spool/tmp".
    for (const char *sub : {"conf", "spool/tmp", "cache", "state", "log", "out"})
        QDir().mkpath(root + u'/' + QLatin1String(sub));
    // The scheduler runs its filters as lp: they write into the spool and the output folder.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
    // QTemporaryDir makes its folder for the owner alone, hence the read and enter rights for
    // others just above. The results of chgrp and chmod are not checked here; if the server cannot
    // work with the folders, that shows when it is started or when a job is printed.
    run(QStringLiteral("chgrp"), {QStringLiteral("-R"), QStringLiteral("lp"), root + QStringLiteral("/spool"),
                                  root + QStringLiteral("/cache"), root + QStringLiteral("/state")});
    // 1770 gives the owner and group full access and, through the sticky bit, lets a file be
    // deleted only by its owner, the folder's owner or root.
    run(QStringLiteral("chmod"), {QStringLiteral("1770"), root + QStringLiteral("/spool/tmp")});
    run(QStringLiteral("chmod"), {QStringLiteral("0777"), root + QStringLiteral("/out")});

    const QString listen = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString conf = root + QStringLiteral("/conf");
    // Both files must be complete before cupsd starts. The policy allows all operations without a
    // password, so lpadmin can add queues unattended; listening on loopback keeps that to this
    // machine. "FileDevice Yes" is needed because CUPS refuses file: devices by default, and
    // addQueue() uses them. The single arg(root) fills every %1 of the second file.
    const bool written =
        writeFile(
            conf + QStringLiteral("/cupsd.conf"),
            QStringLiteral("Listen %1\nBrowsing No\nWebInterface No\nDefaultAuthType None\nLogLevel info\n"
                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                           "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                           "  </Limit>\n</Policy>\n")
                .arg(listen)) &&
        writeFile(conf + QStringLiteral("/cups-files.conf"),
                  QStringLiteral("ServerRoot %1/conf\nRequestRoot %1/spool\nTempDir %1/spool/tmp\n"
                                 "CacheDir %1/cache\nStateDir %1/state\nPrintcap %1/state/printcap\n"
                                 "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                                 "PageLog %1/log/page_log\nFileDevice Yes\n")
                      .arg(root));
    // Latin-1 matches the encoding the PPD declares. Its default size is Letter, so an A4 result
    // can come only from the job's own page size, not from the queue.
    if (!written || !writeFile(root + QStringLiteral("/pdf-printer.ppd"), QString::fromLatin1(PdfPrinterPpd)))
        return QStringLiteral("cannot write the server's configuration");

    // Errors and normal output go into one stream, so the readAll() in the failure message below
    // returns both.
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground. Without it the server would detach and this process would
    // end, leaving state() and stopServer() with nothing to watch or stop.
    cupsd_.start(cupsTool(QStringLiteral("cupsd")),
                 {QStringLiteral("-f"), QStringLiteral("-c"), conf + QStringLiteral("/cupsd.conf"),
                  QStringLiteral("-s"), conf + QStringLiteral("/cups-files.conf")});
    if (!cupsd_.waitForStarted(5000))
        return QStringLiteral("cupsd did not start: ") + cupsd_.errorString();
    // Qt's CUPS support and the CUPS tools below ask this server only.
    qputenv("CUPS_SERVER", listen.toLatin1());
    // Ready once it answers: `lpstat -r` exits 0 either way and only its words tell, in English
    // under the C locale.
    QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
    // The environment was copied after CUPS_SERVER was set, so this lpstat asks the private server
    // too. The same holds for run()'s default environment, which is read afresh at each call.
    english.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // A server that has exited, for instance over its configuration, will not answer any more,
        // so the loop ends early and the output and log are reported.
        if (cupsd_.state() != QProcess::Running)
            break;
        if (run(cupsTool(QStringLiteral("lpstat")), {QStringLiteral("-r")}, english).trimmed() ==
            QLatin1String("scheduler is running"))
            return {};
        QThread::msleep(100);
    }
    // Only the last 2000 bytes of the log are quoted. The three values go into one arg() call,
    // which replaces in a single pass, so a percent sign in the server's output is not taken for a
    // placeholder.
    QFile log(root + QStringLiteral("/log/error_log"));
    log.open(QIODevice::ReadOnly);
    return QStringLiteral("cupsd did not answer on %1: %2 %3")
        .arg(listen, QString::fromUtf8(cupsd_.readAll()), QString::fromUtf8(log.readAll().right(2000)));
}

QString TestPrintQueue::addQueue(const QString &name)
{
    QProcess lpadmin;
    lpadmin.setProcessChannelMode(QProcess::MergedChannels);
    lpadmin.start(cupsTool(QStringLiteral("lpadmin")),
                  {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                   QStringLiteral("file://") + dir_.filePath(QStringLiteral("out/%1.pdf").arg(name)),
                   QStringLiteral("-P"), dir_.filePath(QStringLiteral("pdf-printer.ppd"))});
    if (!lpadmin.waitForFinished(30000) || lpadmin.exitCode() != 0)
        return QStringLiteral("lpadmin failed: ") + QString::fromUtf8(lpadmin.readAll());
    return {};
}

void TestPrintQueue::initTestCase()
{
    // Sends QStandardPaths to test locations, away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    const QString why = startServer();
    // The server may be running and yet not have answered, so it is stopped before the skip.
    // Skipping here skips the tests as well.
    if (!why.isEmpty()) {
        stopServer();
        QSKIP(qPrintable(QStringLiteral("no private CUPS server, print-queue test skipped: ") + why));
    }
    for (const QString &name : {Queue, OtherQueue}) {
        // With the server up, a queue that cannot be added is a failure, not a reason to skip.
        const QString error = addQueue(name);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

void TestPrintQueue::cleanupTestCase()
{
    stopServer();
}

void TestPrintQueue::stopServer()
{
    // Does nothing when cupsd never started or has already ended, so it may be called twice.
    // terminate() lets the server shut down in order; kill() follows only after 10 s.
    if (cupsd_.state() != QProcess::NotRunning) {
        cupsd_.terminate();
        if (!cupsd_.waitForFinished(10000)) {
            cupsd_.kill();
            cupsd_.waitForFinished(5000);
        }
    }
}

void TestPrintQueue::protocolIsPrintedOnA4()
{
    {
        // As Ctrl+P after the dialog: the remembered queue, the protocol's page, its document.
        QSettings settings(dir_.filePath(QStringLiteral("print.ini")), QSettings::IniFormat);
        // Written by hand under the key restoreLastPrinter() reads, so this test does not depend
        // on rememberPrinter().
        settings.setValue(QStringLiteral("printer"), Queue);
        QPrinter printer(QPrinter::HighResolution);
        QVERIFY(restoreLastPrinter(&printer, settings));
        setupProtocolPrinter(&printer);
        QCOMPARE(printer.printerName(), Queue);
        // The native format sends the job to CUPS. With PdfFormat Qt would write a file itself and
        // the queue would go untested.
        QCOMPARE(printer.outputFormat(), QPrinter::NativeFormat);
        printProtocol(sampleInput(), &printer);
    }

    // The job goes through the queue's filters: wait for it to complete, bounded.
    const QString pdf = dir_.filePath(QStringLiteral("out/%1.pdf").arg(Queue));
    bool completed = false;
    const QDeadlineTimer deadline(60000);
    while (!completed && !deadline.hasExpired()) {
        // Any line of output means a finished job. This holds because nothing else prints to this
        // queue; an earlier job there would end the wait at once.
        completed = !run(cupsTool(QStringLiteral("lpstat")),
                         {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), Queue})
                         .trimmed()
                         .isEmpty();
        if (!completed)
            QThread::msleep(200);
    }
    // A cancelled or aborted job also counts as completed for lpstat, so the file must hold
    // something too.
    QVERIFY2(completed && QFileInfo(pdf).size() > 0, "the queue printed no PDF within a minute");

    const QString text = run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")})
                             .simplified();
    for (const char *expected :
         {"0012345678", "чтение состояния", "фискальный отчёт", "неверный пароль фининспектора",
          "Фининспектор (Ф.И.О.) ____", "Подпись ____"}) {
        QVERIFY2(
            text.contains(QString::fromUtf8(expected)),
            qPrintable(
                QStringLiteral("«%1» is not in the printed PDF: %2").arg(QString::fromUtf8(expected), text)));
    }
    // pdfinfo adds the paper's name to the page size when it knows the format, so "(A4)" is enough
    // and no points need comparing.
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY2(info.contains(QLatin1String("(A4)")), qPrintable(info));
}

void TestPrintQueue::dialogOffersTheQueuesAndTheLastOneChosen()
{
    const QStringList queues = QPrinterInfo::availablePrinterNames();
    QVERIFY2(queues.contains(Queue) && queues.contains(OtherQueue), qPrintable(queues.join(u' ')));

    QSettings settings(dir_.filePath(QStringLiteral("choice.ini")), QSettings::IniFormat);
    {
        QPrinter printer(QPrinter::HighResolution);
        QVERIFY(!restoreLastPrinter(&printer, settings)); // nothing chosen yet
        printer.setPrinterName(OtherQueue);               // as the dialog leaves it after a print
        rememberPrinter(printer, settings);
    }
    {
        // Shares settings with the block above: the check after it shows that this call left the
        // stored queue alone.
        QPrinter toFile(QPrinter::HighResolution);
        toFile.setOutputFormat(QPrinter::PdfFormat);
        toFile.setOutputFileName(dir_.filePath(QStringLiteral("file.pdf")));
        rememberPrinter(toFile, settings); // a print to a file is no queue
    }
    QCOMPARE(settings.value(QStringLiteral("printer")).toString(), OtherQueue);

    QPrinter printer(QPrinter::HighResolution);
    QVERIFY(restoreLastPrinter(&printer, settings));
    setupProtocolPrinter(&printer);
    QPrintDialog dialog(&printer);
    // Shown with show(), because exec() would block until someone closed the dialog.
    dialog.show();
    // The combo box belongs to Qt's own print dialog and is reached by its object name. If it is
    // not found, the next line fails before the null pointer is used.
    auto *list = dialog.findChild<QComboBox *>(QStringLiteral("printers"));
    QVERIFY(list);
    QVERIFY(list->findText(Queue) >= 0);
    QCOMPARE(list->currentText(), OtherQueue);
    dialog.reject();

    // A queue that is gone is not restored: the printer stays on the system's default.
    settings.setValue(QStringLiteral("printer"), QStringLiteral("Removed-Queue"));
    // A new printer, since the one above is already set to OtherQueue.
    QPrinter again(QPrinter::HighResolution);
    QVERIFY(!restoreLastPrinter(&again, settings));
}

QTEST_MAIN(TestPrintQueue)
#include "test_print_queue.moc"
