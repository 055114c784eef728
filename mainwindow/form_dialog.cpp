/*
 * Shared set-up for form dialogs: one function builds the rows and the wired OK and Cancel
 * buttons, the other prepares a pair of date fields from the journal.
 */
#include "mainwindow/form_dialog.h"

#include "record/journal.h"

#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

#include <algorithm>

namespace
{
constexpr int MinFieldWidth = 250;
} // namespace

QPushButton *layOutFormDialog(QDialog *dialog, const QList<QPair<QString, QWidget *>> &rows,
                              const QString &okText)
{
    auto *form = new QFormLayout(dialog);
    // The larger of the two widths wins, so a field that already asks for 400 keeps it and one
    // with no minimum gets 250.
    for (const auto &[label, field] : rows) {
        // Room for a name or an address as typed, not a field's default of a dozen letters.
        field->setMinimumWidth(std::max(field->minimumWidth(), MinFieldWidth));
        form->addRow(label, field);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    if (!okText.isEmpty())
        ok->setText(okText);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    form->addRow(buttons);
    return ok;
}

void setUpJournalDays(const Journal &journal, QDateEdit *from, QDateEdit *to)
{
    const QList<QDate> days = journal.days();
    // Only the start is given a date here; the end keeps whatever date its caller gives it.
    from->setDate(days.isEmpty() ? QDate::currentDate() : days.first());
    for (QDateEdit *edit : {from, to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
}
