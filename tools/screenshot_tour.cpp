// Walks the console through its windows against running registers (emulators) and saves a
// picture of each window and of the message boxes the user guide shows (docs/guide.md).
//   screenshot-tour --port PATH [--faulty-port PATH] --out DIR [--protocol FILE]
// PATH: a register in the guide's state (scripts/screenshots writes it). The faulty register has
// its shift open and never answers the authorization (0x61) or the stop command (0x1B); without
// it the pictures that need it are left out. Each step checks that the boxes it expects appear,
// in order; the tour exits 1 when one does not, so the guide never shows a stale picture.
// FILE: where the inspection protocol of the tour's session is saved as a PDF.
// The journal is kept in a temporary folder, never in the user's home.
#include "app/application.h"
#include "link/tty_serial_port.h"
#include "record/journal.h"
#include "mainwindow/journal_view.h"
#include "mainwindow/protocol.h"
#include "toolkit/handlers.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <deque>

namespace
{

// A window as the guide shows it: its contents under a plain title strip with its caption
// (the offscreen platform draws no window frame). A popup (an open menu) is drawn over the
// contents where it stands, given in the window's coordinates.
QImage Framed(QWidget &window, QWidget *popup = nullptr, QPoint popupAt = {})
{
    const QImage content = window.grab().toImage();
    QFont font = window.font();
    font.setBold(true);
    const int strip = QFontMetrics(font).height() + 10;
    QImage image(content.width() + 2, content.height() + strip + 1, QImage::Format_RGB32);
    image.fill(QColor(0x8a, 0x8a, 0x8a)); // the border
    QPainter painter(&image);
    painter.fillRect(1, 1, content.width(), strip - 1, QColor(0xdd, 0xe1, 0xe6));
    painter.setFont(font);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    painter.drawText(QRect(10, 1, content.width() - 20, strip - 1), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
    painter.drawImage(1, strip, content);
    if (popup) {
        const QImage shown = popup->grab().toImage();
        const QPoint at = popupAt + QPoint(1, strip);
        painter.drawImage(at, shown);
        painter.setPen(QColor(0x8a, 0x8a, 0x8a));
        painter.drawRect(QRect(at, shown.size()).adjusted(0, 0, -1, -1));
    }
    painter.end();
    return image;
}

void Settle(int ms = 100)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Message boxes as the console shows them. Each step names the boxes it expects, in order; a box
// is saved as a picture under its name ("" = expected, no picture) and closed at once.
class PictureDialogs : public Dialogs
{
  public:
    explicit PictureDialogs(QString dir) : dir_(std::move(dir)) {}

    void expect(const QStringList &names, bool confirmAnswer)
    {
        expected_.assign(names.begin(), names.end());
        confirmAnswer_ = confirmAnswer;
    }
    // The boxes that were expected and did not appear; none left over is a step done right.
    QStringList missing() const { return {expected_.begin(), expected_.end()}; }
    int unexpected() const { return unexpected_; }

    void ShowMessage(const QString &text) override { show(QMessageBox::NoIcon, text, QMessageBox::Ok); }
    bool ConfirmOkCancel(const QString &text) override
    {
        show(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        return confirmAnswer_;
    }
    bool ConfirmValues(const ValuesQuestion &question) override
    {
        show(QMessageBox::Question, question.html(), QMessageBox::Ok | QMessageBox::Cancel,
             QMessageBox::Cancel, Qt::RichText);
        return confirmAnswer_;
    }
    void ShowError(const QString &text) override { show(QMessageBox::Critical, text, QMessageBox::Ok); }

  private:
    // A question's default button is «Отмена», as the console's own boxes have it.
    void show(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons,
              QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
              Qt::TextFormat format = Qt::PlainText)
    {
        if (expected_.empty()) {
            ++unexpected_;
            std::fprintf(stderr, "screenshot-tour: unexpected message: %s\n", qPrintable(text));
            return;
        }
        const QString name = expected_.front();
        expected_.pop_front();
        if (name.isEmpty())
            return;
        QMessageBox box(icon, MessageBoxDialogs::title(), text, buttons);
        box.setTextFormat(format);
        if (defaultButton != QMessageBox::NoButton) {
            box.setDefaultButton(defaultButton);
            box.setEscapeButton(defaultButton);
        }
        box.show();
        QApplication::processEvents();
        Framed(box).save(dir_ + u'/' + name + QStringLiteral(".png"));
        std::printf("%s.png: %s\n", qPrintable(name), qPrintable(text));
    }

    QString dir_;
    std::deque<QString> expected_;
    bool confirmAnswer_ = true;
    int unexpected_ = 0;
};

class Tour
{
  public:
    Tour(QString dir, PictureDialogs &dialogs) : dir_(std::move(dir)), dialogs_(dialogs) {}

    // Runs one handler as the application would, expecting the named boxes in this order.
    void step(const char *what, const QStringList &boxes, const std::function<void()> &handler,
              bool confirmAnswer = true)
    {
        dialogs_.expect(boxes, confirmAnswer);
        const int before = dialogs_.unexpected();
        RunHandler(dialogs_, handler);
        const QStringList missing = dialogs_.missing();
        if (!missing.isEmpty() || dialogs_.unexpected() != before) {
            ++failures_;
            std::fprintf(stderr,
                         "screenshot-tour: step \"%s\" did not show the boxes expected (missing: %s)\n", what,
                         qPrintable(missing.join(QStringLiteral(", "))));
        }
        dialogs_.expect({}, true);
    }

    void picture(QWidget &window, const QString &name, QWidget *popup = nullptr, QPoint popupAt = {})
    {
        Settle();
        Framed(window, popup, popupAt).save(dir_ + u'/' + name + QStringLiteral(".png"));
        std::printf("%s.png\n", qPrintable(name));
    }

    void fail(const char *what)
    {
        ++failures_;
        std::fprintf(stderr, "screenshot-tour: %s\n", what);
    }
    int failures() const { return failures_; }

  private:
    QString dir_;
    PictureDialogs &dialogs_;
    int failures_ = 0;
};

QString Argument(const QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

// A USB adapter's name that is not there, for the picture of a port that does not open.
QString AbsentPort()
{
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("/dev/ttyUSB%1").arg(i);
        if (!QFile::exists(name))
            return name;
    }
    return QStringLiteral("/dev/ttyUSB-absent");
}

// The PC's clock differs from run to run, the register's does not (scripts/screenshots sets it).
// Where the console shows the PC's time (the time of the last read, the journal, the protocol),
// the pictures show the guide's time: the register's clock as read at the login stands for the
// PC's clock at that moment.
class GuideClock
{
  public:
    // Just after the login: the state page shows the register's clock.
    void anchor(const MainWindow &f2)
    {
        const auto value = [](const QLineEdit *edit) { return edit->text().toInt(); };
        const QDateTime pcNow = QDateTime::currentDateTime();
        atLogin_ =
            QDateTime(QDate(2000 + value(f2.control<QLineEdit>("Edit35")),
                            value(f2.control<QLineEdit>("Edit34")), value(f2.control<QLineEdit>("Edit33"))),
                      QTime(value(f2.control<QLineEdit>("Edit36")), value(f2.control<QLineEdit>("Edit37"))));
        offsetMs_ = pcNow.msecsTo(atLogin_);
    }
    bool valid() const { return atLogin_.isValid(); }
    QDateTime operator()(const QDateTime &pc) const { return pc.addMSecs(offsetMs_); }
    QDate day() const { return atLogin_.date(); }

    // The status bar's «прочитан в» as the register's clock read at the login, and the clock's
    // difference from the PC's as none, read then: the same in every picture and on every run.
    void steadyPcTimes(MainWindow &f2) const
    {
        if (auto *label = f2.findChild<QLabel *>(QStringLiteral("RegisterLabel"))) {
            static const QRegularExpression readAt(QStringLiteral("(прочитан в )\\d\\d:\\d\\d:\\d\\d"));
            label->setText(label->text().replace(readAt, QStringLiteral("\\1") +
                                                             atLogin_.toString(QStringLiteral("hh:mm:ss"))));
        }
        const QString agreeing = RegisterSnapshot::Clock::of(atLogin_, atLogin_).differenceAsRead();
        for (const char *name : {"ClockDifference", "StateClockDifference"})
            if (auto *label = f2.findChild<QLabel *>(QLatin1StringView(name));
                label && !label->text().isEmpty())
                label->setText(agreeing);
    }

  private:
    QDateTime atLogin_;
    qint64 offsetMs_ = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QString port = Argument(args, QStringLiteral("--port"));
    const QString faultyPort = Argument(args, QStringLiteral("--faulty-port"));
    const QString dir = Argument(args, QStringLiteral("--out"));
    const QString protocolPath = Argument(args, QStringLiteral("--protocol"));
    if (port.isEmpty() || dir.isEmpty()) {
        std::fputs("usage: screenshot-tour --port PATH [--faulty-port PATH] --out DIR [--protocol FILE]\n",
                   stderr);
        return 2;
    }
    QDir().mkpath(dir);
    SetUpApplication(app);

    PictureDialogs dialogs(dir);
    Tour tour(dir, dialogs);
    DeviceLink link(std::make_unique<TtySerialPort>());
    AppContext context{link, dialogs, [] {}};
    AppWindows w(context);
    LoginWindow &f1 = w.loginWindow;
    MainWindow &f2 = w.mainWindow;
    // The journal of the tour's operations, in a folder of its own that goes with the tour.
    QTemporaryDir journalDir;
    Journal journal(journalDir.filePath(QStringLiteral("journal")));
    f2.setJournal(&journal);
    GuideClock guideClock;
    const auto usePort = [&](const QString &name) { f1.control<QComboBox>("ComboBox1")->setCurrentText(name); };
    const auto showPage = [&](QWidget *page) {
        f2.control<QTabWidget>("PageControl1")->setCurrentWidget(page);
    };
    const auto mainPicture = [&](const QString &name, QWidget *popup = nullptr, QPoint popupAt = {}) {
        guideClock.steadyPcTimes(f2);
        tour.picture(f2, name, popup, popupAt);
    };

    // ---- The login window, as on a PC with the register on its first serial port.
    usePort(QStringLiteral("COM1"));
    f1.show();
    f1.control<QLineEdit>("Edit2")->setText(QStringLiteral("8153"));
    tour.picture(f1, QStringLiteral("login"));
    w.aboutBox.show();
    tour.picture(w.aboutBox, QStringLiteral("about"));
    w.aboutBox.hide();

    usePort(AbsentPort());
    tour.step("port missing", {QStringLiteral("login-port-missing")}, [&] { f1.onSignIn(); });
    usePort(port);
    f1.control<QLineEdit>("Edit2")->setText(QStringLiteral("1111"));
    tour.step("wrong authorization password", {QStringLiteral("login-wrong-password")},
              [&] { f1.onSignIn(); });

    f1.control<QLineEdit>("Edit2")->setText(QStringLiteral("8153"));
    tour.step("login", {}, [&] { f1.onSignIn(); });
    if (!f2.isVisible()) {
        std::fputs("screenshot-tour: the login did not reach the main window\n", stderr);
        return 1;
    }
    // As the commonest inspector's laptop shows it (1366×768 less a panel), not bounded by the
    // offscreen platform's 800×600 screen.
    f2.resize(f2.sizeHint().expandedTo(QSize(1100, 700)).boundedTo(QSize(1366, 728)));
    guideClock.anchor(f2);
    if (!guideClock.valid())
        tour.fail("the state page shows no clock of the register after the login");

    // ---- Each page in use. The register's clock starts at the guide's time and every page is
    // taken within its first minute, so dates and times come out the same on every run.
    tour.step("diagnostics", {}, [&] { f2.statePage.onReadDayTotals(); });
    mainPicture(QStringLiteral("state"));

    // The menu «Файл», open over the window.
    if (auto *menuBar = f2.findChild<QMenuBar *>(QStringLiteral("MenuBar"));
        menuBar && !menuBar->actions().isEmpty()) {
        QAction *fileItem = menuBar->actions().constFirst();
        const QPoint at = menuBar->mapTo(&f2, menuBar->actionGeometry(fileItem).bottomLeft());
        fileItem->menu()->popup(f2.mapToGlobal(at));
        mainPicture(QStringLiteral("menu-file"), fileItem->menu(), at);
        fileItem->menu()->hide();
    } else {
        tour.fail("the main window has no menu bar");
    }

    showPage(f2.control<QWidget>("TabSheet1"));
    f2.control<QLineEdit>("Edit12")->setText(QStringLiteral("12345"));
    f2.control<QLineEdit>("Edit2")->setText(QStringLiteral("000000077777"));
    f2.control<QLineEdit>("Edit3")->setText(QStringLiteral("771234567890"));
    f2.control<QLineEdit>("Edit4")->setText(QStringLiteral("54321"));
    mainPicture(QStringLiteral("registration"));
    // A letter that Windows-1251 does not have: nothing is sent, the window stays.
    f2.control<QLineEdit>("Edit2")->setText(QStringLiteral("00000007777Ә"));
    tour.step("unmappable character", {QStringLiteral("unmappable-character")},
              [&] { f2.registrationPage.onRegister(); });
    f2.control<QLineEdit>("Edit2")->setText(QStringLiteral("000000077777"));
    // The question before a re-registration, answered «Отмена»: nothing is sent.
    tour.step(
        "registration question", {QStringLiteral("registration-confirm")},
        [&] { f2.registrationPage.onRegister(); }, false);
    if (!f2.isVisible())
        tour.fail("the cancelled registration left the main window");

    // A report that the register takes: the status bar says so. Its printing is stopped at once.
    showPage(f2.control<QWidget>("TabSheet2"));
    f2.control<QRadioButton>("RadioButton1")->setChecked(true);
    f2.control<QLineEdit>("Edit1")->setText(QStringLiteral("01"));
    f2.control<QLineEdit>("Edit5")->setText(QStringLiteral("09"));
    f2.control<QLineEdit>("Edit6")->setText(QStringLiteral("25"));
    tour.step("fiscal report", {}, [&] { f2.fiscalPage.onPrintReport(); });
    mainPicture(QStringLiteral("fiscal-report"));
    tour.step("stop printing", {}, [&] { f2.eklzPage.onStopPrinting(); });

    // A date that is no day of the calendar: refused before anything is sent.
    f2.control<QLineEdit>("Edit1")->setText(QStringLiteral("31"));
    f2.control<QLineEdit>("Edit5")->setText(QStringLiteral("02"));
    tour.step("no such date", {QStringLiteral("fiscal-date-invalid")},
              [&] { f2.fiscalPage.onPrintReport(); });
    f2.control<QLineEdit>("Edit1")->setText(QStringLiteral("01"));
    f2.control<QLineEdit>("Edit5")->setText(QStringLiteral("09"));

    // A wrong fiscal-inspector password: the register says 145 and blocks the operations; the
    // login then says so, and the password button lifts the block.
    f2.control<QLineEdit>("Edit12")->setText(QStringLiteral("11111"));
    tour.step("wrong inspector password", {QStringLiteral("inspector-password-refused")},
              [&] { f2.fiscalPage.onPrintReport(); });
    mainPicture(QStringLiteral("operations-blocked"));
    tour.step("login while blocked", {QStringLiteral("login-locked")}, [&] { f1.onSignIn(); });
    showPage(f2.control<QWidget>("TabSheet2"));
    f2.control<QLineEdit>("Edit12")->setText(QStringLiteral("12345"));
    tour.step("password button", {}, [&] { f2.onSubmitPassword(); });

    f2.control<QRadioButton>("RadioButton2")->setChecked(true);
    f2.control<QLineEdit>("Edit10")->setText(QStringLiteral("0200"));
    f2.control<QLineEdit>("Edit11")->setText(QStringLiteral("0001"));
    // The reversed range is asked about first; the register then refuses it.
    tour.step("fiscal report refused", {QString(), QStringLiteral("fiscal-report-refused")},
              [&] { f2.fiscalPage.onPrintReport(); });
    f2.control<QLineEdit>("Edit10")->setText(QStringLiteral("0001"));
    f2.control<QLineEdit>("Edit11")->setText(QStringLiteral("0200"));

    showPage(f2.control<QWidget>("TabSheet3"));
    f2.control<QRadioButton>("RadioButton4")->setChecked(true);
    f2.control<QLineEdit>("Edit23")->setText(QStringLiteral("0000"));
    mainPicture(QStringLiteral("eklz-reports"));
    f2.control<QRadioButton>("RadioButton7")->setChecked(true);
    f2.control<QLineEdit>("Edit60")->setText(QStringLiteral("999"));
    tour.step("EKLZ report refused", {QStringLiteral("eklz-report-refused")},
              [&] { f2.eklzPage.onPrintReport(); });

    tour.step(
        "archive closing cancelled", {QStringLiteral("archive-confirm"), QStringLiteral("archive-cancelled")},
        [&] { f2.eklzPage.onCloseArchive(); }, false);
    f2.control<QLineEdit>("Edit23")->setText(QStringLiteral("1111"));
    // The refusal with its code, then what to do in a box of its own.
    tour.step("wrong administrator password", {QString(), QStringLiteral("archive-refused"), QString()},
              [&] { f2.eklzPage.onCloseArchive(); });

    showPage(f2.control<QWidget>("TabSheet4")); // reads the clock
    f2.control<QLineEdit>("Edit26")->setText(QStringLiteral("0000"));
    mainPicture(QStringLiteral("date-time"));
    // Two days ahead of the clock just read, answered «Отмена»: the question says by how much.
    const QString day = f2.control<QLineEdit>("Edit20")->text();
    const QString hour = f2.control<QLineEdit>("Edit24")->text();
    const QString minute = f2.control<QLineEdit>("Edit25")->text();
    f2.control<QLineEdit>("Edit20")->setText(QString::number(day.toInt() + 2));
    f2.control<QLineEdit>("Edit24")->setText(QStringLiteral("12"));
    f2.control<QLineEdit>("Edit25")->setText(QStringLiteral("0"));
    tour.step(
        "clock far ahead", {QStringLiteral("clock-ahead-confirm")}, [&] { f2.clockPage.onSetClock(); },
        false);
    f2.control<QLineEdit>("Edit20")->setText(day);
    f2.control<QLineEdit>("Edit25")->setText(minute);
    f2.control<QLineEdit>("Edit24")->setText(QString::number(hour.toInt() - 1));
    // The clock set back is asked about first; the register then refuses it.
    tour.step("clock set back", {QString(), QStringLiteral("date-refused")},
              [&] { f2.clockPage.onSetClock(); });
    f2.control<QLineEdit>("Edit24")->setText(hour);
    tour.step("winter time within the hour",
              {QStringLiteral("winter-time-confirm"), QStringLiteral("winter-time-refused")},
              [&] { f2.clockPage.onSwitchToWinterTime(); });

    // A port that does not open, in the main window: the refresh of the state page says why.
    showPage(f2.control<QWidget>("TabSheet9"));
    usePort(AbsentPort());
    tour.step("port failure", {QStringLiteral("port-failure")}, [&] { f2.onRefresh(); });
    usePort(port);
    // The failed read left the register's clock unknown: read it again for the protocol.
    f2.onRefresh();

    // ---- The inspection record: the journal page and the protocol of the session so far, both
    // by the guide's clock (their times and durations still change from run to run).
    QTemporaryDir shownJournalDir;
    Journal shownJournal(shownJournalDir.filePath(QStringLiteral("journal")));
    for (JournalEntry entry : journal.readDay(QDate::currentDate())) {
        entry.when = guideClock(entry.when);
        shownJournal.append(entry);
    }
    auto *journalView = f2.findChild<JournalView *>(QStringLiteral("TabSheetJournal"));
    if (journalView) {
        f2.setJournal(&shownJournal);
        journalView->setDay(guideClock.day());
        showPage(journalView);
        // Widened, as the inspector would to read the results whole.
        const QSize size = f2.size();
        f2.resize(size.width() * 3 / 2, size.height());
        mainPicture(QStringLiteral("journal"));
        f2.resize(size);
        f2.setJournal(&journal);
        journalView->setDay(QDate::currentDate());
        showPage(f2.control<QWidget>("TabSheet9"));
    } else {
        tour.fail("the main window has no journal page");
    }

    if (!protocolPath.isEmpty()) {
        ProtocolInput protocol = f2.Protocol();
        protocol.pcTime = guideClock(protocol.pcTime);
        protocol.inspectorName = QStringLiteral("Инспекторов И. И.");
        for (QList<JournalEntry> *entries : {&protocol.entries, &protocol.failedLogins})
            for (JournalEntry &entry : *entries)
                entry.when = guideClock(entry.when);
        for (QDateTime *when : {&protocol.visitStart, &protocol.visitEnd, &protocol.loginTime})
            *when = guideClock(*when);
        if (protocol.firstClock)
            protocol.firstClock->pcTime = guideClock(protocol.firstClock->pcTime);
        // By the guide's clock the PC and the register agree.
        bool difference = false;
        for (auto &[label, value] : protocol.registerValues) {
            if (label == QStringLiteral("Отличие от часов ПК")) {
                value = QStringLiteral("менее минуты");
                difference = true;
            }
        }
        if (!difference)
            tour.fail("the protocol shows no difference between the clocks");
        QString error;
        if (saveProtocolPdf(protocol, protocolPath, &error))
            std::printf("%s\n", qPrintable(protocolPath));
        else
            tour.fail(qPrintable(error));
    }

    // Not a number in a clock field: nothing is sent. (After the journal's picture: the journal
    // counts this operation a success, which the guide must not show.)
    showPage(f2.control<QWidget>("TabSheet4"));
    f2.control<QLineEdit>("Edit24")->setText(QStringLiteral("Чч"));
    tour.step("conversion error", {QStringLiteral("conversion-error")}, [&] { f2.clockPage.onSetClock(); });
    f2.control<QLineEdit>("Edit24")->setText(hour);

    // ---- The faulty register: the open shift, and silence (7 s each).
    if (!faultyPort.isEmpty()) {
        usePort(faultyPort);
        showPage(f2.control<QWidget>("TabSheet9"));
        tour.step("open shift", {QStringLiteral("shift-open")}, [&] { f2.onRefresh(); });
        showPage(f2.control<QWidget>("TabSheet3"));
        tour.step("no answer", {QStringLiteral("no-answer")}, [&] { f2.eklzPage.onStopPrinting(); });
        tour.step("login without answer", {QStringLiteral("login-no-answer")}, [&] { f1.onSignIn(); });
    }
    return tour.failures() == 0 ? 0 : 1;
}
