// Every operation of the console against a register, line or port that misbehaves, on the
// simulated port with the in-process register behind a fault: nothing crashes or hangs beyond
// the operation's time-outs, the port ends closed, the inspector is told once and clearly, and
// never of a success that did not happen.
#include "emulator/register_model.h"
#include "login/login_checks.h"
#include "login/short_status.h"
#include "support/emulator_peer.h"
#include "support/fault_peer.h"
#include "support/login_fixture.h"
#include "support/show_watch.h"
#include "toolkit/app_context.h"
#include "toolkit/handlers.h"

#include <QRegularExpression>
#include <QtTest>
#include <map>

Q_DECLARE_METATYPE(Fault)

namespace
{
// Every run of the in-process register starts from the same moment.
const QDateTime HostStart(QDate(2024, 6, 15), QTime(12, 0));
const QString InspectorPassword = QString::fromLatin1(defaults::InspectorPassword);
const QString AdminPassword = QString::fromLatin1(defaults::AdministratorPassword);
const QString ShiftOpen = QStringLiteral("Для работы с программой фининспектора необходимо закрыть смену!");
const QString Waiting = QStringLiteral("Идет диагностика ФР! Подождите...");
const QString DiagnosticsError = QStringLiteral("Ошибка диагностики! Код: ");
constexpr qint64 ReadTimeoutMs = 7000;

// A message the inspector may see. Its code (the first (\d+) of the pattern, or `code` for a
// text without one) and detail (the second) must be bytes 0 and 1 of an answer that arrived.
struct Says {
    QString pattern;
    int code = -1;
    int detail = -1;
};
Says text(const QString &t, int code = -1, int detail = -1)
{
    return {QRegularExpression::escape(t), code, detail};
}
Says coded(const QString &prefix)
{
    return {QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)")};
}
Says codedWithDetail(const QString &prefix)
{
    return {QRegularExpression::escape(prefix) + QStringLiteral("(\\d+)(?: \\((\\d+)\\))?")};
}

// Shows the main window's reads the port as missing, so a login row measures the login alone.
using ShowTrap = ShowWatch;

// One row's world: the console on a simulated port, the in-process register behind it, and
// the fault between them once the operation's inputs are in.
struct Bench {
    // Only the login rows build the login window: it lists the system's ports, which is slow.
    explicit Bench(bool withLoginWindow)
        : loginFixture(withLoginWindow ? std::make_unique<LoginFixture>() : nullptr),
          consoleFixture(withLoginWindow ? nullptr : std::make_unique<ConsoleFixture>()),
          f(withLoginWindow ? *loginFixture : *consoleFixture),
          loginWindow(withLoginWindow ? static_cast<QWidget &>(loginFixture->form1) : loginStandIn)
    {
        f.port->setByteTimeUs(SimulatedPort::WireByteUs);
        if (!withLoginWindow)
            f.form2->setLoginWindow(&loginStandIn);
    }

    // The inspector is signed in: the main window is up on the device state page (its reads at
    // show found no port and sent nothing), the login window hidden, the password typed.
    void signIn()
    {
        loginWindow.hide();
        f.showWithoutReads();
        f.form2->SelectPageFromProgram(f.form2->control<QWidget>("TabSheet9"));
        f.form2->control<QLineEdit>("Edit12")->setText(InspectorPassword);
    }
    void handler(const std::function<void()> &fn) { RunHandler(f.dialogs, fn); }

    // Each request the console wrote, with what its read returned.
    struct Step {
        QByteArray request;
        QByteArray answer;
        qint64 readUs;
    };
    QList<Step> steps() const
    {
        QList<Step> out;
        qint64 writtenAt = 0;
        bool read = false; // the write's own read came; later reads drain an unsure line
        for (const SimulatedPort::Event &e : f.port->events()) {
            if (e.kind == SimulatedPort::Event::Write) {
                out.append({e.bytes, {}, 0});
                writtenAt = e.atUs;
                read = false;
            } else if (e.kind == SimulatedPort::Event::Read && !out.isEmpty() && !read) {
                out.last().answer = e.bytes;
                out.last().readUs = e.atUs - writtenAt;
                read = true;
            }
        }
        return out;
    }
    QList<Step> stepsOf(std::uint8_t command) const
    {
        QList<Step> out;
        for (const Step &s : steps())
            if (!s.request.isEmpty() && std::uint8_t(s.request.at(0)) == command)
                out.append(s);
        return out;
    }
    int count(SimulatedPort::Event::Kind kind) const
    {
        return int(std::count_if(f.port->events().begin(), f.port->events().end(),
                                 [kind](const SimulatedPort::Event &e) { return e.kind == kind; }));
    }
    int sleptMs() const
    {
        int ms = 0;
        for (int s : f.port->sleeps())
            ms += s;
        return ms;
    }
    qint64 wireUs() const
    {
        qint64 bytes = 0;
        for (const QByteArray &w : f.port->writes())
            bytes += w.size();
        return bytes * SimulatedPort::WireByteUs;
    }

