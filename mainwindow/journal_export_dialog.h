#pragma once
#include <QDate>
#include <QDialog>
#include <QString>

#include <optional>

class Journal;
class QDateEdit;

// Asks where to save a table, offering .xlsx and CSV; a name without either suffix gets the chosen
// filter's. `suggested` is without a suffix. Empty when the inspector cancelled.
QString askSpreadsheetPath(QWidget *parent, const QString &title, const QString &suggested);

// «Экспорт журнала»: the range of days, then the file.
class JournalExportDialog : public QDialog
{
    Q_OBJECT
  public:
    JournalExportDialog(const Journal &journal, QWidget *parent = nullptr);
    QDate from() const;
    QDate to() const;

    // Asks for the range and the file and writes it; the result in words for the status bar or
    // a message (plain text), nothing when the inspector cancelled.
    static std::optional<QString> run(QWidget *parent, const Journal &journal);

  private:
    QDateEdit *m_from;
    QDateEdit *m_to;
};
