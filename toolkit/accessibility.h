#pragma once

class QWidget;

// A window that assistive technologies announce as a dialog: a plain QWidget window is a "filler"
// to them, which a screen reader does not present as a window to answer.
void ExposeAsDialog(QWidget *window);