    std::unique_ptr<LoginFixture> loginFixture;
    std::unique_ptr<ConsoleFixture> consoleFixture;
    ConsoleFixture &f;
    QWidget loginStandIn; // the window a registration returns to, where there is no login window
    QWidget &loginWindow;
    RegisterModel model{demoState(HostStart)};
    EmulatorPeer peer{*f.port, model, HostStart};
    std::unique_ptr<FaultPeer> fault;
    std::unique_ptr<ShowTrap> showTrap;
    bool mainWindowShown = false;
    qsizetype messagesAtShow = 0;
    std::optional<RegisterResult<StatusBytes>> shortStatus;
    QStringList factsBefore;
};

void SilenceMeansSuccess(Bench &b, const QStringList &shown, bool allowBlocked);

// A row's operation. The defaults are what most operations share: signed in first, the
// no-answer message for a silent register, the port's failure said when it will not open, no
// facts of their own on the window, and silence only after a real success.
struct Operation {
    QString name;
    bool needsLoginWindow = false;
    // The bound of one run: at most this many reads of up to 7 s each, and these pauses.
    int maxReads;
    int pausesMs;
    std::function<void(Bench &)> prepare = [](Bench &b) { b.signIn(); };
    std::function<void(Bench &)> run;
    // Every message it may show; the diagnostics speak through Panel5 instead.
    QList<Says> says;
    bool speaksOnPanel5 = false;
    // What it shows when its n-th request gets no answer, when the register is busy for ever,
    // and when its n-th connection cannot open the port.
    std::function<QStringList(int)> noAnswer = [](int) { return QStringList{texts::NoAnswer}; };
    QStringList busy;
    std::function<QStringList(int)> openFailure = [](int) { return QStringList{texts::PortNotOpened}; };
    // It judges byte 0 of every answer and nothing after it that it needs: an answer cut after
    // byte 0 must end as the whole answer does.
    bool judgesCodeOnly = true;
    // What a run leaves on the window, compared with the healthy run and the state before.
    std::function<QStringList(Bench &)> facts = [](Bench &) { return QStringList{}; };
    // The healthy run did what the operation is for.
    std::function<void(Bench &)> succeeded;
    // Whatever the fault: what the window claims must be what the register said.
    std::function<void(Bench &, const QStringList &shown, const Fault &)> truth =
        [](Bench &b, const QStringList &shown, const Fault &) { SilenceMeansSuccess(b, shown, false); };
};

QStringList Messages(const Bench &b, const Operation &op)
{
    QStringList shown = b.f.dialogs.texts();
    if (op.speaksOnPanel5 && !b.f.form2->control<QLabel>("Panel5")->isHidden())
        shown << b.f.form2->control<QLabel>("Panel5")->text();
    return shown;
}

// A success is told by silence: silence is allowed only when every answer came with code 0
// (or, where `allowBlocked`, the inspector password was refused with 0x91 and the operations
// were blocked, which the window shows).
void SilenceMeansSuccess(Bench &b, const QStringList &shown, bool allowBlocked)
{
    if (!shown.isEmpty())
        return;
    const QList<Bench::Step> steps = b.steps();
    if (steps.isEmpty())
        return; // the port did not open: nothing was asked, nothing is claimed
    bool allOk = true;
    for (const Bench::Step &s : steps)
        allOk = allOk && !s.answer.isEmpty() && s.answer.at(0) == 0;
    if (allOk)
        return;
    const bool blocked = allowBlocked && !steps.first().answer.isEmpty() &&
                         std::uint8_t(steps.first().answer.at(0)) == rc::WrongInspectorPassword &&
                         !b.f.form2->control<QPushButton>("BitBtn12")->isHidden() && steps.size() == 1;
    QVERIFY2(blocked, "silence after an answer that was not a success");
}

QStringList LineEdits(std::initializer_list<const QLineEdit *> edits)
{
    QStringList out;
    for (const QLineEdit *e : edits)
        out << e->text();
    return out;
}

QList<Operation> BuildOperations()
{
    const Says noAnswerSaid = text(texts::NoAnswer);
    const Says passwordRefused = coded(texts::InspectorPasswordError);
    QList<Operation> ops;

    // ---- The login, up to the main window.
    {
        Operation op;
        op.name = "login";
        op.needsLoginWindow = true;
        // A state check cut short leaves the line unsure: the status first waits for it to be quiet.
        op.maxReads = 3 + 1;
        op.pausesMs = 3 * 200;
        op.prepare = [](Bench &b) {
            b.showTrap = std::make_unique<ShowTrap>([&b] {
                b.mainWindowShown = true;
                b.messagesAtShow = b.f.dialogs.shown.size();
                b.f.port->setOpenFailure(OpenFailure::NotFound);
            });
            b.f.form2->installEventFilter(b.showTrap.get());
        };
        op.run = [](Bench &b) {
            b.loginFixture->login(QString::fromLatin1(defaults::AuthorizationPassword));
            // The main window's reads found the port closed by the trap and said so: not the login's.
            if (b.mainWindowShown)
                b.f.dialogs.shown.resize(b.messagesAtShow);
        };
        op.says = {text(logintexts::NotConnected),
                   text(logintexts::WrongPassword, rc::WrongPassword),
                   text(QStringLiteral("Необходимо провести гашение ККМ!"), rc::DayClosingNeeded),
                   text(QStringLiteral("Ошибка принтера! Возможно открыта крышка или отсутствует бумага.")),
                   text(QStringLiteral("Неисправен основной накопитель!")),
                   text(QStringLiteral("Ошибка таймера!")),
                   text(QStringLiteral("Принтер занят! Подождите!")),
                   text(QStringLiteral("Нет бумаги!")),
                   text(texts::Busy, rc::Busy),
                   {QStringLiteral("ФР заблокирован! .+")}};
        op.noAnswer = [](int n) { return n <= 2 ? QStringList{logintexts::NotConnected} : QStringList{}; };
        op.busy = {texts::Busy};
        // The authorization's and the state check's port failing to open stop the login with
        // the cause; the short status query's (201) lets it go on.
        op.openFailure = [](int n) { return n <= 2 ? QStringList{logintexts::NotConnected} : QStringList{}; };
        op.facts = [](Bench &b) { return QStringList{b.mainWindowShown ? "main window" : "login window"}; };
        op.succeeded = [](Bench &b) { QVERIFY(b.mainWindowShown); };
        op.truth = [](Bench &b, const QStringList &shown, const Fault &fault) {
            const QList<Bench::Step> steps = b.steps();
            if (b.mainWindowShown) {
                // Never past a register that did not answer the authorization or the state check.
                QVERIFY(!steps.isEmpty() && !steps[0].answer.isEmpty());
                if (steps[0].answer.at(0) == 0)
                    QVERIFY(steps.size() >= 2 && !steps[1].answer.isEmpty());
            } else if (shown.isEmpty()) {
                QVERIFY2(fault.kind == Fault::OpenFailure && fault.request == 2,
                         "the login stopped without a word");
            }
        };
        ops << op;
    }

    // ---- The short status query, as the login runs it.
    {
        Operation op;
        op.name = "shortStatus";
        op.maxReads = 1;
        op.pausesMs = 0;
        op.prepare = [](Bench &) {};
        op.run = [](Bench &b) { b.shortStatus = QueryShortStatus(b.f.context); };
        op.openFailure = [](int) { return QStringList{}; }; // the login goes on without it
        op.noAnswer = [](int) { return QStringList{}; };
        // What the query gave: not opened, a failure with its code, or the three status values.
        op.facts = [](Bench &b) {
            if (!b.shortStatus)
                return QStringList{"not opened"};
            if (!*b.shortStatus)
                return QStringList{QString::number(b.shortStatus->failure().kind),
                                   QString::number(b.shortStatus->failure().code)};
            const StatusBytes &s = **b.shortStatus;
            return QStringList{QString::number(s.second), QString::number(s.lockFlags)};
        };
        op.succeeded = [](Bench &b) { QVERIFY(b.shortStatus && *b.shortStatus); };
        op.truth = [](Bench &b, const QStringList &, const Fault &) {
            const QList<Bench::Step> steps = b.steps();
            if (steps.isEmpty()) {
                QVERIFY(!b.shortStatus);
                return;
            }
            QCOMPARE(steps.size(), 1);
            QVERIFY(b.shortStatus);
            const Answer a(steps[0].answer);
            const RegisterResult<StatusBytes> &result = *b.shortStatus;
            if (a.empty()) {
                QCOMPARE(result.failure().kind, RegisterFailure::NoAnswer);
            } else if (a.code() != rc::Ok) {
                QVERIFY(result.failure().refused());
                QCOMPARE(result.failure().code, a.code());
            } else {
                // Bytes of a short answer that did not arrive count as 0.
                QCOMPARE(result->first, a.byteOr0(1));
                QCOMPARE(result->second, a.byteOr0(2));
                QCOMPARE(result->lockFlags, std::uint16_t(a.byteOr0(3) | a.byteOr0(4) << 8));
            }
        };
        ops << op;
    }

    // ---- The clock read.
    {
        Operation op;
        op.name = "readDateTime";
        op.maxReads = 1;
        op.pausesMs = 100;
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->clockPage.readClock(); }); };
        op.says = {noAnswerSaid, text(texts::ShortAnswer)};
        op.judgesCodeOnly = false; // it needs all five values
        op.facts = [](Bench &b) {
            const MainWindow &w = *b.f.form2;
            return LineEdits({w.control<QLineEdit>("Edit20"), w.control<QLineEdit>("Edit21"),
                              w.control<QLineEdit>("Edit22"), w.control<QLineEdit>("Edit24"),
                              w.control<QLineEdit>("Edit25"), w.control<QLineEdit>("Edit33"),
                              w.control<QLineEdit>("Edit34"), w.control<QLineEdit>("Edit35"),
                              w.control<QLineEdit>("Edit36"), w.control<QLineEdit>("Edit37"),
                              w.control<QLineEdit>("Edit7"), w.control<QLineEdit>("Edit8"),
                              w.control<QLineEdit>("Edit9"), w.control<QLineEdit>("Edit57")});
        };
        op.succeeded = [](Bench &b) {
            QCOMPARE(b.f.form2->control<QLineEdit>("Edit20")->text(), QStringLiteral("15"));
            QCOMPARE(b.f.form2->control<QLineEdit>("Edit57")->text(), QStringLiteral("150624"));
        };
        op.truth = [op](Bench &b, const QStringList &shown, const Fault &) {
            const QStringList after = op.facts(b);
            const QList<Bench::Step> steps = b.steps();
            if (after != b.factsBefore) {
                // The fields show exactly the five values of a whole answer with code 0.
                QCOMPARE(steps.size(), 1);
                const Answer a(steps[0].answer);
                QVERIFY(a.count() >= 6 && a.code() == rc::Ok);
                QCOMPARE(after.mid(0, 5),
                         (QStringList{QString::number(a.byteOr0(1)), QString::number(a.byteOr0(2)),
                                      QString::number(a.byteOr0(3)), QString::number(a.byteOr0(4)),
                                      QString::number(a.byteOr0(5))}));
            } else if (shown.isEmpty() && !steps.isEmpty()) {
                QVERIFY2(!steps[0].answer.isEmpty(), "a silent register left unsaid");
            }
        };
        ops << op;
    }

    // ---- Setting the clock.
    {
        Operation op;
        op.name = "setClock";
        op.maxReads = 1;
        op.pausesMs = 100;
        op.prepare = [](Bench &b) {
            b.signIn();
            const MainWindow &w = *b.f.form2;
            const QStringList tomorrow{"16", "6", "24", "12", "0"};
            const QList<QLineEdit *> edits{w.control<QLineEdit>("Edit20"), w.control<QLineEdit>("Edit21"),
                                           w.control<QLineEdit>("Edit22"), w.control<QLineEdit>("Edit24"),
                                           w.control<QLineEdit>("Edit25")};
            for (int i = 0; i < edits.size(); ++i)
                edits[i]->setText(tomorrow[i]);
        };
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->clockPage.onSetClock(); }); };
        op.says = {noAnswerSaid, codedWithDetail(QStringLiteral("Ошибка установки даты "))};
        op.busy = {QStringLiteral("Ошибка установки даты 163")};
        op.succeeded = [](Bench &b) { QCOMPARE(b.model.now().date(), QDate(2024, 6, 16)); };
        ops << op;
    }

    // ---- The device state.
    {
        Operation op;
        op.name = "deviceState";
        op.maxReads = 21 * 28; // 20 new starts on 0xA3 after the first pass, 28 reads a pass
        op.pausesMs = 0;
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->ReadDeviceState(); }); };
        op.says = {noAnswerSaid, coded(DiagnosticsError), text(texts::Busy, rc::Busy), text(ShiftOpen),
                   text(texts::ShortAnswer)};
        op.busy = {texts::Busy};
        op.judgesCodeOnly = false; // it reads whole records
        op.facts = [](Bench &b) {
            const MainWindow &s = *b.f.form2;
            return QStringList{s.control<QLineEdit>("Edit27")->text(), s.control<QLabel>("Label35")->text(),
                               s.control<QLabel>("Label36")->text(),   s.control<QLineEdit>("Edit28")->text(),
                               s.control<QLineEdit>("Edit40")->text(), s.control<QLineEdit>("Edit38")->text(),
                               s.control<QLabel>("Label8")->text(),    s.control<QLineEdit>("Edit29")->text(),
                               s.control<QLineEdit>("Edit32")->text(), s.control<QLabel>("Label9")->text(),
                               s.control<QLabel>("Label11")->text()};
        };
        op.succeeded = [](Bench &b) {
            const MainWindow &s = *b.f.form2;
            QCOMPARE(s.control<QLineEdit>("Edit27")->text(),
                     QString::fromLatin1(b.model.state().factoryNumber));
            QCOMPARE(s.control<QLabel>("Label35")->text(), QStringLiteral("ЗАКРЫТА"));
            QCOMPARE(s.control<QLabel>("Label36")->text(), QStringLiteral("ФИСКАЛЬНЫЙ"));
            QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QStringLiteral("2"));
            QCOMPARE(s.control<QLineEdit>("Edit29")->text(), QStringLiteral("1"));
        };
        op.truth = [](Bench &b, const QStringList &shown, const Fault &) {
            const MainWindow &s = *b.f.form2;
            const auto whole = [&](std::uint8_t command, const QByteArray &request, int length) {
                for (const Bench::Step &st : b.stepsOf(command))
                    if (st.request.startsWith(request) && st.answer.size() >= 1 + length &&
                        st.answer.at(0) == 0)
                        return true;
                return false;
            };
            // A value is shown only when the register sent it whole.
            if (!s.control<QLineEdit>("Edit27")->text().isEmpty())
                QVERIFY2(whole(cmd::ReadMemory.code, QByteArray::fromHex("970C00BF"), 12),
                         qPrintable("factory number shown from a broken answer: " +
                                    s.control<QLineEdit>("Edit27")->text()));
            if (s.control<QLabel>("Label35")->text() != QStringLiteral("неизвестно"))
                QVERIFY(whole(cmd::ReadShiftFlag.code, QByteArray::fromHex("E7023010"), 2));
            if (s.control<QLabel>("Label36")->text() == QStringLiteral("ФИСКАЛЬНЫЙ"))
                QVERIFY(whole(cmd::ReadMemory.code, QByteArray::fromHex("972400C0"), 36));
            // A fault never adds a registration or an activation.
            QVERIFY(s.control<QLineEdit>("Edit28")->text().isEmpty() ||
                    s.control<QLineEdit>("Edit28")->text().toInt() <= 2);
            QVERIFY(s.control<QLineEdit>("Edit29")->text().isEmpty() ||
                    s.control<QLineEdit>("Edit29")->text().toInt() <= 1);
            if (shown.isEmpty() || shown == QStringList{ShiftOpen}) {
                for (const Bench::Step &st : b.steps()) {
                    QVERIFY2(!st.answer.isEmpty(), "a silent register left unsaid");
                    QVERIFY(st.answer.at(0) == 0 || std::uint8_t(st.answer.at(0)) == rc::Busy);
                }
                // Without a word after a read, the counts are the register's own, never fewer.
                if (!b.steps().isEmpty()) {
                    QCOMPARE(s.control<QLineEdit>("Edit28")->text(), QStringLiteral("2"));
                    QCOMPARE(s.control<QLineEdit>("Edit29")->text(), QStringLiteral("1"));
                }
            }
        };
        ops << op;
    }

    // ---- The diagnostics walk over the day totals.
    {
        Operation op;
        op.name = "diagnostics";
        op.maxReads = 0x10000 / 16; // one read a record, the addresses stay below 0x10000
        op.pausesMs = 0;
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->statePage.onReadDayTotals(); }); };
        op.says = {noAnswerSaid, coded(DiagnosticsError), text(Waiting), text(texts::ShortAnswer)};
        op.speaksOnPanel5 = true;
        op.busy = {DiagnosticsError + QString::number(rc::Busy)};
        // The panel says why instead of waiting for good.
        const QString portFailure = texts::PortNotOpened + QStringLiteral("\nПорт «COM1» не найден.");
        op.says << text(portFailure);
        op.openFailure = [portFailure](int) { return QStringList{portFailure}; };
        op.judgesCodeOnly = false;
        op.facts = [](Bench &b) {
            const MainWindow &s = *b.f.form2;
            return LineEdits({s.control<QLineEdit>("Edit39"), s.control<QLineEdit>("Edit41"),
                              s.control<QLineEdit>("Edit42"), s.control<QLineEdit>("Edit43")});
        };
        op.succeeded = [](Bench &b) {
            QCOMPARE(b.f.form2->control<QLineEdit>("Edit39")->text(),
                     QString::number(b.model.state().dayTotals.size()));
            QVERIFY(b.f.form2->control<QLabel>("Panel5")->isHidden());
        };
        op.truth = [](Bench &b, const QStringList &shown, const Fault &) {
            const QString count = b.f.form2->control<QLineEdit>("Edit39")->text();
            QVERIFY(count.isEmpty() || count.toInt() <= int(b.model.state().dayTotals.size()));
            QVERIFY(!count.startsWith('-'));
            // A walk that ends as a success has counted every day total.
            if (b.f.form2->control<QLabel>("Panel5")->isHidden())
                QCOMPARE(count, QString::number(b.model.state().dayTotals.size()));
            SilenceMeansSuccess(b, shown, false);
        };
        ops << op;
    }

    // ---- Submitting the inspector password (BitBtn12) while the operations are blocked.
    {
        Operation op;
        op.name = "inspectorPassword";
        op.maxReads = 1;
        op.pausesMs = 300;
        op.prepare = [](Bench &b) {
            b.signIn();
            b.f.form2->control<QTabWidget>("PageControl1")
                ->setCurrentWidget(b.f.form2->control<QWidget>("TabSheet1")); // the password can be typed
            b.f.form2->SetOperationsEnabled(false);
        };
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->onSubmitPassword(); }); };
        op.says = {noAnswerSaid, passwordRefused};
        op.busy = {texts::InspectorPasswordError + QString::number(rc::Busy)};
        op.facts = [](Bench &b) {
            return QStringList{!b.f.form2->control<QPushButton>("BitBtn12")->isHidden() ? "blocked" : "free"};
        };
        op.succeeded = [](Bench &b) { QVERIFY(b.f.form2->control<QPushButton>("BitBtn12")->isHidden()); };
        op.truth = [](Bench &b, const QStringList &shown, const Fault &) {
            SilenceMeansSuccess(b, shown, false);
            if (b.f.form2->control<QPushButton>("BitBtn12")->isHidden()) {
                const QList<Bench::Step> steps = b.steps();
                QVERIFY(steps.size() == 1 && !steps[0].answer.isEmpty() && steps[0].answer.at(0) == 0);
            }
        };
        ops << op;
    }

    // ---- Registration and EKLZ activation: the same exchange behind two buttons.
    for (const bool activationOnly : {false, true}) {
        Operation op;
        op.name = activationOnly ? "activation" : "registration";
        op.maxReads = 2;
        op.pausesMs = 300 + 100;
        op.prepare = [](Bench &b) {
            b.signIn();
            b.f.form2->control<QLineEdit>("Edit2")->setText("000000077777");
            b.f.form2->control<QLineEdit>("Edit3")->setText("770812345678");
            b.f.form2->control<QLineEdit>("Edit4")->setText("54321");
        };
        op.run = [activationOnly](Bench &b) {
            b.handler([&] {
                activationOnly ? b.f.form2->registrationPage.onActivateEklz()
                               : b.f.form2->registrationPage.onRegister();
            });
        };
        op.says = {noAnswerSaid, passwordRefused, coded(QStringLiteral("Ошибка перерегистрации "))};
        op.busy = {texts::InspectorPasswordError + QString::number(rc::Busy)};
        op.facts = [](Bench &b) {
            return QStringList{b.f.form2->isVisible() ? "main window" : "login window",
                               b.f.form2->control<QLineEdit>("Edit12")->text(),
                               !b.f.form2->control<QPushButton>("BitBtn12")->isHidden() ? "blocked" : "free"};
        };
        op.succeeded = [activationOnly](Bench &b) {
            QVERIFY(b.f.form2->isHidden());
            QVERIFY(b.loginWindow.isVisible());
            const RegisterState &s = b.model.state();
            QCOMPARE(int(s.registrations.size()), activationOnly ? 2 : 3);
            QCOMPARE(int(s.currentActivations().size()), activationOnly ? 2 : 1);
        };
        op.truth = [](Bench &b, const QStringList &shown, const Fault &) {
            SilenceMeansSuccess(b, shown, true);
            // Back to the login window exactly when the request went out; with the new password
            // only when the register accepted it with a whole answer (a code 0 cut short used to
            // be taken as accepted).
            const QList<Bench::Step> registration = b.stepsOf(cmd::Register.code);
            const bool sent = !registration.isEmpty();
            const bool accepted = sent && registration.last().answer.size() == cmd::Register.read &&
                                  registration.last().answer.at(0) == 0;
            QCOMPARE(b.f.form2->isHidden(), sent);
            QCOMPARE(b.loginWindow.isVisible(), sent);
            QCOMPARE(b.f.form2->control<QLineEdit>("Edit12")->text(),
                     accepted ? QStringLiteral("54321") : InspectorPassword);
        };
        ops << op;
    }

    // ---- The fiscal-memory report.
    {
        Operation op;
        op.name = "fiscalReport";
        op.maxReads = 2;
        op.pausesMs = 300 + 300;
        op.prepare = [](Bench &b) {
            b.signIn();
            b.f.form2->control<QRadioButton>("RadioButton2")->setChecked(true);
            b.f.form2->control<QLineEdit>("Edit10")->setText("1");
            b.f.form2->control<QLineEdit>("Edit11")->setText("36");
        };
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->fiscalPage.onPrintReport(); }); };
        op.says = {noAnswerSaid, passwordRefused,
                   text(QStringLiteral("Необходима фискализация ФР!"), rc::NotFiscal),
                   coded(QStringLiteral("Ошибка вывода фискального отчета "))};
        op.busy = {texts::InspectorPasswordError + QString::number(rc::Busy)};
        op.facts = [](Bench &b) {
            return QStringList{!b.f.form2->control<QPushButton>("BitBtn12")->isHidden() ? "blocked" : "free"};
        };
        op.succeeded = [](Bench &b) { QVERIFY(b.model.printing()); };
        op.truth = [](Bench &b, const QStringList &shown, const Fault &) {
            SilenceMeansSuccess(b, shown, true);
        };
        ops << op;
    }

    // ---- An EKLZ report (the activation totals: no parameters).
    {
        Operation op;
        op.name = "eklzReport";
        op.maxReads = 1;
        op.pausesMs = 0;
        op.prepare = [](Bench &b) {
            b.signIn();
            b.f.form2->control<QRadioButton>("RadioButton8")->setChecked(true);
        };
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->eklzPage.onPrintReport(); }); };
        op.says = {
            noAnswerSaid,
            text(QStringLiteral("Ошибка при печати отчета из ЭКЛЗ! Возможно введены некорректные параметры!"),
                 rc::BadParameters),
            coded(QStringLiteral("ФР заблокирован! Код:"))};
        op.busy = {QStringLiteral("ФР заблокирован! Код:163")};
        op.succeeded = [](Bench &b) { QVERIFY(b.model.printing()); };
        ops << op;
    }

    // ---- Stopping a print.
    {
        Operation op;
        op.name = "stopPrinting";
        op.maxReads = 1;
        op.pausesMs = 300;
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->eklzPage.onStopPrinting(); }); };
        op.says = {noAnswerSaid, coded(QStringLiteral("Ошибка прекращения печати "))};
        op.busy = {QStringLiteral("Ошибка прекращения печати 163")};
        op.succeeded = [](Bench &b) { QVERIFY(!b.model.printing()); };
        ops << op;
    }

    // ---- Closing the EKLZ archive.
    {
        Operation op;
        op.name = "archiveClosing";
        op.maxReads = 2;
        op.pausesMs = 300;
        op.prepare = [](Bench &b) {
            b.signIn();
            b.f.form2->control<QLineEdit>("Edit23")->setText(AdminPassword);
        };
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->eklzPage.onCloseArchive(); }); };
        op.says = {noAnswerSaid, coded(QStringLiteral("Ошибка закрытия архива ЭКЛЗ: ")),
                   coded(QStringLiteral("Ошибка печати отчета из ЭКЛЗ "))};
        op.busy = {QStringLiteral("Ошибка закрытия архива ЭКЛЗ: 163")};
        op.succeeded = [](Bench &b) { QVERIFY(b.model.state().currentActivations().back().archiveClosed); };
        ops << op;
    }

    // ---- The winter-time switch.
    {
        Operation op;
        op.name = "winterTime";
        op.maxReads = 2;
        op.pausesMs = 300 + 100;
        op.prepare = [](Bench &b) {
            b.signIn();
            b.f.form2->control<QLineEdit>("Edit26")->setText(AdminPassword);
        };
        op.run = [](Bench &b) { b.handler([&] { b.f.form2->clockPage.onSwitchToWinterTime(); }); };
        op.says = {
            noAnswerSaid, coded(QStringLiteral("Ошибка перехода на зимнее время: ")),
            text(QStringLiteral(
                     "Прошло менее 1 часа с момента последней записи в ФП! Повторите попытку через 1 час."),
                 rc::ClockRefused, rc::WithinOneHour),
            codedWithDetail(QStringLiteral("Ошибка перехода на зимнее время! Код: "))};
        op.busy = {QStringLiteral("Ошибка перехода на зимнее время: 163")};
        op.succeeded = [](Bench &b) { QCOMPARE(b.model.state().clockOffsetSeconds, qint64(-3600)); };
        ops << op;
    }
    // Every operation of the main window says so when its port will not open.
    for (Operation &op : ops)
        if (op.name != "login")
            op.says << text(texts::PortNotOpened);
    return ops;
}

