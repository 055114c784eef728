// The register's stand-in without a pty: protocol handler and register model on a clock the
// tests move by hand.
#include "emulator/fiscal_memory.h"
#include "emulator/frames.h"
#include "emulator/protocol.h"
#include "emulator/register_model.h"
#include "emulator/state_file.h"
#include "emulator/state_store.h"
#include "emulator/state_writer.h"
#include "link/frame_crc.h"
#include "link/request_frame.h"
#include "support/console_fixture.h"
#include "support/emulator_peer.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Which starting state a table row wants. The tables carry it as an int column, because the enum
// is not registered with Qt's meta types, and the test casts it back with Setup(setup).
enum Setup { Demo, NotFiscal, ShiftOpen };

// Every clock answer in the tables follows from this moment. It goes out in binary as day, month,
// year, hour, minute, so 15.06.25 12:00 is 0F 06 19 0C 00. Moving it means recomputing those rows
// and the dates relative to it.
const QDateTime Start(QDate(2025, 6, 15), QTime(12, 0));

// "8F 31 32 33 34 35" -> the frame with its checksum; "raw:..." is taken as it stands.
QByteArray frameOf(QString text)
{
    // The rows are split at '|' with the blanks around it left in, so without trimming " raw:..."
    // would not be recognised as raw and would be given a second checksum.
    text = text.trimmed();
    if (text.startsWith(QLatin1String("raw:")))
        return hex(text.mid(4).toLatin1().constData());
    // The first byte is the command, which RequestFrame takes on its own; the rest goes in as the
    // body before finish() adds the checksum. The text must therefore hold at least one byte, as
    // at(0) does not accept an empty array.
    const QByteArray bytes = hex(text.toLatin1().constData());
    return RequestFrame(std::uint8_t(bytes.at(0))).bytes(bytes.mid(1)).finish();
}

// Starts from the demo register and changes just what the setup names, so whatever else the demo
// holds, such as its 36 day totals, is there in all three setups.
RegisterState stateFor(Setup setup)
{
    RegisterState s = demoState(Start);
    if (setup == NotFiscal) {
        // There is always one activation list more than there are registrations: list 0 is for
        // activations before the first registration, list n for those after registration n. With
        // the registrations cleared, exactly one empty list has to stay.
        s.registrations.clear();
        s.activations = {{}};
    }
    s.shiftOpen = setup == ShiftOpen;
    return s;
}

// A register on a hand-moved host clock, with what it printed.
struct Register {
    // Both lambdas hold `this`: the model reads `host` anew whenever it asks for the time, and
    // each printed line lands in `printed`. A Register must therefore stay where it was built and
    // not be copied or moved.
    explicit Register(RegisterState s = demoState(Start)) : model(std::move(s), [this] { return host; })
    {
        // The sink is set in the body and not while the model is built, because `printed` is
        // declared after `model` and does not exist until the body runs.
        model.setPrintSink([this](const QString &line) { printed << line; });
    }
    // One request as a burst on the line, followed by the gap; the whole answer.
    QByteArray send(const QByteArray &frame)
    {
        // A burst may hold several frames, each with an exchange of its own, so the answers are
        // joined in order. The gap then ends the burst, so that bytes left over from a broken
        // frame cannot run into the next send().
        QByteArray answer;
        for (const LineExchange &e : handler.feed(frame))
            answer += e.answerBytes();
        handler.gap();
        return answer;
    }
    QByteArray send(const char *text) { return send(frameOf(QString::fromLatin1(text))); }
    // `length` bytes of the fiscal memory at `address`, without the result code.
    QByteArray read(std::uint16_t address, int length)
    {
        // The length counts bytes but the address counts two-byte words, sent low byte first.
        // read(0xC000, 36) goes out as 97 24 00 C0 and covers the words 0xC000 to 0xC011. The
        // length is cut to one byte, so it must stay below 256.
        const QByteArray a = send(RequestFrame(0x97).byte(std::uint8_t(length)).wordLE(address).finish());
        // A refusal and a busy answer both come back as an empty array. Callers that index into
        // the result rely on the register being free and the range being valid.
        return a.startsWith('\0') ? a.mid(1) : QByteArray();
    }
    // Time passes in one jump with a single tick at its end, so that tick has to bring out all the
    // lines that fell due meanwhile. Nothing prints between two sends unless a test moves the
    // clock.
    void advanceSecs(qint64 secs)
    {
        host = host.addSecs(secs);
        model.tick();
    }

    // The order of these members matters: the model's clock reads `host`, so `host` has to be
    // built first, and the handler is given the model, so it comes after it.
    QDateTime host = Start;
    RegisterModel model;
    ProtocolHandler handler{model};
    QStringList printed;
};

// The password is filled up to five bytes with spaces, so "543" travels as 35 34 33 20 20 and an
// empty one as five spaces. An INN that starts with a zero byte turns the same command into an
// activation without a registration.
QByteArray registration(const QByteArray &number, const QByteArray &inn, const QByteArray &password)
{
    return RequestFrame(0x90).text(number, 12).text(inn, 12).text(password, 5, 0x20).finish();
}

std::uint16_t wordAt(const QByteArray &b, int at)
{
    // Low byte first. The casts to unsigned keep a byte above 7F from being sign-extended over the
    // other half. CF 32 gives 0x32CF, which as a date is day 15, month 6, year 25.
    return std::uint16_t(std::uint8_t(b.at(at)) | std::uint8_t(b.at(at + 1)) << 8);
}
} // namespace

// Qt Test calls a slot ending in _data first and then runs the test of that name once for each row
// it added. The class has no fields, so tests cannot pass state to each other through it.
class TestEmulator : public QObject
{
    Q_OBJECT
  private slots:
    void protocolTable_data();
    void protocolTable();
    void fiscalizationWritesRecordsAndPassword();
    void activationsFillTheirArea_data();
    void activationsFillTheirArea();
    void archiveClosingSetsBit15();
    void winterTimeOneHourRule_data();
    void winterTimeOneHourRule();
    void clockRunsAndMovesForwardOnly();
    void reportPrintsOverTimeAndStops();
    void faultSettings_data();
    void faultSettings();
    void stateFileKeepsFiscalizationWithoutClearPasswords();
    void stateFileErrorsAndHandWrittenPasswords();
    void stateFileRefusesWhatItDoesNotKnow_data();
    void stateFileRefusesWhatItDoesNotKnow();
    void recordsStayWhereTheFileCanHoldThem_data();
    void recordsStayWhereTheFileCanHoldThem();
    void impossibleHistoryIsRefused_data();
    void impossibleHistoryIsRefused();
    void recordBehindTheLastIsRefused();
    void reloadTakesTheFileFaultsAsTheWholeTruth_data();
    void reloadTakesTheFileFaultsAsTheWholeTruth();
    void temporariesOfTheStateFileAreRemovedAtStart();
    void clockReadsBackTheTimeSet();
    void traceMasksPasswords();
    void resyncOnTheGap();
    void randomBytesNeverWedgeIt();
    void demoRegisterOnTheDeviceStatePage();
};

