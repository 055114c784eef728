/*
 * Checks the protocol by saving it as PDF and reading the text back with pdftotext, and checks the
 * functions around it: cleaning of outside text, the file name, choosing entries by register, the
 * dialog for a range of days and the remembered details. initTestCase() saves one full sample
 * whose text the rows of pdfShows() search, so it has to succeed first. The tests of page layout
 * save documents of their own and read them page by page. All files go into temporary folders.
 */
#include "mainwindow/protocol.h"
#include "mainwindow/protocol_details.h"

#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>

#include <QProcess>
#include <QSettings>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
ProtocolInput sampleInput()
{
    ProtocolInput input;
    input.pcTime = QDateTime(QDate(2025, 3, 5), QTime(14, 32, 10));
    input.port = QStringLiteral("/dev/ttyUSB0");
    // The owner's value holds a tag, an ampersand and quotes: pdfShows() expects them on paper
    // exactly as typed, which fails if they reach the HTML unescaped.
    input.registerValues = {
        {QStringLiteral("Заводской номер"), QStringLiteral("0012345678")},
        {QStringLiteral("Смена"), QStringLiteral("закрыта")},
        {QStringLiteral("Режим"), QStringLiteral("фискальный")},
        {QStringLiteral("ИНН"), QStringLiteral("7701234567")},
        {QStringLiteral("Владелец"), QStringLiteral("<b>x</b> & «Рога»")},
        {QStringLiteral("Часы ФР"), QStringLiteral("05.03.2025 14:31:58 (отстают на 12 с)")},
    };
    JournalEntry state;
    state.when = QDateTime(QDate(2025, 3, 5), QTime(14, 20, 0));
    state.operation = QStringLiteral("чтение состояния");
    state.durationMs = 840;
    // Copied before the parameters are set, so only the report has them; the 840 ms are shared.
    // Its time becomes 14:25.
    JournalEntry report = state;
    report.when = report.when.addSecs(300);
    report.operation = QStringLiteral("фискальный отчёт");
    report.parameters = {{QStringLiteral("с"), QStringLiteral("01.01.2025")},
                         {QStringLiteral("по"), QStringLiteral("05.03.2025")}};
    report.outcome = Outcome::Refused;
    // The protocol prints codes in both bases: 145 is 9 × 16 + 1, so 0x91.
    report.code = 145;
    report.detail = QStringLiteral("неверный пароль фининспектора");
    input.entries = {state, report};
    // Ends in a right-to-left override, which must not reach the page; the brackets must. The
    // expected heading is «Фининспектор: Петров <П.> П.».
    input.inspectorName = QStringLiteral("Петров <П.> П.\u202e");
    input.taxpayerInn = QStringLiteral("7701234567");
    input.taxpayerName = QStringLiteral("ООО «Ромашка»");
    input.taxpayerAddress = QStringLiteral("г. Москва, ул. Ленина, д. 1");
    input.installationPlace = QStringLiteral("торговый зал, касса 2");
    input.inspectorPosition = QStringLiteral("старший госналогинспектор");
    input.inspectionOffice = QStringLiteral("ИФНС № 1");
    // Built from nothing rather than copied, so it has no duration or detail, and its line in the
    // PDF ends after the code: 135 is 8 × 16 + 7, so 0x87.
    JournalEntry login;
    login.when = QDateTime(QDate(2025, 3, 5), QTime(14, 10, 0));
    login.operation = QStringLiteral("вход");
    login.port = QStringLiteral("/dev/ttyUSB0");
    login.outcome = Outcome::Refused;
    login.code = 135;
    // Kept apart from entries: the protocol lists failed logins even though they are not among the
    // operations.
    input.failedLogins = {login};
    // 64 hex digits, the length of a SHA-256 digest. The protocol prints it twice, alone and
    // inside the check command.
    input.lastEntryDigest = QStringLiteral("ab").repeated(32);
    return input;
}

// The PDF's text (of one page, from 1, or all) with every run of white space made one space
// (table cells wrap their words); the isolation marks around outside text left out.
QString pdfText(const QString &pdf, int page = 0)
{
    // Page 0 means the whole document; page 2 adds "-f 2 -l 2". A missing pdftotext, a timeout or
    // an error gives an empty string, so checks that look for a text fail rather than pass.
    QProcess pdftotext;
    QStringList arguments{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
                  << QString::number(page);
    pdftotext.start(QStringLiteral("pdftotext"), arguments << pdf << QStringLiteral("-"));
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
        return {};
    // The marks stand between a label and its value, so «ИНН 7701234567» would not be found while
    // they remain.
    return QString::fromUtf8(pdftotext.readAllStandardOutput())
        .remove(QChar(0x2068))
        .remove(QChar(0x2069))
        .simplified();
}
} // namespace

