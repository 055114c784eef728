#pragma once
#include <QDate>
#include <QDialog>
#include <QString>

#include <optional>

class Journal;
class QDateEdit;

// The entries of the days from..to as a table for a spreadsheet: UTF-8 with a byte order mark,
// fields separated by ';', the page's columns (the time with its date). The file is replaced
// whole or not at all; false with *error in words.
bool exportJournalCsv(const Journal &journal, QDate from, QDate to, const QString &path, QString *error);
// A field as the spreadsheet must read it: text never taken for a formula, quoted when needed.
QString csvField(const QString &text);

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