void TestEmulator::protocolTable_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("requests"); // frames separated by |, checksums added unless raw:
    QTest::addColumn<QString>("answers");
    // Takes the enum and plain literals so that rows stay short, and converts them to the column
    // types here; QFETCH needs the streamed type to match the declared column.
    auto row = [](const char *name, Setup setup, const QString &requests, const char *answers) {
        QTest::newRow(name) << int(setup) << requests << QString::fromLatin1(answers);
    };
    // Ends with the separator, so it can be put before a request to form a two-frame row. The
    // inspector password has to be accepted before registrations and fiscal reports.
    const QString password = QStringLiteral("8F 31 32 33 34 35 | ");
    // Registration number "111111111111", INN "222222222222"; the new password follows.
    const QString registering =
        QStringLiteral("90 31 31 31 31 31 31 31 31 31 31 31 31 32 32 32 32 32 32 32 32 32 32 32 32 ");
    // Host clock 15.06.2025 12:00; the demo has 36 day closings, the last one yesterday 21:30.
    row("stop printing, nothing printing", Demo, "raw:1B 4B FF", "00 00 00");
    row("state check", Demo, "raw:3D 00 20 11", "00 00 00 00 00 00 02 01");
    row("short status", Demo, "raw:3F 50 FF", "00 00 00 00 00 00 00");
    row("archive closing after the administrator password", Demo, "AF 30 30 30 30 01 | raw:43 B1 FE",
        "00 00 00 | 00 00 00 00 00");
    row("archive closing without the administrator password", Demo, "raw:43 B1 FE", "87 00 00 00 00");
    row("archive closing after a wrong administrator password", Demo, "AF 31 31 31 31 01 | raw:43 B1 FE",
        "87 00 00 | 87 00 00 00 00");
    // The right password is given first, so that the 82 can come only from the missing EKLZ and
    // not from the password check, which answers 87.
    row("archive closing, no EKLZ activated", NotFiscal, "AF 30 30 30 30 01 | raw:43 B1 FE",
        "00 00 00 | 82 00 00 00 00");
    // Shift numbers here are binary, high byte first: 00 01 to 0B BF is shift 1 to 3007. The demo
    // has 36 shifts, so a range may end beyond the last one; it is refused when it starts at 0 or
    // runs backwards.
    row("EKLZ report by shift numbers", Demo, "raw:52 A2 06 00 01 0B BF C7 EE", "00 00 00 00 00");
    row("EKLZ report by shift numbers, first above last", Demo, "52 A2 07 00 05 00 01", "A6 00 00 00 00");
    row("EKLZ report by shift numbers, from 0", Demo, "52 A2 06 00 00 00 05", "A6 00 00 00 00");
    row("EKLZ report by dates", Demo, "raw:52 A2 04 04 01 01 05 01 01 1B CC", "00 00 00 00 00");
    // The dates in this command are BCD, ordered year, month, day: 25 13 01 has month 13, 25 0A 01
    // has a digit that is not decimal, and 25 02 31 is well-formed but no calendar day. All three
    // get the same A6.
    row("EKLZ report by dates, month 13", Demo, "52 A2 05 25 13 01 25 12 31", "A6 00 00 00 00");
    row("EKLZ report by dates, not BCD", Demo, "52 A2 04 25 0A 01 25 12 31", "A6 00 00 00 00");
    row("EKLZ report by dates, 31 February", Demo, "52 A2 04 25 02 31 25 12 31", "A6 00 00 00 00");
    row("EKLZ report of an unknown type", Demo, "raw:52 A2 09", "A6 00 00 00 00");
    row("EKLZ report, unknown sub-command", Demo, "raw:52 A7", "A6 00 00 00 00");
    row("EKLZ report on a register without EKLZ", NotFiscal, "raw:52 A4 6B 3D", "82 00 00 00 00");
    row("shift totals", Demo, "raw:52 A3 00 05 BD 20", "00 00 00 00 00");
    row("shift totals of shift 0", Demo, "52 A3 00 00", "A6 00 00 00 00");
    // 0x25 is 37, one above the 36 closings of the demo. Unlike the end of a report range, a
    // single shift has to exist.
    row("shift totals of shift 37 of 36", Demo, "52 A3 00 25", "A6 00 00 00 00");
    row("activation totals", Demo, "raw:52 A4 6B 3D", "00 00 00 00 00");
    row("document by KPK number", Demo, "52 A1 00 00 07 20", "00 00 00 00 00");
    row("document by KPK number beyond the last", Demo, "raw:52 A1 00 12 34 56 8B 86", "A6 00 00 00 00");
    row("control tape", Demo, "raw:52 A0 00 05 BD D0", "00 00 00 00 00");
    row("authorization", Demo, "61 38 31 35 33", "00 00 00");
    row("authorization, wrong password", Demo, "61 31 32 00 00", "87 00 00");
    // After the result code come day, month, year, hour, minute and second in binary, then a
    // closing zero. The year 25 is 0x19 here, while the EKLZ report dates write it as 25 in BCD.
    row("read clock", Demo, "raw:64 AB BE", "00 0F 06 19 0C 00 00 00");
    row("winter time", Demo, "AF 30 30 30 30 01 | raw:77 66 FF", "00 00 00 | 00 00");
    row("winter time without the administrator password", Demo, "raw:77 66 FF", "87 00");
    row("set clock forward", Demo, "79 0F 06 19 0D 00", "00 00 00");
    // The limit is the present minute itself: 12:00 at 12:00 is accepted, while 11:59 (0B 3B) in
    // the next row gets 88 25.
    row("set clock to the present minute", Demo, "79 0F 06 19 0C 00", "00 00 00");
    row("set clock back", Demo, "79 0F 06 19 0B 3B", "88 25 00");
    // The second byte of an A6 answer to this command says which field was wrong: 01 day, 02
    // month, 03 year, 04 hour, 05 minute. 31 February counts against the day, since its month is a
    // valid one.
    row("set clock, 31 February", Demo, "79 1F 02 1A 0C 00", "A6 01 00");
    row("set clock, month 13", Demo, "79 01 0D 19 0C 00", "A6 02 00");
    row("set clock, year 100", Demo, "79 01 01 64 0C 00", "A6 03 00");
    // A date in the fiscal memory is one 16-bit word: the day from bit 0, the month from bit 5,
    // the year from bit 9. Bit 15 marks a closed archive, which leaves six bits for the year, so
    // 63 (3F) is the highest and 64 has no room.
    row("set clock, 2063: the last year the fiscal memory dates", Demo, "79 01 01 3F 0C 00", "00 00 00");
    row("set clock, 2064", Demo, "79 01 01 40 0C 00", "A6 03 00");
    row("set clock, hour 24", Demo, "79 10 06 19 18 00", "A6 04 00");
    row("set clock, minute 75 sent as typed", Demo, "79 10 06 19 0C 4B", "A6 05 00");
    row("inspector password", Demo, "8F 31 32 33 34 35", "00 00 00");
    row("inspector password, wrong", Demo, "8F 31 32 33 00 00", "91 00 00");
    row("registration", Demo, password + registering + "35 34 33 32 31", "00 00 00 | 00 00 00");
    row("registration without the inspector password", Demo, registering + "35 34 33 32 31", "91 00 00");
    // The inspector password is accepted even with the shift open; only the registration itself is
    // refused, with 81.
    row("registration with the shift open", ShiftOpen, password + registering + "35 34 33 32 31",
        "00 00 00 | 81 00 00");
    // A registration needs a password of its own. The same five spaces are accepted in an
    // activation, where they leave the password as it is.
    row("registration with a blank password", Demo, password + registering + "20 20 20 20 20",
        "00 00 00 | A6 00 00");
    // Here the numbers are words sent low byte first, unlike those of the EKLZ commands: 01 00 C8
    // 00 is 1 to 200, and 2C 01 in the refused row below is 300.
    row("full fiscal report by numbers", Demo, "8F 31 32 33 34 35 | raw:94 01 01 00 C8 00 33 77",
        "00 00 00 | 00 00 00");
    // With type 00 the two words are dates packed as in the fiscal memory. 21 08 is 0x0821: day 1,
    // month 1, year 4. 9F 09 is 0x099F: 31.12.04. The row with 20 08 differs from this only in
    // having day 0.
    row("full fiscal report by dates", Demo, "8F 31 32 33 34 35 | raw:94 00 21 08 9F 09 C7 3E",
        "00 00 00 | 00 00 00");
    row("full fiscal report, 300 to 200", Demo, "8F 31 32 33 34 35 | 94 01 2C 01 C8 00",
        "00 00 00 | A6 00 00");
    row("full fiscal report, day 0", Demo, "8F 31 32 33 34 35 | 94 00 20 08 9F 09", "00 00 00 | A6 00 00");
    row("full fiscal report without the inspector password", Demo, "raw:94 01 01 00 C8 00 33 77", "91 00 00");
    row("short fiscal report", Demo, "8F 31 32 33 34 35 | E4 01 01 00 C8 00", "00 00 00 | 00 00 00");
    row("short fiscal report, register not fiscal", NotFiscal, "8F 31 32 33 34 35 | E4 01 01 00 C8 00",
        "00 00 00 | A4 00 00");
    row("read factory number", Demo, "raw:97 0C 00 BF E3 AD", "00 30 30 31 32 30 30 34 35 36 37 00 00");
    row("read of length 0", Demo, "97 00 00 00", "A6 00");
    // Asks for 16 bytes, which is eight words, from the very last address, so only the first word
    // would exist. The whole read is refused, not shortened.
    row("read past the end of the memory", Demo, "97 10 FF FF", "A6 00");
    row("shift flag, closed", Demo, "raw:E7 02 30 10 9C 82", "00 00 00");
    row("shift flag, open", ShiftOpen, "raw:E7 02 30 10 9C 82", "00 01 00");
    row("administrator password", Demo, "AF 30 30 30 30 01", "00 00 00");
    row("administrator password, wrong", Demo, "AF 30 30 30 31 01", "87 00 00");
    // The password itself is right; the byte after it has to be 01, and anything else counts as a
    // bad parameter and not as a bad password.
    row("administrator password without the 01", Demo, "AF 30 30 30 30 02", "A6 00 00");
    // Has to be raw, since frameOf would otherwise add a correct checksum after the zeros.
    row("bad checksum", Demo, "raw:61 38 31 35 33 00 00", "83 00 00");
    // The unknown command byte is echoed after the 86.
    row("unknown command", Demo, "raw:55", "86 55");
    // No time passes between the requests of a row, so the report is still printing when the
    // second one arrives. The busy answer keeps the length of the command's normal answer, seven
    // bytes here, with zeros after the A3.
    row("busy while a report prints", Demo, "raw:52 A4 6B 3D | raw:3F 50 FF",
        "00 00 00 00 00 | A3 00 00 00 00 00 00");
    // Stopping is accepted while the register is busy and frees it at once: the status is good
    // although the clock has not moved.
    row("stop printing, then free", Demo, "raw:52 A4 6B 3D | raw:1B 4B FF | raw:3F 50 FF",
        "00 00 00 00 00 | 00 00 00 | 00 00 00 00 00 00 00");
}