const QList<Operation> &Operations()
{
    static const QList<Operation> ops = BuildOperations();
    return ops;
}

// What the healthy run of an operation did: the yardstick of its rows.
struct Baseline {
    std::vector<FaultPeer::Exchange> exchanges;
    int connections = 0;
    QList<QByteArray> writes;
    QStringList shown;
    QStringList facts;
    qint64 elapsedUs = 0;
};

struct Run {
    QStringList shown;
    qint64 elapsedUs = 0;
};

Run RunOperation(Bench &b, const Operation &op, const Fault &fault)
{
    op.prepare(b);
    b.factsBefore = op.facts(b);
    b.fault = std::make_unique<FaultPeer>(*b.f.port, fault);
    const qint64 start = b.f.port->nowUs();
    op.run(b);
    return {Messages(b, op), b.f.port->nowUs() - start};
}

const Baseline &HealthyRun(int index)
{
    static std::map<int, Baseline> cache;
    if (const auto found = cache.find(index); found != cache.end())
        return found->second;
    const Operation &op = Operations().at(index);
    Bench b(op.needsLoginWindow);
    const Run run = RunOperation(b, op, Fault{});
    Baseline &h = cache[index];
    h.exchanges = b.fault->exchanges();
    h.connections = b.f.port->openCount();
    h.writes = b.f.port->writes();
    h.shown = run.shown;
    h.facts = op.facts(b);
    h.elapsedUs = run.elapsedUs;
    return h;
}

