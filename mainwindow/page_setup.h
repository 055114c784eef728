#pragma once
#include <QWidget>

// A page's controls (its Designer form) set up on its tab page, for a page class to hold from
// its first member on.
template <typename Form> Form SetUpOn(QWidget *tab)
{
    Form form;
    form.setupUi(tab);
    return form;
}