void TestEmulator::protocolTable()
{
    QFETCH(int, setup);
    QFETCH(QString, requests);
    QFETCH(QString, answers);
    // All requests of a row go to the same register, so a password accepted by the first frame
    // holds for the second. The next row starts with a new one.
    Register r(stateFor(Setup(setup)));
    const QStringList sent = requests.split('|');
    const QStringList expected = answers.split('|');
    // Checked before the loop, which uses one index for both lists.
    QCOMPARE(sent.size(), expected.size());
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(r.send(frameOf(sent[i])).toHex(' '), hex(expected[i].toLatin1().constData()).toHex(' '));
}

void TestEmulator::fiscalizationWritesRecordsAndPassword()
{
    Register r(stateFor(NotFiscal));
    // Unwritten fiscal memory reads as FF, which is how the tests tell a free record from a used
    // one.
    QCOMPARE(r.read(0xC000, 36), QByteArray(36, '\xFF')); // nothing written yet
    QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
    QCOMPARE(r.send(registration("123456789012", "771234567890", "543")), hex("00 00 00"));
    QCOMPARE(r.send("raw:3F 50 FF").at(0), char(rc::Busy)); // printing the fiscalization report
    // The registration's report has to be out before the memory is read: a busy answer would make
    // read() return an empty array, and the at() and mid() calls below would have nothing to look
    // at.
    r.advanceSecs(30);
    QVERIFY(r.printed.contains(QStringLiteral("ФИСКАЛИЗАЦИЯ")));

    const QByteArray record = r.read(0xC000, 36);
    QVERIFY(crcValid(record));
    QCOMPARE(record.mid(9, 12), QByteArray("123456789012"));
    QCOMPARE(record.mid(21, 12), QByteArray("771234567890"));
    // Worked out: 15 + 6 * 32 + 25 * 512 = 13007, or 0x32CF. The bytes before this word are not
    // checked here, but the checksum above covers the whole record.
    QCOMPARE(wordAt(record, 7), std::uint16_t(15 | 6 << 5 | 25 << 9)); // the register's date, 15.06.25
    // The EKLZ is activated in the same step, its archive open.
    const QByteArray activation = r.read(0xC018, 16);
    QVERIFY(crcValid(activation));
    QCOMPARE(wordAt(activation, 12), std::uint16_t(15 | 6 << 5 | 25 << 9));
    // The next registration would start here, 0x100 words on. It is still blank, so one request
    // has written one registration only.
    QCOMPARE(r.read(0xC100, 36).at(0), '\xFF');

    // The new password, space-filled on the wire, is the one that counts now (with either fill).
    QCOMPARE(r.send("8F 35 34 33 00 00"), hex("00 00 00"));
    QCOMPARE(r.send("8F 31 32 33 34 35"), hex("91 00 00"));
    // Byte 3 of the short status is the low byte of the lock flags. A wrong inspector password
    // sets 08 in it, and the next right one clears it again.
    QCOMPARE(r.send("raw:3F 50 FF").at(3), '\x08'); // the register is blocked for the wrong password
    QCOMPARE(r.send("8F 35 34 33 20 20"), hex("00 00 00"));
    QCOMPARE(r.send("raw:3F 50 FF").at(3), '\x00');
}

void TestEmulator::activationsFillTheirArea_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<int>("firstAddress");
    QTest::addColumn<int>("existing");
    // Each area is 0x100 words long: 0xC118 belongs to the demo's second registration, which
    // already has one activation, and 0xBF18 to the area in front of the first registration.
    QTest::newRow("after the second registration") << int(Demo) << 0xC118 << 1;
    QTest::newRow("before the first registration") << int(NotFiscal) << 0xBF18 << 0;
}

void TestEmulator::activationsFillTheirArea()
{
    QFETCH(int, setup);
    QFETCH(int, firstAddress);
    QFETCH(int, existing);
    Register r(stateFor(Setup(setup)));
    // Activation only: INN byte 0 is 0x00; the rest of the request does not matter.
    const QByteArray activate = registration("", QByteArray(1, '\0') + "23456789012", "");
    // Starts from what is already there, so both rows end at 20 records: 19 are added to the demo,
    // 20 to the register that is not fiscal.
    for (int k = existing; k < 20; ++k) {
        QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
        QCOMPARE(r.send(activate), hex("00 00 00"));
        r.advanceSecs(30); // its report
    }
    QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
    QCOMPARE(r.send(activate), hex("8A 00 00")); // the area is full
    for (int k = 0; k < 20; ++k) {
        // A record is 16 bytes, so the word addresses go up by 8. For the demo the last one is
        // 0xC118 + 19 * 8 = 0xC1B0, and the check after the loop finds 0xC1B8 still blank.
        const QByteArray record = r.read(std::uint16_t(firstAddress + k * 8), 16);
        QVERIFY2(crcValid(record), qPrintable(QString::number(k)));
        QVERIFY(record.at(0) != '\xFF');
    }
    QCOMPARE(r.read(std::uint16_t(firstAddress + 20 * 8), 16), QByteArray(16, '\xFF'));
    // An activation adds no registration, however many are made: the demo keeps its 2 and the
    // other register stays at 0.
    QCOMPARE(r.model.state().registrations.size(), std::size_t(setup == Demo ? 2 : 0));
    // A blank password field keeps the inspector password.
    QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
}

