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
    box.setTextFormat(Qt::PlainText); // a port name or a register text is never markup
    box.exec();
}

bool MessageBoxDialogs::ConfirmOkCancel(const QString &text)
{
    QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Ok | QMessageBox::Cancel,
                    activeParent());
    box.setTextFormat(Qt::PlainText);
    // Every question asks before something that cannot be undone: Enter and Esc both cancel.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

void MessageBoxDialogs::ShowError(const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok, activeParent());
    box.setTextFormat(Qt::PlainText);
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
