#pragma once
#include "closings_review.h"

#include <QAbstractTableModel>
#include <QWidget>

class QLabel;
class QTableView;
class QPushButton;

// The closings as a table, newest first: number, date, marks. A model over the review, so a
// memory of thousands of closings is drawn a screen at a time.
class ClosingsModel : public QAbstractTableModel
{
  public:
    enum Column { Number, Date, Marks, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void setReview(const ClosingsReview &review);
    const ClosingsReview &review() const { return review_; }
    const ClosingRow &rowAt(int row) const { return review_.rows.at(review_.rows.size() - 1 - row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The cells of a row as text, in the columns' order.
    QStringList cells(int row) const;

  private:
    ClosingsReview review_;
};

// The given rows (all when none) with the columns' titles first, tab-separated, for the clipboard.
QString ClosingsAsText(const ClosingsModel &model, QList<int> rows = {});
// Every row as CSV for a spreadsheet (fields quoted as the journal's export does), replacing the
// file whole or not at all; false with *error in words.
bool WriteClosingsCsv(const ClosingsModel &model, const QString &path, QString *error);
// The same as one sheet of a .xlsx: the number as a number, the date as a date.
bool WriteClosingsXlsx(const ClosingsModel &model, const QString &path, QString *error);

// Below the day-total count: the anomalies counted, why the walk ended, and the table, which
// copies (Ctrl+C, its context menu) and exports as .xlsx or CSV.
class ClosingsPanel : public QWidget
{
    Q_OBJECT
  public:
    explicit ClosingsPanel(QWidget *parent);
    // Nothing: the walk has not run (or what it read is gone).
    void showReview(const std::optional<ClosingsReview> &review);
    void copySelection();
    // Asks for the file and writes it; the result in words, nothing when the inspector cancelled.
    std::optional<QString> exportCsv();

    const ClosingsModel &model() const { return model_; }

  signals:
    // What the table did, in words for the status bar (plain text): rows copied, the file
    // written, or why not.
    void resultToShow(const QString &text);

  private:
    ClosingsModel model_;
    QLabel *summary_;
    QTableView *table_;
    QPushButton *exportButton_;
};