void TestEmulator::archiveClosingSetsBit15()
{
    Register r;
    // The demo's latest activation is the first record of the second registration's area, the one
    // the closing has to mark.
    const QByteArray before = r.read(0xC118, 16);
    QCOMPARE(wordAt(before, 12) & 0x8000, 0);
    QCOMPARE(r.send("AF 30 30 30 30 01"), hex("00 00 00"));
    QCOMPARE(r.send("raw:43 B1 FE"), hex("00 00 00 00 00"));
    // takeChanged() tells that the state has to be saved. Here it must already be true when the
    // command is answered, before any of the report is printed.
    QVERIFY(r.model.takeChanged());
    QVERIFY(r.printed.isEmpty()); // the closing report takes its time
    r.advanceSecs(30);
    QVERIFY(r.printed.contains(QStringLiteral("ЗАКРЫТИЕ АРХИВА ЭКЛЗ")));

    const QByteArray after = r.read(0xC118, 16);
    QVERIFY(crcValid(after));
    // Closing rewrites the record in place: bit 15 goes into the date word at byte 12 and the date
    // below it stays. The checksum behind it has to be computed anew, while the first twelve bytes
    // must not change.
    QCOMPARE(wordAt(after, 12), std::uint16_t(wordAt(before, 12) | 0x8000));
    QCOMPARE(after.left(12), before.left(12));
    // A closed archive cannot be closed again.
    QCOMPARE(r.send("AF 30 30 30 30 01"), hex("00 00 00"));
    QCOMPARE(r.send("raw:43 B1 FE"), hex("82 00 00 00 00"));
}

void TestEmulator::winterTimeOneHourRule_data()
{
    QTest::addColumn<int>("minutesSinceRecord");
    QTest::addColumn<QByteArray>("answer");
    // Winter time puts the clock back one hour, so the last record has to be at least an hour old
    // or the clock would stand before it. At 12:00 a record of 11:01 blocks the move and one of
    // 11:00 does not.
    QTest::newRow("59 minutes") << 59 << hex("88 26");
    QTest::newRow("60 minutes") << 60 << hex("00 00");
    QTest::newRow("a day") << 24 * 60 << hex("00 00");
}

void TestEmulator::winterTimeOneHourRule()
{
    QFETCH(int, minutesSinceRecord);
    QFETCH(QByteArray, answer);
    RegisterState s = demoState(Start);
    // The record's time is kept as wall-clock time, so it is derived from wallClock(Start) and not
    // from Start itself.
    s.lastRecordAt = wallClock(Start).addSecs(-60 * minutesSinceRecord);
    Register r(s);
    QCOMPARE(r.send("AF 30 30 30 30 01"), hex("00 00 00"));
    QCOMPARE(r.send("raw:77 66 FF"), answer);
    // Checks the effect as well as the answer: byte 4 of the clock answer is the hour, 11 after an
    // accepted change and still 12 after a refused one.
    const int hour = answer.at(0) == 0 ? 11 : 12;
    QCOMPARE(r.send("raw:64 AB BE").at(4), char(hour));
}

void TestEmulator::clockRunsAndMovesForwardOnly()
{
    Register r;
    QCOMPARE(r.send("79 14 06 19 08 1E"), hex("00 00 00")); // 20.06.25 08:30
    QVERIFY(r.model.takeChanged());
    // The clock set to 08:30 now stands at 08:31:30. Only six bytes are compared, down to the
    // minute 1F, and setting 08:30 again is now a step back.
    r.advanceSecs(90);
    QCOMPARE(r.send("raw:64 AB BE").left(6), hex("00 14 06 19 08 1F"));
    QCOMPARE(r.send("79 14 06 19 08 1E"), hex("88 25 00"));

    // A registration is a fiscal-memory record: winter time waits an hour after it.
    QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
    QCOMPARE(r.send(registration("123456789012", "771234567890", "12345")), hex("00 00 00"));
    // This also gives the registration's report time to finish, so that the next command is not
    // answered with busy. The record is now exactly 59 minutes old; the further minute below
    // completes the hour.
    r.advanceSecs(59 * 60);
    QCOMPARE(r.send("AF 30 30 30 30 01"), hex("00 00 00"));
    QCOMPARE(r.send("raw:77 66 FF"), hex("88 26"));
    r.advanceSecs(60);
    QCOMPARE(r.send("AF 30 30 30 30 01"), hex("00 00 00"));
    QCOMPARE(r.send("raw:77 66 FF"), hex("00 00"));
}

void TestEmulator::reportPrintsOverTimeAndStops()
{
    Register r;
    QCOMPARE(r.send("raw:52 A0 00 05 BD D0"), hex("00 00 00 00 00")); // control tape of shift 5
    QVERIFY(r.printed.isEmpty());
    // The first line comes after StartMs and each further one after another LineMs, so three line
    // times on top of the start make four lines.
    r.host = r.host.addMSecs(Printer::StartMs + 3 * Printer::LineMs);
    r.model.tick();
    QCOMPARE(r.printed.size(), 4);
    QCOMPARE(r.send("raw:64 AB BE"), hex("A3 00 00 00 00 00 00 00"));
    QCOMPARE(r.send("raw:1B 4B FF"), hex("00 00 00"));
    r.advanceSecs(60);
    // After a stop only one line still comes out, the notice that printing was stopped; the rest
    // of the report is dropped even though a minute has passed.
    QCOMPARE(r.printed.size(), 5);
    QCOMPARE(r.printed.last(), Printer::StoppedLine);
    QCOMPARE(r.send("raw:64 AB BE").at(0), '\0');

    // Left alone, the whole report comes out and the register is free again.
    r.printed.clear();
    QCOMPARE(r.send("raw:52 A0 00 05 BD D0"), hex("00 00 00 00 00"));
    r.advanceSecs(60);
    QVERIFY(r.printed.contains(QStringLiteral("КОНТРОЛЬНАЯ ЛЕНТА СМЕНЫ 0005")));
    // The number is fixed by the demo's history, but the sum is matched only by its form, digits
    // with two decimals, so the test does not depend on the demo's amounts.
    QVERIFY(r.printed.indexOf(QRegularExpression(QStringLiteral("^КПК 00000081 ЧЕК =\\d+\\.\\d\\d$"))) >= 0);
    QVERIFY(!r.model.printing());
}

void TestEmulator::faultSettings_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answers"); // to the request sent three times
    QTest::addColumn<int>("pauseUs");     // before the second part of the first answer
    // The setting counts down with each refused request, so the third request gets the true
    // answer.
    QTest::newRow("busy twice")
        << R"({"busyNext": 2})"
        << "raw:64 AB BE"
        << "A3 00 00 00 00 00 00 00 | A3 00 00 00 00 00 00 00 | 00 0F 06 19 0C 00 00 00" << 0;
    // Splitting at '|' gives three blank texts, which hex() turns into empty answers. A silent
    // command still yields an exchange, only with no bytes in it.
    QTest::newRow("silent") << R"({"silent": ["0x64"]})"
                            << "raw:64 AB BE"
                            << " | | " << 0;
    QTest::newRow("cut") << R"({"cut": {"0x97": 5}})"
                         << "raw:97 0C 00 BF E3 AD"
                         << "00 30 30 31 32 | 00 30 30 31 32 | 00 30 30 31 32" << 0;
    // The setting is in milliseconds and the exchange in microseconds, so 30 becomes 30000. The
    // answer's bytes are unchanged, only split after the first one.
    QTest::newRow("pause") << R"({"pause": {"0x61": {"afterBytes": 1, "ms": 30}}})"
                           << "61 38 31 35 33"
                           << "00 00 00 | 00 00 00 | 00 00 00" << 30000;
    // A refusal set this way is the code and one zero, two bytes, although the command's normal
    // answer has eight.
    QTest::newRow("refuse") << R"({"refuse": {"0x3D": "0x81"}})"
                            << "raw:3D 00 20 11"
                            << "81 00 | 81 00 | 81 00" << 0;
    QTest::newRow("garbage") << R"({"garbage": ["0x64"]})"
                             << "raw:64 AB BE"
                             << "noise | noise | noise" << 0;
}

