#pragma once
#include <QWidget>

class Journal;
class QDateEdit;
class QLabel;
class QTableWidget;

// The «Журнал» page: one day's entries, oldest first, scrolled to the newest.
class JournalView : public QWidget
{
    Q_OBJECT
  public:
    explicit JournalView(QWidget *parent = nullptr);

    // The journal shown; not owned. Rereads the chosen day.
    void setJournal(Journal *journal);
    QDate day() const;
    void setDay(QDate day);

  public slots:
    // Rereads the chosen day (after an operation wrote an entry, or the day changed).
    void refresh();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    Journal *m_journal = nullptr;
    QDateEdit *m_day;
    QTableWidget *m_table;
    QLabel *m_empty;
};