// The requests a fault is aimed at: all of them, or for a long walk its first and last ones.
QList<int> Targets(int requests)
{
    if (requests <= 12) {
        QList<int> all;
        for (int n = 1; n <= requests; ++n)
            all << n;
        return all;
    }
    return {1, 2, 3, requests - 1, requests};
}
} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
  private slots:
    void healthyRun_data();
    void healthyRun();
    void faults_data();
    void faults();
};

void TestFaults::healthyRun_data()
{
    QTest::addColumn<int>("op");
    for (int i = 0; i < Operations().size(); ++i)
        QTest::newRow(qPrintable(Operations()[i].name)) << i;
}

void TestFaults::healthyRun()
{
    QFETCH(int, op);
    const Operation &o = Operations().at(op);
    Bench b(o.needsLoginWindow);
    const Run run = RunOperation(b, o, Fault{});
    QCOMPARE(run.shown, QStringList());
    QVERIFY(!b.f.port->isOpen());
    QCOMPARE(b.f.link.portHandle(), 0);
    QVERIFY(!b.fault->exchanges().empty());
    for (const FaultPeer::Exchange &e : b.fault->exchanges())
        QVERIFY2(!e.healthy.isEmpty(), qPrintable(e.request.toHex(' ')));
    o.succeeded(b);
}