void TestEmulator::faultSettings()
{
    QFETCH(QString, faults);
    QFETCH(QString, request);
    QFETCH(QString, answers);
    QFETCH(int, pauseUs);
    RegisterState s;
    QString error;
    const QJsonObject json{{"faults", QJsonDocument::fromJson(faults.toUtf8()).object()}};
    // Keys the JSON leaves out come from the demo state given as the base, so each row changes the
    // fault settings and nothing else.
    QVERIFY2(state_file::fromJson(json, demoState(Start), s, error), qPrintable(error));
    Register r(s);
    const QStringList expected = answers.split('|');
    for (int i = 0; i < 3; ++i) {
        // Feeds the handler directly instead of through send(), because the test looks at the
        // parts of the answer and their delays, which send() joins together.
        const std::vector<LineExchange> sent = r.handler.feed(frameOf(request));
        r.handler.gap();
        QCOMPARE(sent.size(), std::size_t(1));
        if (expected[i].trimmed() == QLatin1String("noise")) {
            // The length of the true answer, but not its bytes.
            QCOMPARE(sent[0].answerBytes().size(), 8);
            QVERIFY(!sent[0].answerBytes().startsWith(hex("00 0F 06 19 0C")));
            continue;
        }
        QCOMPARE(sent[0].answerBytes().toHex(' '), hex(expected[i].toLatin1().constData()).toHex(' '));
        if (i == 0 && pauseUs > 0) {
            QCOMPARE(sent[0].answer.size(), std::size_t(2));
            QCOMPARE(sent[0].answer[1].delayUs, qint64(pauseUs));
        }
    }
    // The busy count is kept in the state file as it goes down.
    QCOMPARE(r.model.state().faults.busyNext, 0);
}

void TestEmulator::stateFileKeepsFiscalizationWithoutClearPasswords()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    QByteArray image;
    {
        Register r(stateFor(NotFiscal));
        QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
        QCOMPARE(r.send(registration("123456789012", "771234567890", "97531")), hex("00 00 00"));
        r.advanceSecs(30);
        // The host stands at 15.06. 12:00:30, so setting 16.06. 09:00 gives an offset of 20 h 59
        // min 30 s, or 75570 seconds. It is this offset that has to survive the save.
        QCOMPARE(r.send("79 10 06 19 09 00"), hex("00 00 00"));
        QVERIFY(r.model.takeChanged());
        // Through the emulator's writer thread: the newest state is on the disk once it is gone,
        // an older version never goes over a newer one, and a folder it cannot write in is reported.
        QStringList errors;
        {
            StateStore store(path, [&](const QString &e) { errors << e; });
            RegisterState opened;
            QString error;
            // There is no file yet; open() creates it from the state given as the default.
            QVERIFY2(store.open(stateFor(NotFiscal), opened, error), qPrintable(error));
            StateWriter writer(store, [&](const QString &e) { errors << e; });
            // The older state is posted first and the registered one right after it. Whether or
            // not the first ever reaches the disk, the last one posted has to be what remains once
            // finish() returns.
            writer.post(stateFor(NotFiscal));
            writer.post(r.model.state());
            QVERIFY(writer.finish());
            // Version 1 is older than what the writer has already stored, so save() reports
            // success but leaves the file alone. Had it written, the comparison of the memory
            // images below would fail.
            QVERIFY(store.save(stateFor(NotFiscal), 1, error)); // a lazy write overtaken
            StateStore nowhere(dir.filePath("no-such-folder/state.json"), {});
            QVERIFY(!nowhere.open(stateFor(NotFiscal), opened, error));
            errors << error;
        }
        // The single entry is the one added by hand for the folder that does not exist, so neither
        // the store nor the writer has reported anything.
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.front().contains("no-such-folder"));
        image = r.model.fiscalMemory();
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Passwords are kept as salted hashes, never as their characters.
    const QJsonObject passwords = QJsonDocument::fromJson(text).object().value("passwords").toObject();
    QCOMPARE(passwords.size(), 3);
    // A SHA-256 hash is 32 bytes, so 64 hex digits.
    for (const QJsonValue &p : passwords)
        QCOMPARE(p.toObject().value("sha256").toString().size(), 64);
    // The quotes are part of the search, so that the same digits turning up by chance inside a
    // hash do not count as a find.
    QVERIFY(!text.contains("\"97531\""));
    QVERIFY(!text.contains("\"8153\""));

    RegisterState loaded;
    QString error;
    // The base is an empty state and not the demo, so everything checked below can come only from
    // the file.
    QVERIFY2(state_file::load(path, RegisterState{}, loaded, error), qPrintable(error));
    Register r(loaded);
    // The file holds the clock as an offset, so the host has to stand where it stood at the save.
    // From Start itself the register would read 08:59:30.
    r.host = Start.addSecs(30); // the host's time of the save
    QCOMPARE(r.model.fiscalMemory(), image);
    QCOMPARE(r.send("raw:64 AB BE").left(6), hex("00 10 06 19 09 00"));
    QCOMPARE(r.send("8F 39 37 35 33 31"), hex("00 00 00"));
    QCOMPARE(r.send("61 38 31 35 33"), hex("00 00 00"));
}

void TestEmulator::stateFileErrorsAndHandWrittenPasswords()
{
    RegisterState s;
    QString error;
    // A person may write a password as plain text; the AF request below shows it is accepted. Only
    // this one of the three is given, so the others stay those of the demo.
    const QJsonObject hand{{"passwords", QJsonObject{{"administrator", "4321"}}},
                           {"registrations", QJsonArray{}},
                           {"lockFlags", "0x1200"},
                           {"shiftOpen", true}};
    QVERIFY2(state_file::fromJson(hand, demoState(Start), s, error), qPrintable(error));
    // The activations are not in the JSON, yet with no registrations left there has to be exactly
    // one list, so the demo's lists cannot simply be carried over.
    QCOMPARE(s.activations.size(), std::size_t(1)); // one list before the first registration
    Register r(s);
    QCOMPARE(r.send("AF 34 33 32 31 01"), hex("00 00 00"));
    // The lock flags go out low byte first from byte 3, so 0x1200 appears as 00 12.
    QCOMPARE(r.send("raw:3F 50 FF"), hex("00 00 00 00 12 00 00"));
    QCOMPARE(r.send("raw:E7 02 30 10 9C 82"), hex("00 01 00"));

    // Each breaks one limit: too many registrations, two activation lists where no registrations
    // allow only one, a number above 16 bits, 13 characters for a 12-byte field, a day that does
    // not exist, and a command above one byte.
    const char *bad[] = {
        R"({"registrations": [{}, {}, {}, {}, {}, {}]})",
        R"({"registrations": [], "activations": [[], []]})",
        R"({"lockFlags": 70000})",
        R"({"factoryNumber": "0123456789012"})",
        R"({"dayTotals": [{"date": "2025-02-30", "sum": 1}]})",
        R"({"faults": {"silent": ["0x164"]}})",
    };
    for (const char *json : bad) {
        QVERIFY2(!state_file::fromJson(QJsonDocument::fromJson(json).object(), demoState(Start), s, error),
                 json);
        QVERIFY(!error.isEmpty());
    }
}

// A hand-written file that says something else than it means is refused, naming the key, never
// taken as an empty register (which would then be written over the history).
void TestEmulator::stateFileRefusesWhatItDoesNotKnow_data()
{
    QTest::addColumn<QString>("json");
    // The start of the expected error. The key comes first in the message, so a row can ask for
    // the full wording or for the key alone.
    QTest::addColumn<QString>("named");
    QTest::newRow("registrations not a list") << R"({"registrations": {}})"
                                              << "registrations:";
    QTest::newRow("faults not an object") << R"({"faults": []})"
                                          << "faults:";
    QTest::newRow("silent not a list") << R"({"faults": {"silent": "0x64"}})"
                                       << "faults.silent:";
    QTest::newRow("misspelt busyNext") << R"({"faults": {"busynext": 3}})"
                                       << "faults.busynext: unknown key";
    QTest::newRow("misspelt lockFlags") << R"({"lockflags": "0x0008"})"
                                        << "lockflags: unknown key";
    QTest::newRow("another program's file") << R"({"age": 30, "name": "x"})"
                                            << "age: unknown key";
    QTest::newRow("passwords not an object") << R"({"passwords": "1234"})"
                                             << "passwords:";
    QTest::newRow("a pause's unknown key") << R"({"faults": {"pause": {"0x97": {"after": 3, "ms": 30}}}})"
                                           << "faults.pause.0x97.after";
    QTest::newRow("an activation list not a list") << R"({"activations": [{}]})"
                                                   << "activations[0]:";
    QTest::newRow("a day total's unknown key")
        << R"({"dayTotals": [{"date": "2025-01-01", "sum": 1, "x": 2}]})"
        << "dayTotals[0].x";
    QTest::newRow("a number with a sign") << R"({"statusByte2": "-1"})"
                                          << "statusByte2:";
    QTest::newRow("EKLZ number of 11 digits") << R"({"nextEklzNumber": 10000000001})"
                                              << "nextEklzNumber:";
    QTest::newRow("record time after 2063") << R"({"lastRecordAt": "2064-01-01T00:00:00"})"
                                            << "lastRecordAt:";
    QTest::newRow("a time with a zone") << R"({"lastRecordAt": "2025-01-01T00:00:00+03:00"})"
                                        << "lastRecordAt:";
}