// m_text is filled once by initTestCase() and only read afterwards. m_dir outlives the single
// tests, so each of them uses file names of its own.
class TestProtocol : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void pdfShows_data();
    void pdfShows();
    void unreadRegisterIsSaid();
    void signaturesNeverAlone();
    void rowsNeverSplit();
    void outsideTextIsIsolated();
    void unwritablePathIsReported();
    void entriesOfOneRegister();
    void rangeDialogFollowsTheDays();
    void fileName_data();
    void fileName();
    void detailsForTheNextRegister();

  private:
    QTemporaryDir m_dir;
    QString m_text;
};

void TestProtocol::initTestCase()
{
    const QString pdf = m_dir.filePath(QStringLiteral("protocol.pdf"));
    QString error;
    // A failure here ends the whole run, since the later tests would have no text to search.
    QVERIFY2(saveProtocolPdf(sampleInput(), pdf, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    m_text = pdfText(pdf);
    QVERIFY2(!m_text.isEmpty(), "pdftotext (poppler-utils) read nothing");
}

// Each row is run and reported by itself, so one missing phrase does not hide the others. The text
// has its white space folded, which is why a label and the value from the next cell can be
// searched as one phrase, such as «Заводской номер 0012345678».
void TestProtocol::pdfShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("title") << QStringLiteral("Протокол проверки ККТ");
    QTest::newRow("PC time") << QStringLiteral("05.03.2025 14:32");
    QTest::newRow("port") << QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("factory number") << QStringLiteral("Заводской номер 0012345678");
    QTest::newRow("INN") << QStringLiteral("ИНН 7701234567");
    QTest::newRow("markup shown as typed") << QStringLiteral("<b>x</b> & «Рога»");
    QTest::newRow("first operation") << QStringLiteral("чтение состояния");
    QTest::newRow("second operation") << QStringLiteral("фискальный отчёт");
    // Parameters are printed as name, colon, value and joined by semicolons, in the order they
    // have in the entry.
    QTest::newRow("parameters") << QStringLiteral("с: 01.01.2025; по: 05.03.2025");
    QTest::newRow("refusal in words")
        << QStringLiteral("отказ ФР, код 145 (0x91): неверный пароль фининспектора");
    QTest::newRow("duration") << QStringLiteral("840 мс");
    QTest::newRow("inspector heading") << QStringLiteral("Фининспектор: Петров <П.> П.");
    QTest::newRow("taxpayer heading") << QStringLiteral("ИНН налогоплательщика: 7701234567");
    QTest::newRow("last entry's digest") << QStringLiteral("ab").repeated(32);
    // The digest must follow --expect after a single space, so that the command can be typed as it
    // is printed.
    QTest::newRow("check command") << QStringLiteral("fininspector --verify-journal --expect ") +
                                          QStringLiteral("ab").repeated(32);
    QTest::newRow("signature line with the name") << QStringLiteral("Фининспектор (Ф.И.О.) Петров <П.> П.");
    QTest::newRow("taxpayer's signature")
        << QStringLiteral("Представитель налогоплательщика (Ф.И.О., должность)");
    QTest::newRow("taxpayer") << QStringLiteral("Налогоплательщик: ООО «Ромашка»");
    QTest::newRow("address") << QStringLiteral("Адрес налогоплательщика: г. Москва, ул. Ленина, д. 1");
    QTest::newRow("place") << QStringLiteral("Место установки ККТ: торговый зал, касса 2");
    QTest::newRow("failed login") << QStringLiteral(
        "05.03.2025 14:10, порт /dev/ttyUSB0: отказ ФР, код 135 (0x87)");
    QTest::newRow("position") << QStringLiteral("Должность: старший госналогинспектор");
    QTest::newRow("office") << QStringLiteral("Инспекция: ИФНС № 1");
    // The sample is meant to fit on one page; if it grows past that, this row has to change with
    // it.
    QTest::newRow("page number") << QStringLiteral("стр. 1 из 1");
}

void TestProtocol::pdfShows()
{
    QFETCH(QString, text);
    QVERIFY2(m_text.contains(text), qPrintable(m_text));
}

void TestProtocol::unreadRegisterIsSaid()
{
    ProtocolInput input = sampleInput();
    // Only the register's values and the operations are emptied. The digest stays set in the
    // input, so the last check shows that it is left out because there are no entries, not because
    // it is empty.
    input.registerValues.clear();
    input.entries.clear();
    const QString pdf = m_dir.filePath(QStringLiteral("empty.pdf"));
    // The error pointer may be null when the caller does not want the reason.
    QVERIFY(saveProtocolPdf(input, pdf, nullptr));
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Состояние ФР не считано")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Операций с ФР не было")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("SHA-256")), qPrintable(text)); // no entry, no digest
}

