/*
 * Shows one day of a journal in a read-only table under a date picker. The picker holds the chosen
 * day, and nothing else stores it. A changed date or a newly set journal leads to refresh(), which
 * reads that day again and refills the table from the start. Showing the page only scrolls; it
 * reads nothing.
 */
#include "record/journal_view.h"

#include "record/journal.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{
// The values index the header labels and the texts in refresh(), so a new column needs the same
// position in all three. ColumnCount stays last: counting from 0, it equals 7.
enum Column { Time, Port, FactoryNumber, Operation, Parameters, Result, Duration, ColumnCount };
}

JournalView::JournalView(QWidget *parent)
    : QWidget(parent), m_day(new QDateEdit(QDate::currentDate())), m_table(new QTableWidget(0, ColumnCount)),
      m_empty(new QLabel(QStringLiteral("Записей за этот день нет")))
{
    m_day->setObjectName(QStringLiteral("journalDay"));
    m_day->setCalendarPopup(true);
    m_day->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    auto *dayLabel = new QLabel(QStringLiteral("День:"));
    dayLabel->setBuddy(m_day);

    m_table->setObjectName(QStringLiteral("journalTable"));
    m_table->setAccessibleName(QStringLiteral("Операции за день"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Время"), QStringLiteral("Порт"),
                                        QStringLiteral("Заводской №"), QStringLiteral("Операция"),
                                        QStringLiteral("Параметры"), QStringLiteral("Результат"),
                                        QStringLiteral("Длительность")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setVisible(false);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call above, which sets every column and would undo these two exceptions.
    header->setSectionResizeMode(Parameters, QHeaderView::Stretch);
    header->setSectionResizeMode(Result, QHeaderView::Stretch);

    m_empty->setObjectName(QStringLiteral("journalEmpty"));

    auto *top = new QHBoxLayout;
    top->addWidget(dayLabel);
    top->addWidget(m_day);
    top->addStretch();
    // Installed on this widget, so the parentless widgets added below become its children and are
    // deleted with it.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table);
    layout->addWidget(m_empty);

    connect(m_day, &QDateEdit::dateChanged, this, &JournalView::refresh);
    // No journal is set yet, so this leaves zero rows and the empty-day label visible.
    refresh();
}

void JournalView::setJournal(Journal *journal)
{
    // The raw pointer is used on every later refresh, so the journal must outlive this page or be
    // replaced first; null empties the table.
    m_journal = journal;
    refresh();
}

QDate JournalView::day() const
{
    return m_day->date();
}

void JournalView::setDay(QDate day)
{
    m_day->setDate(day); // refreshes through dateChanged when the day differs
}

void JournalView::refresh()
{
    const QList<JournalEntry> entries = m_journal ? m_journal->readDay(m_day->date()) : QList<JournalEntry>{};
    // Shrinking deletes the surplus rows with their items: going from 5 entries to 3 drops rows 3
    // and 4.
    m_table->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const JournalEntry &entry = entries[row];
        // Filled by position in the order of Column; a forgotten last text would compile and show
        // a blank cell.
        const QString texts[ColumnCount] = {
            entry.when.toLocalTime().toString(QStringLiteral("HH:mm:ss")),
            entry.port,
            entry.factoryNumber,
            entry.operation,
            parametersText(entry),
            outcomeText(entry),
            durationText(entry.durationMs),
        };
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            item->setToolTip(texts[column]); // the stretched columns may cut long texts
            if (column == Duration)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table owns the item and deletes the one it replaces, so repeated refreshes do
            // not leak.
            m_table->setItem(row, column, item);
        }
    }
    m_empty->setVisible(entries.isEmpty());
    if (!entries.isEmpty())
        m_table->scrollToBottom();
}

// A hidden table has no final height yet: the page scrolls to the newest entry again once shown.
void JournalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_table->scrollToBottom();
}