void TestEmulator::stateFileRefusesWhatItDoesNotKnow()
{
    QFETCH(QString, json);
    QFETCH(QString, named);
    RegisterState s;
    QString error;
    QJsonParseError parse{};
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8(), &parse).object();
    // A typing slip in a row's JSON would parse to an empty object, and that loads as the plain
    // demo. This check tells such a slip apart from a fault in the loader.
    QCOMPARE(parse.error, QJsonParseError::NoError);
    QVERIFY(!state_file::fromJson(o, demoState(Start), s, error));
    QVERIFY2(error.startsWith(named), qPrintable(error));

    // A text number is decimal or "0x" hex, never octal.
    QVERIFY(state_file::fromJson(QJsonObject{{"statusByte2", "010"}, {"lockFlags", "0x0A"}}, demoState(Start),
                                 s, error));
    // Read as octal, "010" would be 8. Here both spellings mean ten.
    QCOMPARE(s.statusByte2, std::uint8_t(10));
    QCOMPARE(s.lockFlags, std::uint16_t(10));
}

// What the emulator writes it must be able to load: a record is refused rather than dated where
// the fiscal memory cannot date it (the clock may run past 2063, or be set back to 1999 by a
// trainer's offset), or numbered with an EKLZ number of eleven digits.
void TestEmulator::recordsStayWhereTheFileCanHoldThem_data()
{
    QTest::addColumn<QDateTime>("clock");
    QTest::addColumn<qint64>("nextEklzNumber");
    QTest::addColumn<QByteArray>("firstAnswer");
    QTest::addColumn<QByteArray>("secondAnswer");
    const QDateTime lastMinute(QDate(2063, 12, 31), QTime(23, 59));
    // Two minutes on, the clock reads 2064.
    QTest::newRow("last minute of 2063") << lastMinute << qint64(5) << hex("00 00 00") << hex("8E 00 00");
    QTest::newRow("first minute of 2064")
        << lastMinute.addSecs(60) << qint64(5) << hex("8E 00 00") << hex("8E 00 00");
    QTest::newRow("in 1999") << QDateTime(QDate(1999, 12, 31), QTime(23, 0)) << qint64(5) << hex("8E 00 00")
                             << hex("8E 00 00");
    // The registration activates an EKLZ too and takes this last ten-digit number. The activation
    // after it would need 10000000000, which has eleven digits, and gets 82.
    QTest::newRow("the last EKLZ number")
        << Start << qint64(9'999'999'999) << hex("00 00 00") << hex("82 00 00");
}

void TestEmulator::recordsStayWhereTheFileCanHoldThem()
{
    QFETCH(QDateTime, clock);
    QFETCH(qint64, nextEklzNumber);
    QFETCH(QByteArray, firstAnswer);
    QFETCH(QByteArray, secondAnswer);
    RegisterState s = stateFor(NotFiscal);
    // The host's clock stays at Start and only the offset moves the register's clock to the row's
    // time, as a trainer would do it in the file.
    s.clockOffsetSeconds = wallClock(Start).secsTo(wallClock(clock));
    // The demo's last record would lie after a clock that stands in 1999, so it is cleared along
    // with the day totals.
    s.lastRecordAt = {};
    s.dayTotals.clear(); // none dated after a clock set back
    s.nextEklzNumber = nextEklzNumber;
    Register r(s);
    QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
    QCOMPARE(r.send(registration("123456789012", "771234567890", "12345")), firstAnswer);
    r.advanceSecs(120);
    QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
    // The INN starts with a zero byte, which makes this an activation, and the empty password
    // leaves the inspector password as it was.
    QCOMPARE(r.send(registration("000000000000", QByteArray(12, '\0'), "")), secondAnswer); // an activation

    RegisterState loaded;
    QString error;
    QVERIFY2(state_file::fromJson(state_file::toJson(r.model.state()), RegisterState{}, loaded, error),
             qPrintable(error));
    // Compares the states through their JSON, which covers whatever is saved without listing the
    // fields here.
    QCOMPARE(state_file::toJson(loaded), state_file::toJson(r.model.state()));
}

// A history no register's memory could hold is refused, naming the record; the demo register
// loads, and so does one whose records are all on one day.
void TestEmulator::impossibleHistoryIsRefused_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("named"); // the error starts so; empty: it loads
    // The count is put in without quotes, as it has to be a JSON number, while the date goes in as
    // text.
    const QString reg = R"({"number": "1", "inn": "1", "date": "%1", "lastClosing": %2})";
    const QString act = R"({"eklzNumber": "%1", "date": "%2", "archiveClosed": false, "lastClosing": 0})";
    // `acts` must hold one list more than `regs` has entries, or the row would be refused for that
    // and not for what it names. Entry n of `acts` is the whole list that follows registration n.
    auto history = [&](const QStringList &regs, const QStringList &acts, const QString &totals = "[]") {
        return QStringLiteral(R"({"registrations": [%1], "activations": [%2], "dayTotals": %3})")
            .arg(regs.join(','), acts.join(','), totals);
    };
    QTest::newRow("the demo register") << "{}"
                                       << "";
    // Records are kept by day only, so the order check has to accept equal dates.
    QTest::newRow("all on one day") << history({reg.arg("2025-01-10", "0"), reg.arg("2025-01-10", "0")},
                                               {"[]", "[" + act.arg("0000000001", "2025-01-10") + "]", "[]"})
                                    << "";
    QTest::newRow("a registration after the clock") << history({reg.arg("2063-01-01", "0")}, {"[]", "[]"})
                                                    << "registrations[0].date: 2063-01-01 is after";
    QTest::newRow("registrations out of order")
        << history({reg.arg("2025-03-01", "0"), reg.arg("2025-02-01", "0")}, {"[]", "[]", "[]"})
        << "registrations[1].date: 2025-02-01 is before registrations[0]";
    QTest::newRow("an activation before its registration")
        << history({reg.arg("2025-03-01", "0")}, {"[]", "[" + act.arg("0000000001", "2025-02-01") + "]"})
        << "activations[1][0].date: 2025-02-01 is before registrations[0]";
    // The records form one chain: registration 0, the activations of list 1, registration 1, the
    // activations of list 2. The fault is reported at the later link, so it is the second
    // registration that gets named.
    QTest::newRow("an activation after the next registration")
        << history({reg.arg("2025-03-01", "0"), reg.arg("2025-04-01", "0")},
                   {"[]", "[" + act.arg("0000000001", "2025-05-01") + "]", "[]"})
        << "registrations[1].date: 2025-04-01 is before activations[1][0]";
    QTest::newRow("an activation after the clock")
        << history({}, {"[" + act.arg("0000000001", "2063-05-01") + "]"}) << "activations[0][0].date";
    // Ten escaped zero characters have the right length, so a check of the length alone would let
    // them through.
    QTest::newRow("an EKLZ number of NUL bytes")
        << history({}, {"[" + act.arg(QString("\\u0000").repeated(10), "2025-05-01") + "]"})
        << "activations[0][0].eklzNumber: expected ten digits";
    QTest::newRow("an EKLZ number of nine digits")
        << history({}, {"[" + act.arg("123456789", "2025-05-01") + "]"}) << "activations[0][0].eklzNumber";
    QTest::newRow("an EKLZ number with letters")
        << history({}, {"[" + act.arg("01234567AB", "2025-05-01") + "]"}) << "activations[0][0].eklzNumber";
    QTest::newRow("day totals out of order")
        << history({}, {"[]"}, R"([{"date": "2025-02-02", "sum": 1}, {"date": "2025-02-01", "sum": 1}])")
        << "dayTotals[1].date: 2025-02-01 is before dayTotals[0]";
    // A register whose clock was moved back holds them so: said in the file, it loads.
    QTest::newRow("day totals out of order, the clock moved back")
        << QString(
               history({}, {"[]"}, R"([{"date": "2025-02-02", "sum": 1}, {"date": "2025-02-01", "sum": 1}])"))
               .replace(R"({"registrations")", R"({"clockMovedBack": true, "registrations")")
        << "";
    QTest::newRow("a day total after the clock")
        << history({}, {"[]"}, R"([{"date": "2063-02-02", "sum": 1}])") << "dayTotals[0].date";
    // Two thousand million seconds is about 63 years, which puts the clock before every record of
    // the demo.
    QTest::newRow("the clock set behind the records") << R"({"clockOffsetSeconds": -2000000000})"
                                                      << "registrations[0].date";
    // lastClosing counts the day totals that existed when the record was made, so it cannot exceed
    // their number, and, as the last row shows, it cannot fall from one record to the next.
    QTest::newRow("a registration counting closings there are not")
        << history({reg.arg("2025-03-01", "3")}, {"[]", "[]"}, R"([{"date": "2025-02-01", "sum": 1}])")
        << "registrations[0].lastClosing: 3, but there are 1 day totals";
    // The demo's last activation is dated 06.05.2025, so a last record in January contradicts it.
    QTest::newRow("the last record's time before a record")
        << R"({"lastRecordAt": "2025-01-01T00:00:00"})"
        << "lastRecordAt: 2025-01-01 is before the last record";
    QTest::newRow("closings counted backwards")
        << history({reg.arg("2025-03-01", "1"), reg.arg("2025-04-01", "0")}, {"[]", "[]", "[]"},
                   R"([{"date": "2025-02-01", "sum": 1}])")
        << "registrations[1].lastClosing: 0 is less than that of registrations[0]";
}