// However many entries push the end of the protocol over a page, the signatures share their
// page with what comes before them, and every page says «стр. N из M».
void TestProtocol::signaturesNeverAlone()
{
    ProtocolInput input = sampleInput();
    // A copy, not a reference, because input.entries is replaced on each turn of the loop.
    const JournalEntry entry = input.entries.first();
    bool turned = false; // some count put the end on a second page
    // Each extra row moves the end of the protocol down a little, so the run of counts tries many
    // positions of the signatures around the page break.
    for (int count = 20; count <= 44; ++count) {
        input.entries = QList<JournalEntry>(count, entry);
        const QString pdf = m_dir.filePath(QStringLiteral("long.pdf"));
        QVERIFY(saveProtocolPdf(input, pdf, nullptr));
        const QString all = pdfText(pdf);
        // Each page prints «стр. » once, so the number of matches is the number of pages. With two
        // pages the text must then hold «стр. 2 из 2». The same words elsewhere in the protocol
        // would spoil the count.
        const int pages = all.count(QStringLiteral("стр. "));
        QVERIFY2(pages >= 1 && all.contains(QStringLiteral("стр. %1 из %1").arg(pages)), qPrintable(all));
        turned = turned || pages > 1;
        const QString last = pdfText(pdf, pages);
        // The position must be above 0: it is -1 when the signatures are missing from the last
        // page and 0 when they open it with nothing before them.
        const qsizetype signature = last.indexOf(QStringLiteral("Фининспектор (Ф.И.О.)"));
        QVERIFY2(signature > 0, qPrintable(QStringLiteral("%1 entries: %2").arg(count).arg(last)));
    }
    // Without this the test would also pass if every count fitted on one page and no break were
    // ever tried.
    QVERIFY(turned);
}

// An operation's row of several lines is never cut between two pages: each row's first and
// last words stand on one page, whatever page the row falls on.
void TestProtocol::rowsNeverSplit()
{
    ProtocolInput input = sampleInput();
    JournalEntry entry = input.entries.first();
    input.entries.clear();
    for (int n = 1; n <= 40; ++n) {
        // The number is closed on both sides, by the colon printed after the name and by the final
        // «к», so row 1 is not found inside rows 10 to 19. The twenty words between make the cell
        // wrap over several lines.
        entry.parameters = {{QStringLiteral("начало%1").arg(n),
                             QStringLiteral("слово ").repeated(20) + QStringLiteral("конец%1к").arg(n)}};
        input.entries.append(entry);
    }
    const QString pdf = m_dir.filePath(QStringLiteral("rows.pdf"));
    QVERIFY(saveProtocolPdf(input, pdf, nullptr));
    const int pages = pdfText(pdf).count(QStringLiteral("стр. "));
    // With a single page nothing could be split and the checks below would prove nothing.
    QVERIFY(pages > 1);
    int rows = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfText(pdf, page);
        for (int n = 1; n <= 40; ++n) {
            const bool first = text.contains(QStringLiteral("начало%1:").arg(n));
            // Both ends are on this page or neither is; one without the other means the row was
            // cut.
            QVERIFY2(first == text.contains(QStringLiteral("конец%1к").arg(n)), qPrintable(QStringLiteral("row %1 on page %2: %3").arg(n).arg(page).arg(text)));
            rows += first ? 1 : 0;
        }
    }
    // Pages that show neither end of a row pass the check above, so a row missing from the PDF is
    // noticed only by this count.
    QCOMPARE(rows, 40);
}

