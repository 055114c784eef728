// Walks the console through its windows against a running register (the emulator) and saves a
// picture of each window and of each message box it shows: the pictures of the user guide.
//   screenshot-tour --port PATH --out DIR
#include "login/application.h"
#include "link/qt_serial_port.h"
#include "toolkit/handlers.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

namespace {

// Message boxes as the console shows them, each saved as a picture and closed at once.
class PictureDialogs : public Dialogs {
public:
    explicit PictureDialogs(QString dir) : dir_(std::move(dir)) {}
    QString nextName; // the picture's name for the next box
    bool confirmAnswer = true;

    void ShowMessage(const QString &text) override { save(QMessageBox::NoIcon, text, QMessageBox::Ok); }
    bool ConfirmOkCancel(const QString &text) override
    {
        save(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel);
        return confirmAnswer;
    }
    void ShowError(const QString &text) override { save(QMessageBox::Critical, text, QMessageBox::Ok); }

private:
    void save(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons)
    {
        QMessageBox box(icon, MessageBoxDialogs::title(), text, buttons);
        box.show();
        QApplication::processEvents();
        const QString name = nextName.isEmpty() ? QStringLiteral("message-%1").arg(++count_) : nextName;
        box.grab().save(dir_ + u'/' + name + QStringLiteral(".png"));
        std::printf("%s.png: %s\n", qPrintable(name), qPrintable(text));
        nextName.clear();
    }
    QString dir_;
    int count_ = 0;
};

void settle(int ms = 100)
{
    QTimer t;
    t.setSingleShot(true);
    QEventLoop loop;
    QObject::connect(&t, &QTimer::timeout, &loop, &QEventLoop::quit);
    t.start(ms);
    loop.exec();
}

void save(QWidget &w, const QString &dir, const QString &name)
{
    settle();
    w.grab().save(dir + u'/' + name + QStringLiteral(".png"));
    std::printf("%s.png\n", qPrintable(name));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const qsizetype portAt = args.indexOf(QStringLiteral("--port"));
    const qsizetype outAt = args.indexOf(QStringLiteral("--out"));
    if (portAt < 0 || outAt < 0 || portAt + 1 >= args.size() || outAt + 1 >= args.size()) {
        std::fputs("usage: screenshot-tour --port PATH --out DIR\n", stderr);
        return 2;
    }
    const QString dir = args.at(outAt + 1);
    QDir().mkpath(dir);
    InstallQtTranslation();
    app.setStyleSheet(AppStyleSheet);

    PictureDialogs dialogs(dir);
    DeviceLink link(std::make_unique<QtSerialPort>());
    AppContext context{link, dialogs, [] {}};
    AppWindows w(context);
    TForm1 &f1 = w.Form1;
    TForm2 &f2 = w.Form2;

    f1.ui.ComboBox1->setCurrentText(args.at(portAt + 1));
    f1.show();
    f1.ui.Edit2->setText(QStringLiteral("8153"));
    save(f1, dir, QStringLiteral("login"));
    w.AboutBox.show();
    save(w.AboutBox, dir, QStringLiteral("about"));
    w.AboutBox.hide();

    RunHandler(dialogs, [&] { f1.Button2Click(); });
    if (!f2.isVisible()) {
        std::fputs("screenshot-tour: the login did not reach the main window\n", stderr);
        return 1;
    }
    RunHandler(dialogs, [&] { f2.BitBtn11Click(); });
    save(f2, dir, QStringLiteral("state"));

    f2.ui.PageControl1->setCurrentWidget(f2.ui.TabSheet1);
    f2.ui.Edit12->setText(QStringLiteral("12345"));
    f2.reg.Edit2->setText(QStringLiteral("000000077777"));
    f2.reg.Edit3->setText(QStringLiteral("771234567890"));
    f2.reg.Edit4->setText(QStringLiteral("12345"));
    save(f2, dir, QStringLiteral("registration"));

    f2.ui.PageControl1->setCurrentWidget(f2.ui.TabSheet2);
    f2.fiscal.RadioButton1->setChecked(true);
    save(f2, dir, QStringLiteral("fiscal-report"));

    f2.ui.PageControl1->setCurrentWidget(f2.ui.TabSheet3);
    f2.eklz.RadioButton4->setChecked(true);
    f2.eklz.Edit23->setText(QStringLiteral("0000"));
    save(f2, dir, QStringLiteral("eklz-reports"));

    f2.ui.PageControl1->setCurrentWidget(f2.ui.TabSheet4);
    f2.clock.Edit26->setText(QStringLiteral("0000"));
    save(f2, dir, QStringLiteral("date-time"));

    // A few message boxes the inspector meets.
    dialogs.nextName = QStringLiteral("winter-time-confirm");
    dialogs.confirmAnswer = false;
    RunHandler(dialogs, [&] { f2.BitBtn6Click(); });
    dialogs.confirmAnswer = true;
    dialogs.nextName = QStringLiteral("winter-time-confirm-ok");
    RunHandler(dialogs, [&] { f2.BitBtn6Click(); });
    f2.clock.Edit24->setText(QStringLiteral("Чч"));
    dialogs.nextName = QStringLiteral("conversion-error");
    RunHandler(dialogs, [&] { f2.BitBtn9Click(); });
    return 0;
}