void TestEmulator::impossibleHistoryIsRefused()
{
    QFETCH(QString, json);
    QFETCH(QString, named);
    RegisterState s;
    QString error;
    QJsonParseError parse{};
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8(), &parse).object();
    // Matters most for the rows that expect a load: broken JSON would become an empty object, load
    // as the demo and pass.
    QCOMPARE(parse.error, QJsonParseError::NoError);
    const bool loaded = state_file::fromJson(o, demoState(Start), s, error);
    if (named.isEmpty())
        QVERIFY2(loaded, qPrintable(error));
    else
        QVERIFY2(!loaded && error.startsWith(named), qPrintable(error));
}

// Should the host's clock go back behind the last registration or activation, the register
// refuses the next one (a clock fault) rather than write its history out of order.
void TestEmulator::recordBehindTheLastIsRefused()
{
    Register r(demoState(Start)); // the last activation 40 days ago
    // One day before the last activation the registration is refused. On the day of the activation
    // itself it is accepted, as equal dates are in order.
    r.host = Start.addDays(-41);
    QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
    QCOMPARE(r.send(registration("123456789012", "771234567890", "12345")), hex("8E 00 00"));
    r.host = Start.addDays(-40);
    QCOMPARE(r.send("8F 31 32 33 34 35"), hex("00 00 00"));
    QCOMPARE(r.send(registration("123456789012", "771234567890", "12345")), hex("00 00 00"));
}

// A trainer's file is the whole truth of the fault settings when it is taken in (SIGUSR1), and
// while it waits for the signal: a fault it leaves out is gone, not kept from before.
void TestEmulator::reloadTakesTheFileFaultsAsTheWholeTruth_data()
{
    QTest::addColumn<QString>("file");   // the trainer's file (its history is the register's)
    QTest::addColumn<QString>("faults"); // the faults taken in
    QTest::addColumn<int>("statusByte2");
    QTest::newRow("one fault left out") << R"({"faults": {"silent": ["0x64"]}})"
                                        << R"({"silent": ["0x64"]})" << 0;
    QTest::newRow("empty faults") << R"({"faults": {}})"
                                  << "{}" << 0;
    QTest::newRow("no faults key") << R"({"statusByte2": 10})"
                                   << "{}" << 10;
}

void TestEmulator::reloadTakesTheFileFaultsAsTheWholeTruth()
{
    QFETCH(QString, file);
    QFETCH(QString, faults);
    QFETCH(int, statusByte2);
    RegisterState expected;
    QString error;
    // The expected faults go through the same parser, so the comparison is between parsed settings
    // and does not depend on how the JSON is written.
    QVERIFY(state_file::fromJson(QJsonObject{{"faults", QJsonDocument::fromJson(faults.toUtf8()).object()}},
                                 RegisterState{}, expected, error));
    // The lock flags and the shift are compared with their defaults, since no row mentions them:
    // whatever the file leaves out has to go back to zero or closed.
    auto taken = [&](const FaultSettings &f) {
        return f.faults == expected.faults && f.statusByte2 == statusByte2 && f.lockFlags == 0 &&
               !f.shiftOpen;
    };

    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    RegisterState before = demoState(Start);
    // These settings are ones that the rows leave out in part or altogether, so anything carried
    // over from memory would show in taken().
    before.faults.silent = {0x64};
    before.faults.refuse = {{0x3D, 0x81}};
    before.faults.busyNext = 3;
    before.lockFlags = 0x1000;
    StateStore store(path, {});
    RegisterState opened;
    QVERIFY2(store.open(before, opened, error), qPrintable(error));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file.toUtf8());
    }
    // Before the signal the emulator's own writes keep what the trainer wrote, and no more.
    QVERIFY2(store.save(before, 0, error), qPrintable(error));
    RegisterState written;
    QVERIFY2(state_file::load(path, RegisterState{}, written, error), qPrintable(error));
    QVERIFY(taken(FaultSettings::of(written)));

    FaultSettings reloaded;
    // The old state is passed in again, and still nothing of its faults may come back.
    QVERIFY2(store.reloadFaultSettings(before, reloaded, error), qPrintable(error));
    QVERIFY(taken(reloaded));
}

// Temporaries that an emulator killed while writing left beside its file go when the next one
// takes the file; nothing else goes, whatever its name.
void TestEmulator::temporariesOfTheStateFileAreRemovedAtStart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("state.json");
    // Each file gets two bytes, which lets the end of the test see whether the link's target was
    // touched.
    auto make = [&](const QString &name) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{}");
    };
    make("state.json.Ab3xZ9.tmp"); // left by a killed emulator
    make("state.json.000000.tmp");
    make("state.json.backup");     // the trainer's own
    make("state.json.Ab3xZ.tmp");  // not the pattern
    make("other.json.Ab3xZ9.tmp"); // another file's
    make("someone.tmp");
    make("state.json.Xy12Zz.tmp.keep");
    make("state.json.Cd4yW0.tmp");
    // Another user's (only root can give it away; otherwise it is ours, and goes).
    const bool foreign = ::chown(QFile::encodeName(dir.filePath("state.json.Cd4yW0.tmp")).constData(),
                                 ::geteuid() + 1, ::getegid()) == 0;
    // The name fits the pattern, but only regular files may be removed. Opening a fifo can also
    // block until the other end is opened, so a cleanup that opened it to look inside could hang
    // here.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("state.json.Ef5zV1.tmp")).constData(), 0600) == 0);
    // Both the link and the directory below have matching names and have to stay; the link also
    // leads to a file that must not be emptied or removed through it.
    QVERIFY(QFile::link(dir.filePath("someone.tmp"), dir.filePath("state.json.Gh6aU2.tmp")));
    QVERIFY(QDir(dir.path()).mkdir("state.json.Ij7bT3.tmp"));

    StateStore store(path, {});
    RegisterState opened;
    QString error;
    QVERIFY2(store.open(demoState(Start), opened, error), qPrintable(error));
    // state.json is in the list although make() never wrote it: open() creates it.
    QStringList expected{"other.json.Ab3xZ9.tmp", "someone.tmp",           "state.json",
                         "state.json.Ab3xZ.tmp",  "state.json.backup",     "state.json.Ef5zV1.tmp",
                         "state.json.Gh6aU2.tmp", "state.json.Ij7bT3.tmp", "state.json.Xy12Zz.tmp.keep"};
    if (foreign)
        expected << "state.json.Cd4yW0.tmp";
    expected.sort();
    // QDir leaves out fifos and other special files unless System is asked for, and the test would
    // then miss them in the listing.
    QStringList left =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, expected);
    QCOMPARE(QFileInfo(dir.filePath("someone.tmp")).size(), 2); // what the link leads to is whole
}