// Outside text is cut to its bound and cannot turn the text around it: a direction override is
// dropped, and the value is isolated.
void TestProtocol::outsideTextIsIsolated()
{
    // The override and the line break are dropped, and the four letters left are under the bound
    // of 10, so they come back whole between the two isolation marks.
    QCOMPARE(isolatedText(QStringLiteral("ab\u202ecd\n"), 10), QStringLiteral("\u2068abcd\u2069"));
    const QString cut = isolatedText(QString(300, u'x'));
    // The two extra characters are the marks. The ellipsis counts towards the bound, so a cut
    // value keeps MaxProtocolText - 1 of its own characters.
    QCOMPARE(cut.size(), MaxProtocolText + 2);
    QVERIFY(cut.endsWith(QStringLiteral("…\u2069")));
    ProtocolInput input = sampleInput();
    input.taxpayerName = QString(500, u'я');
    // After the cut a run of MaxProtocolText letters can no longer occur. This looks at the HTML
    // itself, so the wrapping of lines in a PDF cannot break up the run and hide it.
    QVERIFY(!protocolHtml(input).contains(QString(MaxProtocolText, u'я')));
}

void TestProtocol::unwritablePathIsReported()
{
    // An ordinary file stands where the path needs a folder, so the save fails for every user,
    // root included, which a write-protected folder would not ensure.
    QFile(m_dir.filePath(QStringLiteral("afile"))).open(QIODevice::WriteOnly);
    const QString path = m_dir.filePath(QStringLiteral("afile/protocol.pdf"));
    QString error;
    QVERIFY(!saveProtocolPdf(sampleInput(), path, &error));
    QVERIFY2(error.startsWith(QStringLiteral("Протокол не сохранён: ")) && error.contains(path),
             qPrintable(error));
}

void TestProtocol::entriesOfOneRegister()
{
    QList<JournalEntry> entries;
    for (const char *number : {"111", "222", "111", ""}) {
        JournalEntry entry;
        entry.factoryNumber = QString::fromLatin1(number);
        // Taken before the append, so it is the entry's index: 0, 1, 2, 3. It serves as a tag: the
        // second match for "111" must carry 2, which shows that the order is kept and that "222"
        // was passed over.
        entry.durationMs = entries.size();
        entries.append(entry);
    }
    const QList<JournalEntry> first = entriesOfRegister(entries, QStringLiteral("111"));
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[1].durationMs, 2);
    QCOMPARE(entriesOfRegister(entries, QStringLiteral("222")).size(), 1);
}

// «Протокол из журнала…» starts at the last days and lists the registers of the days chosen once
// they stop changing; its button waits for the list.
void TestProtocol::rangeDialogFollowsTheDays()
{
    QTemporaryDir dir;
    Journal journal(dir.path());
    const QDate today = QDate::currentDate();
    // Appended oldest first, as a journal grows. The last digits of each number repeat how many
    // days ago the entry was made, so the lists expected below are easy to read.
    for (const auto &[daysAgo, number] :
         {std::pair{40, "0000000040"}, {1, "0000000001"}, {0, "0000000000"}}) {
        JournalEntry entry;
        entry.when = QDateTime(today.addDays(-daysAgo), QTime(0, 0, 1));
        entry.factoryNumber = QString::fromLatin1(number);
        entry.operation = QStringLiteral("чтение состояния");
        QVERIFY(journal.append(entry));
    }
    ProtocolRangeDialog dialog(journal);
    auto *from = dialog.findChild<QDateEdit *>(QStringLiteral("protocolFrom"));
    auto *list = dialog.findChild<QComboBox *>(QStringLiteral("protocolRegister"));
    QPushButton *make = nullptr;
    // Found by its label, so renaming the button means changing this text too; the check after the
    // loop fails if it is not there.
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Составить…"))
            make = button;
    QVERIFY(from && list && make);
    // A visit a line, the latest first: its register, the date and time.
    const auto listed = [list] {
        QStringList numbers;
        for (int i = 0; i < list->count(); ++i)
            numbers << list->itemText(i);
        return numbers;
    };
    // Each visit here has one entry, at 00:00:01, so it begins and ends in the same minute.
    const QString at = QStringLiteral(" — %1 00:00–00:00");
    const auto day = [&](int ago) { return today.addDays(-ago).toString(QStringLiteral("dd.MM.yyyy")); };
    QCOMPARE(from->date(), today.addDays(-ProtocolRangeDialog::RecentDays));
    // The entry of 40 days ago lies before the first day shown at the start, so its register is
    // not offered yet.
    QCOMPARE(listed(), (QStringList{"0000000000" + at.arg(day(0)), "0000000001" + at.arg(day(1))}));
    QVERIFY(make->isEnabled());
    // The latest visit is selected without any click, so the protocol can be made at once.
    QCOMPARE(dialog.visit()->factoryNumber, QStringLiteral("0000000000"));

    from->setDate(today.addDays(-40));
    // Must hold directly after the change, before any event is handled: until the list is refilled
    // the button could make a protocol from a list for the old days.
    QVERIFY(!make->isEnabled());
    // Runs the event loop while it waits, so the delayed refill can happen. The first day counts
    // as part of the range: an entry exactly 40 days old is now listed.
    QTRY_VERIFY(make->isEnabled());
    QCOMPARE(listed(), (QStringList{"0000000000" + at.arg(day(0)), "0000000001" + at.arg(day(1)),
                                    "0000000040" + at.arg(day(40))}));
    from->setDate(today.addDays(1)); // after «по»: nothing to make
    // A plain wait, because the button is already disabled and a QTRY check would pass at once.
    // Twice the delay gives the refill time to run and, wrongly, enable the button.
    QTest::qWait(2 * ProtocolRangeDialog::RefillDelayMs);
    QVERIFY(!make->isEnabled());
}

