/*
 * Builds the about dialog from its generated form and lets its OK button accept it.
 */
#include "taboutbox.h"

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    ui.setupUi(this);
    connect(ui.OKButton, &QPushButton::clicked, this, &QDialog::accept);
}
