#pragma once
#include <QDialog>

#include "ui_about_box.h"

// The about window: the program's title, version and where to get support.
class AboutBox : public QDialog
{
    Q_OBJECT
  public:
    explicit AboutBox(QWidget *parent = nullptr);

    Ui::TAboutBox ui;
};