// The clock keeps whole seconds as an offset to the host's clock, whose milliseconds must not
// make it read a second short of the time set.
void TestEmulator::clockReadsBackTheTimeSet()
{
    // From 12:00:00.999 to 08:30 on the 20th it is 419399.001 seconds. Cut down to 419399, the
    // offset would make the clock read 08:29:59, so the milliseconds of the host have to be left
    // out before subtracting.
    for (int ms : {0, 1, 500, 999}) {
        Register r;
        r.host = Start.addMSecs(ms);
        QCOMPARE(r.send("79 14 06 19 08 1E"), hex("00 00 00")); // 20.06.25 08:30
        // Seven bytes are compared so that the seconds are included; down to the minute alone, a
        // clock that runs ahead within 08:30 would go unseen.
        QCOMPARE(r.send("raw:64 AB BE").left(7), hex("00 14 06 19 08 1E 00"));
    }
}

void TestEmulator::traceMasksPasswords()
{
    // The two checksum bytes are hidden as well, because they are computed over the password and
    // would give something away about it.
    QCOMPARE(maskedHex(frameOf("61 38 31 35 33")), QStringLiteral("61 ** ** ** ** ** **"));
    QCOMPARE(maskedHex(frameOf("AF 30 30 30 30 01")), QStringLiteral("AF ** ** ** ** 01 ** **"));
    QCOMPARE(maskedHex(frameOf("8F 31 32 33 34 35")), QStringLiteral("8F ** ** ** ** ** ** **"));
    const QString registrationTrace = maskedHex(registration("123456789012", "771234567890", "54321"));
    QVERIFY(registrationTrace.startsWith(QStringLiteral("90 31 32 33")));
    // Five password bytes and two of the checksum make the seven masked ones; the number and the
    // INN before them stay readable.
    QVERIFY(registrationTrace.endsWith(QStringLiteral("** ** ** ** ** ** **")));
    QVERIFY(!registrationTrace.contains(QStringLiteral("35 34 33 32 31")));
    QCOMPARE(maskedHex(hex("61 38 31")), QStringLiteral("61 ** **")); // cut off by a gap
    QCOMPARE(maskedHex(hex("97 0C 00 BF E3 AD")), QStringLiteral("97 0C 00 BF E3 AD"));
}

void TestEmulator::resyncOnTheGap()
{
    Register r;
    // A frame cut short: nothing is answered, and after the gap the next frame stands on its own.
    QVERIFY(r.handler.feed(hex("97 0C 00")).empty());
    QCOMPARE(r.handler.gap(), hex("97 0C 00"));
    QCOMPARE(r.send("raw:3F 50 FF"), hex("00 00 00 00 00 00 00"));
    // After a bad checksum the rest of the burst is dropped, even a good frame in it.
    std::vector<LineExchange> e = r.handler.feed(hex("64 AB BF 3F 50 FF"));
    QCOMPARE(e.size(), std::size_t(1));
    QVERIFY(e[0].kind == LineExchange::BadChecksum);
    // The command byte was read, so the 83 is filled up to the eight bytes of a normal clock
    // answer.
    QCOMPARE(e[0].answerBytes(), hex("83 00 00 00 00 00 00 00"));
    // Sent before the gap, so it still belongs to the spoilt burst and gets no answer, though the
    // frame is good.
    QVERIFY(r.handler.feed(hex("3F 50 FF")).empty());
    r.handler.gap();
    // Two good frames in one burst are both answered, in order.
    e = r.handler.feed(hex("3F 50 FF 64 AB BE"));
    QCOMPARE(e.size(), std::size_t(2));
    QCOMPARE(e[1].answerBytes().left(2), hex("00 0F"));
}

void TestEmulator::randomBytesNeverWedgeIt()
{
    Register r;
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(20250615);
    for (int burst = 0; burst < 3000; ++burst) {
        QByteArray noise(random.bounded(1, 48), '\0');
        for (char &b : noise)
            b = char(random.bounded(256));
        // Pure noise seldom starts with a known command. The list holds 16 bytes and bounded(16)
        // gives 0 to 15, so the literal's closing zero is not picked.
        if (random.bounded(4) == 0) // now and then a command byte first, so frames get far
            noise[0] = "\x1B\x3D\x3F\x43\x52\x61\x64\x77\x79\x8F\x90\x94\xE4\x97\xAF\xE7"[random.bounded(16)];
        for (const LineExchange &e : r.handler.feed(noise))
            QVERIFY(!e.answer.empty());
        if (random.bounded(3) != 0)
            continue; // bursts run into each other without a gap
        r.handler.gap();
        // Stop printing is the probe because it is answered the same whether or not the noise has
        // started a report, so being busy cannot be mistaken for being stuck.
        const std::vector<LineExchange> probe = r.handler.feed(hex("1B 4B FF"));
        QCOMPARE(probe.size(), std::size_t(1));
        QCOMPARE(probe[0].answerBytes(), hex("00 00 00"));
        r.handler.gap();
        r.advanceSecs(1);
    }
}

void TestEmulator::demoRegisterOnTheDeviceStatePage()
{
    ConsoleFixture f;
    // Declared after the fixture, so it is destroyed before the port it answers on.
    DemoRegisterOnLine demo(*f.port, Start);
    f.form2->ReadDeviceState();
    f.form2->statePage.onReadDayTotals();

    // Compared first and as texts, so that if a read failed, the message shown to the user appears
    // in the test output.
    QCOMPARE(f.dialogs.texts(), QStringList());
    const MainWindow &s = *f.form2;
    // The same ten characters as in the table's factory number row, without the two zero bytes
    // that fill the field.
    QCOMPARE(s.control<QLineEdit>("Edit27")->text(), QStringLiteral("0012004567"));
    QCOMPARE(s.control<QLabel>("Label35")->text(), QStringLiteral("ЗАКРЫТА"));
    QCOMPARE(s.control<QLabel>("Label36")->text(), QStringLiteral("ФИСКАЛЬНЫЙ"));
    QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QStringLiteral("2"));
    QCOMPARE(s.control<QLineEdit>("Edit40")->text(), QStringLiteral("000000054321"));
    QCOMPARE(s.control<QLineEdit>("Edit38")->text(), QStringLiteral("500100732259"));
    QCOMPARE(s.control<QLabel>("Label8")->text(), QStringLiteral("06 05 2025")); // 40 days before 15.06.2025
    QCOMPARE(s.control<QLineEdit>("Edit29")->text(), QStringLiteral("1"));
    QCOMPARE(s.control<QLineEdit>("Edit32")->text(), QStringLiteral("0123456789"));
    QCOMPARE(s.control<QLabel>("Label11")->text(), QStringLiteral("ОТКРЫТ"));
    QCOMPARE(s.control<QLineEdit>("Edit39")->text(), QStringLiteral("36"));
    // The date of the last closing is spread over three fields without leading zeros, here the day
    // before Start.
    QCOMPARE(s.control<QLineEdit>("Edit41")->text() + '.' + s.control<QLineEdit>("Edit42")->text() + '.' +
                 s.control<QLineEdit>("Edit43")->text(),
             QStringLiteral("14.6.25"));
    // Reading the state and the day totals must not make the register print.
    QVERIFY(demo.peer.printed().isEmpty());
}

// The page test needs widgets, so this has to be the variant that creates an application object.
// The moc output is included below it because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(TestEmulator)
#include "test_emulator.moc"
