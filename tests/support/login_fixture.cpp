/*
 * Drives a login through the real widgets and separates what it did from what the main window did
 * afterwards. A show filter on the main window notes how many port events and messages existed at
 * that moment; the login queries then cut their lists at those marks, or return everything while
 * the window has not been shown.
 */
#include "login_fixture.h"
#include "show_watch.h"

#include <QEvent>
#include <QTest>

LoginFixture::LoginFixture()
{
    form1.setMainWindow(form2.get());
    form1.setAboutBox(&aboutBox);
    // Only the first show sets the marks; a later one would count the main window's own traffic as
    // part of the login.
    showWatch_ = std::make_unique<ShowWatch>([this] {
        if (eventsAtMainWindow_ < 0) {
            eventsAtMainWindow_ = static_cast<qsizetype>(port->events().size());
            messagesAtMainWindow_ = dialogs.texts().size();
        }
    });
    form2->installEventFilter(showWatch_.get());
    form1.show();
}

LoginFixture::~LoginFixture()
{
    // form2 belongs to the base fixture and outlives this class's members, so the filter is taken
    // off while both still exist.
    form2->removeEventFilter(showWatch_.get());
}

void LoginFixture::login(const QString &password)
{
    form1.control<QLineEdit>("Edit2")->setText(password);
    if (password.isEmpty())
        QTest::keyClick(form1.control<QLineEdit>("Edit2"), Qt::Key_Return);
    else
        QTest::mouseClick(form1.control<QPushButton>("Button2"), Qt::LeftButton);
}

qsizetype LoginFixture::loginEventCount() const
{
    return mainWindowShown() ? eventsAtMainWindow_ : static_cast<qsizetype>(port->events().size());
}

QList<QByteArray> LoginFixture::loginWrites() const
{
    QList<QByteArray> out;
    const auto &events = port->events();
    for (qsizetype i = 0; i < loginEventCount(); ++i)
        if (events[i].kind == SimulatedPort::Event::Write)
            out.append(events[i].bytes);
    return out;
}

QList<int> LoginFixture::loginSleeps() const
{
    QList<int> out;
    const auto &events = port->events();
    for (qsizetype i = 0; i < loginEventCount(); ++i)
        if (events[i].kind == SimulatedPort::Event::Sleep)
            out.append(events[i].ms);
    return out;
}

QStringList LoginFixture::loginMessages() const
{
    const QStringList all = dialogs.texts();
    return mainWindowShown() ? all.mid(0, messagesAtMainWindow_) : all;
}
