/*
 * Gives the about dialog a title bar with system menu and close button, and lets its OK button
 * accept it.
 */
#include "about_box.h"
#include "toolkit/wayland_title_bar.h"

AboutBox::AboutBox(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui.setupUi(this);
    AddOwnTitleBarOnWayland(this);
    connect(ui.OKButton, &QPushButton::clicked, this, &QDialog::accept);
}
