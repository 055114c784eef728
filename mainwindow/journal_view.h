#pragma once
#include "record/journal_columns.h"

#include <QDate>
#include <QWidget>

#include <memory>

class Journal;
struct JournalEntry;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QThread;
class QTimer;


// The «Журнал» page: one day's entries, oldest first, scrolled to the newest. It reads the day
// from its end, the newest entries first (a big day file off the window's thread), more on
// scrolling to the top or on «Показать ранние записи»; refresh() adds only what was appended.
// A line that breaks the chain of digests is red, with the break in words.
class JournalView : public QWidget
{
    Q_OBJECT
  public:
    static constexpr int EntriesAtOnce = 5000;

    explicit JournalView(QWidget *parent = nullptr);
    ~JournalView() override;

    // The journal shown; not owned. Reads the chosen day once the page is shown.
    void setJournal(Journal *journal);
    QDate day() const;
    void setDay(QDate day);
    bool isLoading() const;

  public slots:
    // Adds the entries appended since the last read (call after an append), and follows the
    // clock past midnight when the page shows today.
    void refresh();
    // Reads the next EntriesAtOnce entries before the first shown.
    void showEarlier();
    // Checks the whole journal for the entry whose digest a protocol printed (typed or pasted,
    // spaces and line breaks aside) on a thread of its own, then shows the answer
    // `--verify-journal --expect` gives (digestChecked).
    void checkAgainstDigest(const QString &digest);

  signals:
    // A read has been shown (the first, an earlier part, or an append).
    void loaded();
    // The answer of checkAgainstDigest is shown.
    void digestChecked();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    struct Chunk;
    class Model;
    void reload();
    void startRead(qint64 end);
    void applyChunk(const std::shared_ptr<Chunk> &chunk, quint64 generation);
    void catchUp();
    void armMidnight();
    void showDetails();
    void updateState();

    Journal *m_journal = nullptr;
    QDateEdit *m_day;
    QPushButton *m_earlier;
    QPushButton *m_byDigest;
    QLabel *m_state;
    QLabel *m_digestAnswer;
    QLabel *m_empty;
    QTableView *m_table;
    QPlainTextEdit *m_details;
    Model *m_model;
    QTimer *m_midnight;
    QThread *m_reader = nullptr;
    QThread *m_digestCheck = nullptr;
    quint64 m_generation = 0;
    bool m_catchUpAfterRead = false;
    bool m_stale = true; // the day is read when the page is next shown
    QDate m_today;       // the day that was today when the page last looked
};
