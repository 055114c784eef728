#pragma once
#include <QDialog>

#include "ui_taboutbox.h"

// The about window: the program's title, version and where to get support.
class TAboutBox : public QDialog
{
    Q_OBJECT
  public:
    explicit TAboutBox(QWidget *parent = nullptr);

    Ui::TAboutBox ui;
};