// Rows are named operation/fault: "fiscalReport/cut#2@1" is the fiscal report with the answer to
// its 2nd request cut after 1 byte; "deviceState/garbage#3~2" noise (seed 2) for the 3rd answer;
// "login/openFail#2" the port failing to open from the login's 2nd connection on.
void TestFaults::faults_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<Fault>("fault");
    for (int i = 0; i < Operations().size(); ++i) {
        const Baseline &h = HealthyRun(i);
        const auto row = [&](const Fault &fault) {
            QTest::newRow(qPrintable(Operations()[i].name + '/' + fault.name())) << i << fault;
        };
        for (int c = 1; c <= h.connections; ++c)
            row({Fault::OpenFailure, c});
        for (int n : Targets(int(h.exchanges.size()))) {
            const int length = int(h.exchanges[n - 1].healthy.size());
            row({Fault::Silent, n});
            row({Fault::HangUp, n});
            row({Fault::Busy, n});
            for (int k = 1; k < length; ++k)
                row({Fault::Cut, n, k});
            for (quint32 seed = 1; seed <= 3; ++seed)
                row({Fault::Garbage, n, 0, 0, seed});
            // Just past the 20 ms gap the answer ends at the pause; just short of it, it does not.
            if (length >= 2) {
                row({Fault::Pause, n, 1, 21});
                if (length > 2)
                    row({Fault::Pause, n, length - 1, 21});
                row({Fault::Pause, n, 1, 19});
            }
        }
    }
}