void TestProtocol::fileName_data()
{
    QTest::addColumn<QString>("factoryNumber");
    QTest::addColumn<QString>("name");
    QTest::newRow("digits") << QStringLiteral("0012345678")
                            << QStringLiteral("Протокол_0012345678_2025-03-05.pdf");
    // The dots, slashes, space, colon, asterisk and question mark go, and 12345 is left, so a
    // number cannot lead the file into another folder.
    QTest::newRow("path and spaces dropped")
        << QStringLiteral("../12 34/5:*?") << QStringLiteral("Протокол_12345_2025-03-05.pdf");
    QTest::newRow("letters and hyphen kept")
        << QStringLiteral("АБ-12_3") << QStringLiteral("Протокол_АБ-12_3_2025-03-05.pdf");
    QTest::newRow("empty") << QString() << QStringLiteral("Протокол_без_номера_2025-03-05.pdf");
    // Not empty at first, but nothing remains once the unfit characters are dropped, so the choice
    // of «без_номера» has to be made after the cleaning.
    QTest::newRow("nothing fit") << QStringLiteral(" /.. ")
                                 << QStringLiteral("Протокол_без_номера_2025-03-05.pdf");
}

void TestProtocol::fileName()
{
    QFETCH(QString, factoryNumber);
    QFETCH(QString, name);
    QCOMPARE(defaultProtocolFileName(factoryNumber, QDate(2025, 3, 5)), name);
}

// The inspector's position and office are remembered for every register; the next register of
// the shop is offered the taxpayer named last, not the place the last register stood.
void TestProtocol::detailsForTheNextRegister()
{
    // A file of its own, so the test neither reads nor changes the user's remembered details.
    QSettings settings(m_dir.filePath(QStringLiteral("details.ini")), QSettings::IniFormat);
    ProtocolDetails first;
    first.inspectorName = QStringLiteral("Петрова А. В.");
    first.inspectorPosition = QStringLiteral("госналогинспектор");
    first.inspectionOffice = QStringLiteral("ИФНС № 5");
    first.taxpayerName = QStringLiteral("ООО «Ромашка»");
    first.taxpayerInn = QStringLiteral("7701234567");
    first.taxpayerAddress = QStringLiteral("г. Москва, ул. Садовая, д. 3");
    first.installationPlace = QStringLiteral("касса 1");
    first.save(settings, QStringLiteral("0000000001"));

    const ProtocolDetails next = ProtocolDetails::load(settings, QStringLiteral("0000000002"));
    // Nothing has been saved for the second number, so the flag is false although most fields
    // arrive filled in from the first.
    QVERIFY(!next.askedForRegister);
    QCOMPARE(next.inspectorPosition, first.inspectorPosition);
    QCOMPARE(next.inspectionOffice, first.inspectionOffice);
    QCOMPARE(next.taxpayerName, first.taxpayerName);
    QCOMPARE(next.taxpayerInn, first.taxpayerInn);
    QCOMPARE(next.taxpayerAddress, first.taxpayerAddress);
    QVERIFY(next.installationPlace.isEmpty());

    ProtocolDetails other = next;
    // The second register now holds another taxpayer, who is also the one named last. Loading the
    // first must still give its own: what was saved for a register goes before what was named
    // last.
    other.taxpayerName = QStringLiteral("ИП Иванов");
    other.save(settings, QStringLiteral("0000000002"));
    QCOMPARE(ProtocolDetails::load(settings, QStringLiteral("0000000001")).taxpayerName, first.taxpayerName);
}

// Starts the application the dialog test needs and runs the private slots. The .moc file is
// included because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestProtocol)
#include "test_protocol.moc"
