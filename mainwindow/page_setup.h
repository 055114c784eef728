#pragma once
#include <QWidget>

// The page's content in a scroll area filling its tab page: on a screen too low (or too narrow)
// for the page the content scrolls, and a field the focus comes to is scrolled into view; the
// window asks for the room the content wants, not for a scroll area's guess.
void ScrollPageContent(QWidget *tab);

// Scrolls the page so that `widget` (on it) is in sight, as the focus does by itself.
void ScrollIntoSight(QWidget *widget);

// A page's controls (its Designer form) set up on its tab page, for a page class to hold from
// its first member on.
// `scroll` false: a page short enough for any screen, whose controls stay the tab page's own.
template <typename Form> Form SetUpOn(QWidget *tab, bool scroll = true)
{
    Form form;
    form.setupUi(tab);
    if (scroll)
        ScrollPageContent(tab);
    return form;
}
