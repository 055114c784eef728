#include "link/frame_crc.h"
#include "link/register_client.h"
#include "support/console_fixture.h"
#include "support/simulated_port.h"

#include <QtTest>
#include <functional>

// One command of the client, its result in words: "ok …" with the decoded value, or the failure.
using Call = std::function<QString(RegisterClient &)>;
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(SimulatedPort::Answer)

namespace
{
QString valueText(const Done &)
{
    return QStringLiteral("ok");
}

QString valueText(const ClockValues &c)
{
    return QStringLiteral("ok %1.%2.%3 %4:%5").arg(c.day).arg(c.month).arg(c.year).arg(c.hour).arg(c.minute);
}

QString valueText(const QByteArray &bytes)
{
    return QStringLiteral("ok ") + QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString valueText(const StatusBytes &s)
{
    return QStringLiteral("ok %1 %2 %3")
        .arg(int(s.first), 2, 16, QLatin1Char('0'))
        .arg(int(s.second), 2, 16, QLatin1Char('0'))
        .arg(int(s.lockFlags), 4, 16, QLatin1Char('0'));
}

template <typename T> QString described(const RegisterResult<T> &result)
{
    if (result)
        return valueText(*result);
    const RegisterFailure &f = result.failure();
    const auto code = [&f] {
        QString text = QString::number(f.code, 16).toUpper();
        if (f.detail)
            text += QStringLiteral(" %1").arg(int(*f.detail), 2, 16, QLatin1Char('0')).toUpper();
        return text;
    };
    switch (f.kind) {
    case Outcome::NoAnswer:
        return QStringLiteral("no answer");
    case Outcome::ShortAnswer:
        return QStringLiteral("short answer");
    case Outcome::Refused:
        return (f.busy() ? QStringLiteral("busy ") : QStringLiteral("refused ")) + code();
    case Outcome::Unconfirmed:
        return QStringLiteral("unconfirmed");
    default:
        break;
    }
    return {};
}

template <typename T> Call call(std::function<RegisterResult<T>(RegisterClient &)> f)
{
    return [f](RegisterClient &client) { return described(f(client)); };
}
} // namespace

class TestRegisterClient : public QObject
{
    Q_OBJECT
  private slots:
    void commands_data();
    void commands();
    void judgement_data();
    void judgement();
    void strayBytes_data();
    void strayBytes();
    void tailOfASplitAnswerIsNotTheNextOnes();
};

void TestRegisterClient::commands_data()
{
    QTest::addColumn<Call>("command");
    QTest::addColumn<QByteArray>("request"); // without its checksum
    QTest::addColumn<QByteArray>("answer");  // empty: the register stays silent
    QTest::addColumn<QString>("result");
    QTest::addColumn<QList<int>>("sleeps");

    const QByteArray silent;
    const QList<int> none;
    // A code-0 answer is as long as the read asks for: a shorter one is judged short (the judgement
    // table below), so the rows here give whole answers.

    // Status: a short answer's missing bytes count as 0.
    const Call status = call<StatusBytes>([](RegisterClient &c) { return c.readShortStatus(); });
    QTest::newRow("status") << status << hex("3F") << hex("00 12 34 08 10") << "ok 12 34 1008" << none;
    QTest::newRow("status cut") << status << hex("3F") << hex("00 12") << "ok 12 00 0000" << none;
    QTest::newRow("status silent") << status << hex("3F") << silent << "no answer" << none;

    // Passwords: the inspector's pause comes whatever the answer, the administrator's only
    // when accepted.
    const Call inspector = call<Done>([](RegisterClient &c) {
        return c.submitInspectorPassword("123", RegisterClient::Unlocks::Other);
    });
    QTest::newRow("inspector password")
        << inspector << hex("8F 31 32 33 00 00") << hex("00 00 00") << "ok" << QList<int>{300};
    QTest::newRow("inspector password 145")
        << inspector << hex("8F 31 32 33 00 00") << hex("91") << "refused 91" << QList<int>{300};
    QTest::newRow("inspector password silent")
        << inspector << hex("8F 31 32 33 00 00") << silent << "no answer" << QList<int>{300};
    QTest::newRow("inspector password, space fill") << call<Done>([](RegisterClient &c) {
        return c.submitInspectorPassword("123", RegisterClient::Unlocks::Registration);
    }) << hex("8F 31 32 33 20 20") << hex("00 00 00")
                                                    << "ok" << QList<int>{300};
    const Call admin = call<Done>([](RegisterClient &c) { return c.submitAdminPassword("12"); });
    QTest::newRow("admin password") << admin << hex("AF 31 32 00 00 01") << hex("00 00 00") << "ok"
                                    << QList<int>{300};
    QTest::newRow("admin password wrong")
        << admin << hex("AF 31 32 00 00 01") << hex("87 00 00") << "refused 87 00" << none;
    QTest::newRow("admin password silent")
        << admin << hex("AF 31 32 00 00 01") << silent << "no answer" << none;

    // Clock: five values after the result code, or a short answer.
    const Call readClock = call<ClockValues>([](RegisterClient &c) { return c.readClock(); });
    const QList<int> clockPause{100};
    QTest::newRow("clock") << readClock << hex("64") << hex("00 11 0C 1A 0E 1E 00 00") << "ok 17.12.26 14:30"
                           << clockPause;
    QTest::newRow("clock, faulty values")
        << readClock << hex("64") << hex("00 63 0D 1A 19 3C") << "ok 99.13.26 25:60" << clockPause;
    QTest::newRow("clock cut") << readClock << hex("64") << hex("00 11 0C 1A 0E") << "short answer"
                               << clockPause;
    QTest::newRow("clock refused, no detail")
        << readClock << hex("64") << hex("8E") << "refused 8E" << clockPause;
    QTest::newRow("clock busy") << readClock << hex("64") << hex("A3 00 00") << "busy A3 00" << clockPause;
    QTest::newRow("clock silent") << readClock << hex("64") << silent << "no answer" << clockPause;
    const Call setClock = call<Done>([](RegisterClient &c) { return c.setClock({17, 12, 26, 14, 30}); });
    QTest::newRow("clock set") << setClock << hex("79 11 0C 1A 0E 1E") << hex("00 00 00") << "ok"
                               << clockPause;
    QTest::newRow("clock set refused")
        << setClock << hex("79 11 0C 1A 0E 1E") << hex("88 25 00") << "refused 88 25" << clockPause;
    const Call winter = call<Done>([](RegisterClient &c) { return c.switchToWinterTime(); });
    QTest::newRow("winter time") << winter << hex("77") << hex("00") << "ok" << none;
    QTest::newRow("winter time within the hour")
        << winter << hex("77") << hex("88 26 AA BB") << "refused 88 26" << none;

    // Registration: number and INN zero-filled, the new password space-filled; activation alone
    // zeroes the INN's first byte.
    const QByteArray number = hex("30 30 30 30 30 31 32 33 34 35 00 00");
    const QByteArray inn = hex("37 37 30 31 32 33 34 35 36 37 00 00");
    const QByteArray password = hex("31 32 33 34 20");
    QTest::newRow("registration") << call<Done>([](RegisterClient &c) {
        return c.registerFiscal("0000012345", "7701234567", "1234", false);
    }) << hex("90") + number + inn + password
                                  << hex("00 00 00") << "ok" << QList<int>{100};
    QTest::newRow("activation alone") << call<Done>([](RegisterClient &c) {
        return c.registerFiscal("0000012345", "7701234567", "1234", true);
    }) << hex("90") + number + hex("00") + inn.mid(1) + password
                                      << hex("A4 00") << "refused A4 00" << QList<int>{100};

    // Fiscal report: the kind picks the command, the range goes as two words, low byte first.
    QTest::newRow("full report by dates")
        << call<Done>([](RegisterClient &c) { return c.fiscalReportByDates(false, {1, 1, 26}, {15, 12, 26}); })
        << hex("94 00 21 34 8F 35") << hex("00 00 00") << "ok" << QList<int>{300};
    QTest::newRow("short report by numbers")
        << call<Done>([](RegisterClient &c) { return c.fiscalReportByNumbers(true, 1, 10); })
        << hex("E4 01 01 00 0A 00") << hex("A4 00") << "refused A4 00" << QList<int>{300};

    // EKLZ reports: one command, a sub-command each, no pause.
    QTest::newRow("eklz by shifts, partial") << call<Done>([](RegisterClient &c) {
        return c.eklzReportByShifts(true, 1, 5);
    }) << hex("52 A2 07 00 01 00 05") << hex("00 00 00 00 00")
                                             << "ok" << none;
    QTest::newRow("eklz by shifts, full") << call<Done>([](RegisterClient &c) {
        return c.eklzReportByShifts(false, 1, 5);
    }) << hex("52 A2 06 00 01 00 05") << hex("00 00 00 00 00")
                                          << "ok" << none;
    QTest::newRow("eklz by dates, full") << call<Done>([](RegisterClient &c) {
        return c.eklzReportByDates(false, {1, 12, 26}, {17, 12, 26});
    }) << hex("52 A2 04 26 12 01 26 12 17")
                                         << hex("A6 00") << "refused A6 00" << none;
    QTest::newRow("eklz by dates, partial") << call<Done>([](RegisterClient &c) {
        return c.eklzReportByDates(true, {1, 12, 26}, {17, 12, 26});
    }) << hex("52 A2 05 26 12 01 26 12 17") << hex("00 00 00 00 00")
                                            << "ok" << none;
    QTest::newRow("eklz shift totals")
        << call<Done>([](RegisterClient &c) { return c.eklzShiftTotals(7); }) << hex("52 A3 00 07")
        << hex("00 00 00 00 00") << "ok" << none;
    QTest::newRow("eklz activation totals")
        << call<Done>([](RegisterClient &c) { return c.eklzActivationTotals(); }) << hex("52 A4") << silent
        << "no answer" << none;
    QTest::newRow("eklz document") << call<Done>([](RegisterClient &c) {
        return c.eklzDocumentByKpk(1234);
    }) << hex("52 A1 00 00 12 34") << hex("00 00 00 00 00")
                                   << "ok" << none;
    QTest::newRow("eklz control tape")
        << call<Done>([](RegisterClient &c) { return c.eklzControlTape(7); }) << hex("52 A0 00 07")
        << hex("A3") << "busy A3" << none;
    QTest::newRow("stop printing") << call<Done>([](RegisterClient &c) { return c.stopPrinting(); })
                                   << hex("1B") << hex("00 00 00") << "ok" << QList<int>{300};
    QTest::newRow("archive closing") << call<Done>([](RegisterClient &c) { return c.closeArchive(); })
                                     << hex("43") << hex("00 00 00 00 00") << "ok" << none;

    // Memory: the record without its result code, whole or a short answer.
    const Call factoryNumber = call<QByteArray>([](RegisterClient &c) { return c.readMemory(0xBF00, 12); });
    QTest::newRow("memory") << factoryNumber << hex("97 0C 00 BF")
                            << hex("00 30 30 31 32 30 30 34 35 36 37 00 00")
                            << "ok 30 30 31 32 30 30 34 35 36 37 00 00" << none;
    QTest::newRow("memory cut") << factoryNumber << hex("97 0C 00 BF")
                                << hex("00 30 30 31 32 30 30 34 35 36 37 00") << "short answer" << none;
    QTest::newRow("memory busy") << factoryNumber << hex("97 0C 00 BF") << hex("A3 00") << "busy A3 00"
                                 << none;
    QTest::newRow("working memory") << call<QByteArray>(
                                           [](RegisterClient &c) { return c.readWorkingMemory(0x1030, 2); })
                                    << hex("E7 02 30 10") << hex("00 00 01 FF") << "ok 00 01" << none;
}

void TestRegisterClient::commands()
{
    QFETCH(Call, command);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(QString, result);
    QFETCH(QList<int>, sleeps);

    auto *port = new SimulatedPort;
    DeviceLink link{std::unique_ptr<SerialPort>(port)};
    link.setPortNameSource([] { return QStringLiteral("COM1"); });
    port->setScript({answer.isEmpty() ? SimulatedPort::silence() : SimulatedPort::bytes(answer)});
    Connection conn(link);
    QVERIFY(conn.opened());
    RegisterClient client(link);

    QCOMPARE(command(client), result);
    QCOMPARE(port->writes(), QList<QByteArray>{withCrc(request)});
    QCOMPARE(port->sleeps(), sleeps);
}

// Every length of answer, for a setting and for a command that is not one, on a sure line and on
// one left unsure by a request that got no answer: the one decision, and whether the line is
// unsure after it (the rest of a short answer may still come).
void TestRegisterClient::judgement_data()
{
    QTest::addColumn<Call>("command");
    QTest::addColumn<bool>("unsureBefore");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("unsureAfter");

    const Call setting = call<Done>([](RegisterClient &c) { return c.setClock({17, 12, 26, 14, 30}); });
    const Call report = call<Done>([](RegisterClient &c) { return c.stopPrinting(); });
    const QByteArray whole = hex("00 00 00");
    for (const bool unsure : {false, true}) {
        const char *line = unsure ? "unsure line" : "sure line";
        for (int n = 0; n <= whole.size(); ++n) {
            const QString full = n == 0 ? "no answer" : n < whole.size() ? "short answer" : "ok";
            const bool partial = n < whole.size();
            QTest::addRow("setting, %d of 3 bytes, %s", n, line)
                << setting << unsure << whole.left(n) << full << (partial || unsure);
            // Not a setting: nothing reads back what it did, so a 0 on an unsure line is not credited.
            QTest::addRow("not a setting, %d of 3 bytes, %s", n, line)
                << report << unsure << whole.left(n) << (!partial && unsure ? "unconfirmed" : full)
                << (partial || unsure);
        }
        // A refusal is a refusal however long; cut short, its rest may still come.
        QTest::addRow("refusal cut short, %s", line) << report << unsure << hex("91") << "refused 91" << true;
        QTest::addRow("refusal whole, %s", line)
            << report << unsure << hex("91 00 00") << "refused 91 00" << unsure;
    }
    // What the console can check makes the line sure: a clock that makes a date, a record whose
    // checksum holds; a clock that makes none does not.
    const Call clock = call<ClockValues>([](RegisterClient &c) { return c.readClock(); });
    QTest::newRow("clock with a date")
        << clock << true << hex("00 11 0C 1A 0E 1E 00 00") << "ok 17.12.26 14:30" << false;
    QTest::newRow("clock without a date")
        << clock << true << hex("00 63 0D 1A 19 3C 00 00") << "ok 99.13.26 25:60" << true;
    const QByteArray record = withCrc(hex("01 02 03 04"));
    const Call memory = call<QByteArray>([](RegisterClient &c) { return c.readMemory(0xC000, 6); });
    QTest::newRow("record whose checksum holds")
        << memory << true << hex("00") + record << "ok " + QString::fromLatin1(record.toHex(' ').toUpper())
        << false;
    QByteArray broken = record;
    broken[0] = 0x7F;
    QTest::newRow("record whose checksum fails")
        << memory << true << hex("00") + broken << "ok " + QString::fromLatin1(broken.toHex(' ').toUpper())
        << true;
}

void TestRegisterClient::judgement()
{
    QFETCH(Call, command);
    QFETCH(bool, unsureBefore);
    QFETCH(QByteArray, answer);
    QFETCH(QString, result);
    QFETCH(bool, unsureAfter);

    auto *port = new SimulatedPort;
    DeviceLink link{std::unique_ptr<SerialPort>(port)};
    link.setPortNameSource([] { return QStringLiteral("COM1"); });
    const SimulatedPort::Answer given =
        answer.isEmpty() ? SimulatedPort::silence() : SimulatedPort::bytes(answer);
    port->setScript(unsureBefore ? QList<SimulatedPort::Answer>{SimulatedPort::silence(), given}
                                 : QList<SimulatedPort::Answer>{given});
    Connection conn(link);
    QVERIFY(conn.opened());
    RegisterClient client(link);
    if (unsureBefore) {
        QCOMPARE(described(client.readClock()), QStringLiteral("no answer"));
        QVERIFY(link.lineUnsure());
    }

    QCOMPARE(command(client), result);
    QCOMPARE(link.lineUnsure(), unsureAfter);
}

// What the line does around an answer, for each shape of command (fixed length or not, with a
// pause after it or not, a setting the caller reads back or not): a byte of no answer asked is
// never part of a success, and leaves the line unsure.
void TestRegisterClient::strayBytes_data()
{
    QTest::addColumn<Call>("command");
    QTest::addColumn<QByteArray>("waiting"); // on the line before the request goes
    QTest::addColumn<SimulatedPort::Answer>("answer");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("unsureAfter");

    const Call stop = call<Done>([](RegisterClient &c) { return c.stopPrinting(); });       // 3, 300 ms
    const Call clockSet = call<Done>([](RegisterClient &c) { return c.setClock({1, 1, 27, 0, 0}); }); // 3, 100 ms
    const Call archive = call<Done>([](RegisterClient &c) { return c.closeArchive(); });    // 5, no pause
    const Call totals = call<Done>([](RegisterClient &c) { return c.eklzActivationTotals(); }); // 5, no pause
    const Call winter = call<Done>([](RegisterClient &c) { return c.switchToWinterTime(); });   // any length
    const Call state = call<Done>([](RegisterClient &c) { return c.checkState(); }); // any length, 200 ms
    const auto at = [](const char *first, qint64 pauseUs = 0, const char *rest = nullptr) {
        SimulatedPort::Answer a{{0, hex(first)}};
        if (rest)
            a.push_back({pauseUs, hex(rest)});
        return a;
    };
    const QByteArray none;
    const QByteArray tail = hex("00");
    constexpr qint64 late = 5'000'000; // a register that pauses 5 s inside its answer

    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    // Clean lines: exactly as before.
    row("stop, clean") << stop << none << at("00 00 00") << "ok" << false;
    row("clock set, clean") << clockSet << none << at("00 00 00") << "ok" << false;
    row("archive, clean") << archive << none << at("00 00 00 00 00") << "ok" << false;
    row("winter, clean") << winter << none << at("00 00") << "ok" << false;
    row("winter, code alone") << winter << none << at("00") << "ok" << false;
    row("state check, clean") << state << none << at("00 00 00 00 00 00 02 01") << "ok" << false;
    row("state check, code alone") << state << none << at("00") << "ok" << false;

    // Split by a pause: the read ends on the gap; what it got is no whole answer.
    row("stop, split after byte 1") << stop << none << at("00", late, "00 00") << "short answer" << true;
    row("state check, split after byte 5")
        << state << none << at("00 00 00 08 00", late, "00 02 01") << "ok" << true;

    // A stray byte before the register's refusal: never success.
    row("stop, byte before a refusal") << stop << none << at("00 81 00 00") << "unconfirmed" << true;
    row("clock set, byte before a refusal: read back")
        << clockSet << none << at("00 88 00 00") << "ok" << true;
    row("winter, byte before a refusal: read back") << winter << none << at("00 88 26") << "ok" << true;
    row("state check, byte before") << state << none << at("00 00 00 00 00 00 00 02 01") << "ok" << true;

    // A byte after a whole answer: in the pause, or in the gap where there is no pause.
    row("stop, byte after") << stop << none << at("00 00 00", 1000, "00") << "unconfirmed" << true;
    row("archive, byte after: read back") << archive << none << at("00 00 00 00 00", 1000, "00") << "ok"
                                          << true;
    row("eklz report, byte after") << totals << none << at("00 00 00 00 00", 1000, "00") << "unconfirmed"
                                   << true;
    row("eklz report, byte 25 ms after: left for the next exchange") << totals << none << at("00 00 00 00 00", 25'000, "00")
                                                    << "ok" << false;

    // A tail waiting on the line when the request is about to go.
    row("stop, tail waiting") << stop << tail << at("00 00 00") << "unconfirmed" << true;
    row("clock set, tail waiting: read back") << clockSet << tail << at("00 00 00") << "ok" << true;
    row("refusal after a tail is still a refusal") << stop << tail << at("81 00 00") << "refused 81 00" << true;
}

void TestRegisterClient::strayBytes()
{
    QFETCH(Call, command);
    QFETCH(QByteArray, waiting);
    QFETCH(SimulatedPort::Answer, answer);
    QFETCH(QString, result);
    QFETCH(bool, unsureAfter);

    auto *port = new SimulatedPort;
    port->setByteTimeUs(SimulatedPort::WireByteUs);
    DeviceLink link{std::unique_ptr<SerialPort>(port)};
    link.setPortNameSource([] { return QStringLiteral("COM1"); });
    port->setScript({answer});
    Connection conn(link);
    QVERIFY(conn.opened());
    port->injectInput(waiting);
    RegisterClient client(link);

    QCOMPARE(command(client), result);
    QCOMPARE(link.lineUnsure(), unsureAfter);
    QCOMPARE(port->writes().size(), 1); // nothing sent but the request
}

// The tail of an answer split by a long pause arrives inside the next request's answer: the one
// after is not taken for success, and a setting is left to be read back.
void TestRegisterClient::tailOfASplitAnswerIsNotTheNextOnes()
{
    auto *port = new SimulatedPort;
    port->setByteTimeUs(SimulatedPort::WireByteUs);
    DeviceLink link{std::unique_ptr<SerialPort>(port)};
    link.setPortNameSource([] { return QStringLiteral("COM1"); });
    // The winter time's answer pauses 5 s after its first byte; the clock set is refused.
    port->setScript({{{0, hex("00")}, {5'000'000, hex("00")}}, {{4'985'000, hex("88 00 00")}}});
    Connection conn(link);
    RegisterClient client(link);
    QCOMPARE(described(client.switchToWinterTime()), QStringLiteral("ok"));
    QCOMPARE(described(client.setClock({1, 1, 27, 0, 0})), QStringLiteral("ok"));
    QVERIFY(link.lineUnsure()); // the caller reads the clock back: the refusal is found there
}

QTEST_GUILESS_MAIN(TestRegisterClient)
#include "test_register_client.moc"