void TestFaults::faults()
{
    QFETCH(int, op);
    QFETCH(Fault, fault);
    const Operation &o = Operations().at(op);
    const Baseline &h = HealthyRun(op);
    Bench b(o.needsLoginWindow);
    const Run run = RunOperation(b, o, fault);
    const QStringList &shown = run.shown;
    const QList<Bench::Step> steps = b.steps();

    // The port ends closed, and was closed once for every open.
    QVERIFY(!b.f.port->isOpen());
    QCOMPARE(b.f.link.portHandle(), 0);
    QCOMPARE(b.count(SimulatedPort::Event::Close), b.count(SimulatedPort::Event::Open));

    // Within the operation's own time-outs and pauses.
    const int reads = b.count(SimulatedPort::Event::Read);
    QVERIFY2(reads <= o.maxReads, qPrintable(QString::number(reads)));
    QVERIFY2(b.sleptMs() <= o.pausesMs, qPrintable(QString::number(b.sleptMs())));
    const qint64 boundUs = (qint64(o.maxReads) * ReadTimeoutMs + o.pausesMs) * 1000 + b.wireUs();
    QVERIFY2(run.elapsedUs <= boundUs, qPrintable(QStringLiteral("%1 ms").arg(run.elapsedUs / 1000)));

    // Every message is one of the operation's own, and a code it names is one that arrived.
    for (const QString &message : shown) {
        // A code-0 answer shorter than asked is short whatever the operation (it used to pass as
        // the whole answer where only byte 0 was looked at).
        bool known = message == texts::ShortAnswer;
        for (const Says &says : o.says) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^(?:%1)$").arg(says.pattern)).match(message);
            if (!m.hasMatch())
                continue;
            known = true;
            const int code = m.lastCapturedIndex() >= 1 ? m.captured(1).toInt() : says.code;
            const int detail =
                m.lastCapturedIndex() >= 2 && !m.captured(2).isEmpty() ? m.captured(2).toInt() : says.detail;
            if (code < 0)
                break;
            const bool arrived = std::any_of(steps.begin(), steps.end(), [&](const Bench::Step &s) {
                const Answer a(s.answer);
                return !a.empty() && a.code() == code && (detail < 0 || a.at(1) == detail);
            });
            QVERIFY2(arrived, qPrintable("a code that never arrived: " + message));
            break;
        }
        QVERIFY2(known, qPrintable("not a message of " + o.name + ": " + message));
    }
    // One message; two only for the open shift ahead of the state read's own. (A wrong
    // administrator password used to be said in a second box after the refusal; it is now a
    // line of the same box.)
    if (shown.size() == 2) {
        const bool shiftFirst = o.name == "deviceState" && shown[0] == ShiftOpen;
        QVERIFY2(shiftFirst, qPrintable(shown.join(" | ")));
    } else {
        QVERIFY2(shown.size() <= 1, qPrintable(shown.join(" | ")));
    }

    switch (fault.kind) {
    case Fault::Silent:
        QCOMPARE(shown, o.noAnswer(fault.request));
        break;
    case Fault::HangUp:
        QCOMPARE(shown, o.noAnswer(fault.request));
        // A dead line ends the read at once: no 7 s wait, nothing longer than the healthy run.
        for (const Bench::Step &s : steps)
            QVERIFY2(s.readUs < ReadTimeoutMs * 1000, qPrintable(QString::number(s.readUs)));
        QVERIFY(run.elapsedUs <= h.elapsedUs);
        break;
    case Fault::Busy:
        if (fault.request == 1)
            QCOMPARE(shown, o.busy);
        break;
    case Fault::OpenFailure:
        QCOMPARE(shown, o.openFailure(fault.request));
        if (fault.request == 1)
            QVERIFY(b.f.port->writes().isEmpty());
        break;
    case Fault::Pause:
        if (fault.pauseMs < DeviceLink::ReadIntervalMs) {
            QCOMPARE(shown, h.shown);
            QCOMPARE(b.f.port->writes(), h.writes);
            QCOMPARE(o.facts(b), h.facts);
        }
        break;
    case Fault::Cut:
        if (o.judgesCodeOnly && !shown.contains(texts::ShortAnswer)) {
            QCOMPARE(shown, h.shown);
            QCOMPARE(b.f.port->writes(), h.writes);
            QCOMPARE(o.facts(b), h.facts);
        }
        break;
    case Fault::Garbage:
    case Fault::None:
        break;
    }
    if (QTest::currentTestFailed())
        return;
    o.truth(b, shown, fault);
}

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
