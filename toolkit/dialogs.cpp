#include "toolkit/dialogs.h"
#include "link/device_link.h"

#include <QApplication>
#include <QMessageBox>

const QString &MessageBoxDialogs::title()
{
    static const QString t = QStringLiteral("Программа фининспектора");
    return t;
}

static QWidget *activeParent()
{
    return QApplication::activeWindow();
}

void MessageBoxDialogs::ShowMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, title(), text, QMessageBox::Ok, activeParent());
    box.exec();
}

bool MessageBoxDialogs::ConfirmOkCancel(const QString &text)
{
    QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Ok | QMessageBox::Cancel,
                    activeParent());
    // Every question asks before something that cannot be undone: Enter and Esc both cancel.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void MessageBoxDialogs::ShowError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok, activeParent());
    box.exec();
}

void SettlingDialogs::ShowMessage(const QString &text)
{
    link_.settleFailedOperations();
    shown_.ShowMessage(text);
}

void SettlingDialogs::ShowError(const QString &text)
{
    link_.settleFailedOperations();
    shown_.ShowError(text);
}
