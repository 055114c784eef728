#pragma once
#include <QList>
#include <QPair>
#include <QString>

class Journal;
class QDateEdit;
class QDialog;
class QPushButton;
class QWidget;

// Lays a dialog out as a form: a row for each (label, field) in the order given, which is also the
// tab order (a label's & is its field's shortcut), then OK and Cancel wired to accept and reject.
// okText renames OK when given. Returns the OK button, for the caller to enable.
QPushButton *layOutFormDialog(QDialog *dialog, const QList<QPair<QString, QWidget *>> &rows,
                              const QString &okText = {});

// A dialog's from..to days of the journal: picked on a calendar, shown as dd.MM.yyyy, from starting
// at the journal's first day (today when it has none).
void setUpJournalDays(const Journal &journal, QDateEdit *from, QDateEdit *to);
