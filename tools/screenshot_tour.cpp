// Walks the console through its windows against running registers (emulators) and saves a
// picture of each window and of the message boxes the user guide shows (docs/guide.md).
//   screenshot-tour --port PATH [--faulty-port PATH] --out DIR
// PATH: a register in the guide's state (scripts/screenshots writes it). The faulty register has
// its shift open and never answers the authorization (0x61) or the stop command (0x1B); without
// it the pictures that need it are left out. Each step checks that the boxes it expects appear,
// in order; the tour exits 1 when one does not, so the guide never shows a stale picture.
#include "link/tty_serial_port.h"
#include "login/application.h"
#include "toolkit/handlers.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <deque>

namespace
{

// A window as the guide shows it: its contents under a plain title strip with its caption
// (the offscreen platform draws no window frame).
QImage Framed(QWidget &window)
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
        show(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel);
        return confirmAnswer_;
    }
    void ShowError(const QString &text) override { show(QMessageBox::Critical, text, QMessageBox::Ok); }

  private:
    void show(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons)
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

    void picture(QWidget &window, const QString &name)
    {
        Settle();
        Framed(window).save(dir_ + u'/' + name + QStringLiteral(".png"));
        std::printf("%s.png\n", qPrintable(name));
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const QString port = Argument(args, QStringLiteral("--port"));
    const QString faultyPort = Argument(args, QStringLiteral("--faulty-port"));
    const QString dir = Argument(args, QStringLiteral("--out"));
    if (port.isEmpty() || dir.isEmpty()) {
        std::fputs("usage: screenshot-tour --port PATH [--faulty-port PATH] --out DIR\n", stderr);
        return 2;
    }
    QDir().mkpath(dir);
    SetUpApplication(app);

    PictureDialogs dialogs(dir);
    Tour tour(dir, dialogs);
    DeviceLink link(std::make_unique<TtySerialPort>());
    AppContext context{link, dialogs, [] {}};
    AppWindows w(context);
    TForm1 &f1 = w.Form1;
    TForm2 &f2 = w.Form2;
    const auto usePort = [&](const QString &name) { f1.ui.ComboBox1->setCurrentText(name); };
    const auto showPage = [&](QWidget *page) { f2.ui.PageControl1->setCurrentWidget(page); };

    // ---- The login window, as on a PC with the register on its first serial port.
    usePort(QStringLiteral("COM1"));
    f1.show();
    f1.ui.Edit2->setText(QStringLiteral("8153"));
    tour.picture(f1, QStringLiteral("login"));
    w.AboutBox.show();
    tour.picture(w.AboutBox, QStringLiteral("about"));
    w.AboutBox.hide();

    usePort(AbsentPort());
    tour.step("port missing", {QStringLiteral("login-port-missing")}, [&] { f1.Button2Click(); });
    usePort(port);
    f1.ui.Edit2->setText(QStringLiteral("1111"));
    tour.step("wrong authorization password", {QStringLiteral("login-wrong-password")},
              [&] { f1.Button2Click(); });

    f1.ui.Edit2->setText(QStringLiteral("8153"));
    tour.step("login", {}, [&] { f1.Button2Click(); });
    if (!f2.isVisible()) {
        std::fputs("screenshot-tour: the login did not reach the main window\n", stderr);
        return 1;
    }

    // ---- Each page in use. The register's clock starts at the guide's time and every page is
    // taken within its first minute, so dates and times come out the same on every run.
    tour.step("diagnostics", {}, [&] { f2.BitBtn11Click(); });
    tour.picture(f2, QStringLiteral("state"));

    showPage(f2.ui.TabSheet1);
    f2.ui.Edit12->setText(QStringLiteral("12345"));
    f2.reg.Edit2->setText(QStringLiteral("000000077777"));
    f2.reg.Edit3->setText(QStringLiteral("771234567890"));
    f2.reg.Edit4->setText(QStringLiteral("54321"));
    tour.picture(f2, QStringLiteral("registration"));
    // A letter that Windows-1251 does not have: nothing is sent, the window stays.
    f2.reg.Edit2->setText(QStringLiteral("00000007777Ә"));
    tour.step("unmappable character", {QStringLiteral("unmappable-character")}, [&] { f2.BitBtn2Click(); });
    f2.reg.Edit2->setText(QStringLiteral("000000077777"));

    showPage(f2.ui.TabSheet2);
    f2.fiscal.RadioButton1->setChecked(true);
    tour.picture(f2, QStringLiteral("fiscal-report"));

    // A wrong fiscal-inspector password blocks the operations; the login then says so, and the
    // password button lifts the block.
    f2.ui.Edit12->setText(QStringLiteral("11111"));
    tour.step("wrong inspector password", {}, [&] { f2.BitBtn5Click(); });
    tour.picture(f2, QStringLiteral("operations-blocked"));
    tour.step("login while blocked", {QStringLiteral("login-locked")}, [&] { f1.Button2Click(); });
    showPage(f2.ui.TabSheet2);
    f2.ui.Edit12->setText(QStringLiteral("12345"));
    tour.step("password button", {}, [&] { f2.BitBtn12Click(); });

    f2.fiscal.RadioButton2->setChecked(true);
    f2.fiscal.Edit10->setText(QStringLiteral("0200"));
    f2.fiscal.Edit11->setText(QStringLiteral("0001"));
    tour.step("fiscal report refused", {QStringLiteral("fiscal-report-refused")}, [&] { f2.BitBtn5Click(); });
    f2.fiscal.Edit10->setText(QStringLiteral("0001"));
    f2.fiscal.Edit11->setText(QStringLiteral("0200"));

    // The password button enabled "Выполнить" before any kind of report was chosen.
    showPage(f2.ui.TabSheet3);
    tour.step("no report kind", {QStringLiteral("eklz-no-kind")}, [&] { f2.BitBtn7Click(); });
    f2.eklz.RadioButton4->setChecked(true);
    f2.eklz.Edit23->setText(QStringLiteral("0000"));
    tour.picture(f2, QStringLiteral("eklz-reports"));
    f2.eklz.RadioButton7->setChecked(true);
    f2.eklz.Edit60->setText(QStringLiteral("999"));
    tour.step("EKLZ report refused", {QStringLiteral("eklz-report-refused")}, [&] { f2.BitBtn7Click(); });

    tour.step(
        "archive closing cancelled", {QStringLiteral("archive-confirm"), QStringLiteral("archive-cancelled")},
        [&] { f2.BitBtn10Click(); }, false);
    f2.eklz.Edit23->setText(QStringLiteral("1111"));
    tour.step("wrong administrator password",
              {QString(), QStringLiteral("archive-refused"), QStringLiteral("admin-wrong-password")},
              [&] { f2.BitBtn10Click(); });

    showPage(f2.ui.TabSheet4);
    f2.clock.Edit26->setText(QStringLiteral("0000"));
    tour.picture(f2, QStringLiteral("date-time"));
    const QString hour = f2.clock.Edit24->text();
    f2.clock.Edit24->setText(QString::number(hour.toInt() - 1));
    tour.step("clock set back", {QStringLiteral("date-refused")}, [&] { f2.BitBtn9Click(); });
    f2.clock.Edit24->setText(QStringLiteral("Чч"));
    tour.step("conversion error", {QStringLiteral("conversion-error")}, [&] { f2.BitBtn9Click(); });
    f2.clock.Edit24->setText(hour);
    tour.step("winter time within the hour",
              {QStringLiteral("winter-time-confirm"), QStringLiteral("winter-time-refused")},
              [&] { f2.BitBtn6Click(); });

    // ---- The faulty register: the open shift, and silence (7 s each).
    if (!faultyPort.isEmpty()) {
        usePort(faultyPort);
        showPage(f2.ui.TabSheet9);
        tour.step("open shift", {QStringLiteral("shift-open")}, [&] { f2.BitBtn8Click(); });
        showPage(f2.ui.TabSheet3);
        tour.step("no answer", {QStringLiteral("no-answer")}, [&] { f2.BitBtn1Click(); });
        tour.step("login without answer", {QStringLiteral("login-no-answer")}, [&] { f1.Button2Click(); });
    }
    return tour.failures() == 0 ? 0 : 1;
}
