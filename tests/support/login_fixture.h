#pragma once
#include "console_fixture.h"
#include "about_box.h"
#include "login_window.h"

#include <QList>
#include <QStringList>
#include <memory>

// The login window shown on a simulated port, wired to the main window and the about window as
// at start-up. Showing the main window reads the register on its own: what the login itself did
// is what happened before the main window was shown.
struct LoginFixture : ConsoleFixture {
    LoginFixture();
    ~LoginFixture();

    // Types the password and presses Button2 (Enter in Edit2 when the password is empty).
    void login(const QString &password);

    QList<QByteArray> loginWrites() const;
    QList<int> loginSleeps() const;
    QStringList loginMessages() const;
    bool mainWindowShown() const { return eventsAtMainWindow_ >= 0; }

    LoginWindow form1{context};
    AboutBox aboutBox;

  private:
    qsizetype loginEventCount() const;

    std::unique_ptr<QObject> showWatch_;
    qsizetype eventsAtMainWindow_ = -1;
    qsizetype messagesAtMainWindow_ = -1;
};
