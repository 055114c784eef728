#include "record/protocol.h"

#include <QProcess>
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
    JournalEntry report = state;
    report.when = report.when.addSecs(300);
    report.operation = QStringLiteral("фискальный отчёт");
    report.parameters = {{QStringLiteral("с"), QStringLiteral("01.01.2025")},
                         {QStringLiteral("по"), QStringLiteral("05.03.2025")}};
    report.outcome = Outcome::Refused;
    report.code = 145;
    report.detail = QStringLiteral("неверный пароль фининспектора");
    input.entries = {state, report};
    input.inspectorName = QStringLiteral("Петров <П.> П.");
    input.taxpayerInn = QStringLiteral("7701234567");
    input.lastEntryDigest = QStringLiteral("ab").repeated(32);
    return input;
}

// The PDF's text with every run of white space made one space (table cells wrap their words).
QString pdfText(const QString &pdf)
{
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
}
} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void pdfShows_data();
    void pdfShows();
    void unreadRegisterIsSaid();
    void unwritablePathIsReported();
    void entriesOfOneRegister();
    void fileName_data();
    void fileName();

  private:
    QTemporaryDir m_dir;
    QString m_text;
};

void TestProtocol::initTestCase()
{
    const QString pdf = m_dir.filePath(QStringLiteral("protocol.pdf"));
    QString error;
    QVERIFY2(saveProtocolPdf(sampleInput(), pdf, &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    m_text = pdfText(pdf);
    QVERIFY2(!m_text.isEmpty(), "pdftotext (poppler-utils) read nothing");
}

void TestProtocol::pdfShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("title") << QStringLiteral("Протокол проверки ККТ");
    QTest::newRow("PC time") << QStringLiteral("05.03.2025 14:32:10");
    QTest::newRow("port") << QStringLiteral("/dev/ttyUSB0");
    QTest::newRow("factory number") << QStringLiteral("Заводской номер 0012345678");
    QTest::newRow("INN") << QStringLiteral("ИНН 7701234567");
    QTest::newRow("markup shown as typed") << QStringLiteral("<b>x</b> & «Рога»");
    QTest::newRow("first operation") << QStringLiteral("чтение состояния");
    QTest::newRow("second operation") << QStringLiteral("фискальный отчёт");
    QTest::newRow("parameters") << QStringLiteral("с: 01.01.2025; по: 05.03.2025");
    QTest::newRow("refusal in words")
        << QStringLiteral("отказ ФР, код 145 (0x91): неверный пароль фининспектора");
    QTest::newRow("duration") << QStringLiteral("840 мс");
    QTest::newRow("inspector heading") << QStringLiteral("Фининспектор: Петров <П.> П.");
    QTest::newRow("taxpayer heading") << QStringLiteral("ИНН налогоплательщика: 7701234567");
    QTest::newRow("last entry's digest") << QStringLiteral("ab").repeated(32);
    QTest::newRow("check command") << QStringLiteral("fininspector --verify-journal");
    QTest::newRow("signature line with the name") << QStringLiteral("Фининспектор (Ф.И.О.) Петров <П.> П.");
}

void TestProtocol::pdfShows()
{
    QFETCH(QString, text);
    QVERIFY2(m_text.contains(text), qPrintable(m_text));
}

void TestProtocol::unreadRegisterIsSaid()
{
    ProtocolInput input = sampleInput();
    input.registerValues.clear();
    input.entries.clear();
    const QString pdf = m_dir.filePath(QStringLiteral("empty.pdf"));
    QVERIFY(saveProtocolPdf(input, pdf, nullptr));
    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Состояние ФР не считано")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Операций с ФР не было")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("SHA-256")), qPrintable(text)); // no entry, no digest
}

void TestProtocol::unwritablePathIsReported()
{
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
        entry.durationMs = entries.size();
        entries.append(entry);
    }
    const QList<JournalEntry> first = entriesOfRegister(entries, QStringLiteral("111"));
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[1].durationMs, 2);
    QCOMPARE(entriesOfRegister(entries, QStringLiteral("222")).size(), 1);
}

void TestProtocol::fileName_data()
{
    QTest::addColumn<QString>("factoryNumber");
    QTest::addColumn<QString>("name");
    QTest::newRow("digits") << QStringLiteral("0012345678")
                            << QStringLiteral("Протокол_0012345678_2025-03-05.pdf");
    QTest::newRow("path and spaces dropped")
        << QStringLiteral("../12 34/5:*?") << QStringLiteral("Протокол_12345_2025-03-05.pdf");
    QTest::newRow("letters and hyphen kept")
        << QStringLiteral("АБ-12_3") << QStringLiteral("Протокол_АБ-12_3_2025-03-05.pdf");
    QTest::newRow("empty") << QString() << QStringLiteral("Протокол_без_номера_2025-03-05.pdf");
    QTest::newRow("nothing fit") << QStringLiteral(" /.. ")
                                 << QStringLiteral("Протокол_без_номера_2025-03-05.pdf");
}

void TestProtocol::fileName()
{
    QFETCH(QString, factoryNumber);
    QFETCH(QString, name);
    QCOMPARE(defaultProtocolFileName(factoryNumber, QDate(2025, 3, 5)), name);
}

QTEST_MAIN(TestProtocol)
#include "test_protocol.moc"
