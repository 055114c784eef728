/*
 * Shows the reviewed closings in a table and gives the same rows out as clipboard text, CSV or an
 * .xlsx sheet. ClosingsPanel puts each new review into ClosingsModel, which serves the view and
 * the writers alike through cells() and rowAt(). Row numbers here are the model's, newest first,
 * the reverse of the review's own order. The outcome of a copy or an export leaves the panel as
 * text through resultToShow; exportCsv() only returns its text, and the button's handler emits it.
 */
#include "closings_table.h"
#include "record/file_io.h"
#include "mainwindow/journal_export_dialog.h"
#include "record/journal_export.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

void ClosingsModel::setReview(const ClosingsReview &review)
{
    // The review may change only between these two calls: they make an attached view drop its old
    // indexes and ask for the row count again.
    beginResetModel();
    review_ = review;
    endResetModel();
}

int ClosingsModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(review_.rows.size());
}

int ClosingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QStringList ClosingsModel::cells(int row) const
{
    // The view, the clipboard and the CSV file all take their text from here, so they agree. An
    // erased record shows a dash, not the 31.15.2127 its bytes would give.
    const ClosingRow &r = rowAt(row);
    return {QString::number(r.closing.number), r.erased ? QStringLiteral("—") : ClosingDateText(r.closing),
            r.markTexts().join(QStringLiteral("; "))};
}

QVariant ClosingsModel::data(const QModelIndex &index, int role) const
{
    // rowAt() counts back from the end of the list, so a row past the last one would give it a
    // negative index.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ClosingRow &row = rowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tooltip repeats the cell, so marks too long for the column can still be read.
        return cells(index.row()).at(index.column());
    case Qt::BackgroundRole:
        // An anomaly stands out on its row; the end of the records is no anomaly.
        return row.marks.isEmpty() ? QVariant() : QBrush(QColor(255, 214, 214));
    case Qt::ForegroundRole:
        // Dark text on that light shade: a dark theme's text is light.
        return row.marks.isEmpty() ? QVariant() : QBrush(Qt::black);
    case Qt::TextAlignmentRole:
        return index.column() == Number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

QVariant ClosingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The titles stand in the order of the Column enum, which indexes them.
    static const char16_t *const titles[] = {u"№ гашения", u"Дата", u"Отметки"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(titles[section]) : QVariant();
}

namespace
{
// Ctrl+C in the table copies its rows: taken before the window's Ctrl+C (the state's values),
// as an edit with the focus takes it.
class ClosingsView : public QTableView
{
  public:
    ClosingsView(QWidget *parent, std::function<void()> copy) : QTableView(parent), copy_(std::move(copy)) {}

  protected:
    bool event(QEvent *event) override
    {
        // Qt sends ShortcutOverride before it fires a shortcut. Accepting it makes the keys arrive
        // as an ordinary key press, which keyPressEvent() then handles; otherwise a window
        // shortcut on the same keys would take them.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            event->accept();
            return true;
        }
        return QTableView::event(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Caught before the base class, whose own copy takes the current cell only.
        if (event->matches(QKeySequence::Copy)) {
            copy_();
            return;
        }
        QTableView::keyPressEvent(event);
    }

  private:
    std::function<void()> copy_;
};

QStringList Titles(const ClosingsModel &model)
{
    QStringList titles;
    for (int c = 0; c < model.columnCount(); ++c)
        titles << model.headerData(c, Qt::Horizontal).toString();
    return titles;
}
} // namespace

QString ClosingsAsText(const ClosingsModel &model, QList<int> rows)
{
    if (rows.isEmpty()) {
        for (int r = 0; r < model.rowCount(); ++r)
            rows << r;
    }
    // A selection may list its rows in the order they were picked; sorted, they come out as the
    // table shows them.
    std::sort(rows.begin(), rows.end());
    QStringList lines{Titles(model).join(u'\t')};
    for (int r : rows)
        lines << model.cells(r).join(u'\t');
    return lines.join(u'\n') + u'\n';
}

bool WriteClosingsCsv(const ClosingsModel &model, const QString &path, QString *error)
{
    // Marks of one row are joined with a semicolon, which is also the separator here, so each
    // field has to pass through csvField.
    const auto line = [](const QStringList &fields) {
        QStringList quoted;
        for (const QString &field : fields)
            quoted << csvField(field);
        return quoted.join(QLatin1Char(';')).toUtf8() + "\r\n";
    };
    QByteArray text = "\xEF\xBB\xBF" + line(Titles(model)); // a byte order mark: a spreadsheet reads UTF-8
    for (int r = 0; r < model.rowCount(); ++r)
        text += line(model.cells(r));
    return replaceFileAtomically(
        path,
        [&text](const QString &temp, QString *why) {
            int err = 0;
            const int fd = openRegularFile(temp, O_WRONLY | O_TRUNC, &err);
            if (fd < 0) {
                *why = fileErrorText(err, PathKind::File, temp);
                return false;
            }
            const bool written = writeAll(fd, text);
            // Saved at once: close() may overwrite errno before the error text is made.
            const int writeErr = errno;
            ::close(fd);
            if (!written)
                *why = fileErrorText(writeErr, PathKind::File, temp);
            return written;
        },
        error);
}

bool WriteClosingsXlsx(const ClosingsModel &model, const QString &path, QString *error)
{
    return writeXlsxSheet(
        path, QStringLiteral("Гашения"), Titles(model), {12, 12, 60},
        [&model](const std::function<bool(const QList<XlsxCell> &)> &add, QString *) {
            for (int r = 0; r < model.rowCount(); ++r) {
                const ClosingRow &row = model.rowAt(r);
                // An impossible day gives an invalid QDate, and the cell falls back to text:
                // 31.02.2024 is written as those characters, a real day as a date.
                const QDate date(2000 + row.closing.year, row.closing.month, row.closing.day);
                // A date the memory holds that is no date stays as it reads.
                const XlsxCell dateCell = !row.erased && date.isValid()
                                              ? XlsxCell(date)
                                              : XlsxCell(model.cells(r).at(ClosingsModel::Date));
                if (!add({double(row.closing.number), dateCell, model.cells(r).at(ClosingsModel::Marks)}))
                    break;
            }
            return true;
        },
        error);
}

ClosingsPanel::ClosingsPanel(QWidget *parent)
    : QWidget(parent), summary_(new QLabel(this)),
      table_(new ClosingsView(this, [this] { copySelection(); })),
      exportButton_(new QPushButton(QStringLiteral("Экспорт в таблицу…"), this))
{
    setObjectName(QStringLiteral("ClosingsPanel"));
    summary_->setObjectName(QStringLiteral("ClosingsSummary"));
    // Plain text keeps anything in the summary from being read as markup.
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    table_->setObjectName(QStringLiteral("ClosingsTable"));
    table_->setAccessibleName(QStringLiteral("Гашения в фискальной памяти"));
    // The view takes no ownership: the model is a member of the panel, and showReview() refills it
    // rather than replacing it, so it is set once.
    table_->setModel(&model_);
    // copySelection() relies on this: selectedRows() lists only rows selected across all their
    // columns.
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One stop for Tab: the arrows, PgUp/PgDn, Home and End move inside the table, Tab leaves it.
    table_->setTabKeyNavigation(false);
    table_->verticalHeader()->hide();
    // Rows of one height: the view then lays out thousands of them without measuring each.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // With a font 16 pixels high a row takes 22, and the minimum height set below is 110: four
    // rows and room for the header.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Both widths are measured on sample text in the table's font, so they follow its size; the
    // trailing underscores leave some spare room.
    table_->setColumnWidth(ClosingsModel::Number,
                           table_->fontMetrics().horizontalAdvance(QStringLiteral("№ гашения__")));
    table_->setColumnWidth(ClosingsModel::Date,
                           table_->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000____")));
    // Four rows at least; the table takes the rest of the page's height.
    table_->setMinimumHeight(table_->verticalHeader()->defaultSectionSize() * 5);
    exportButton_->setObjectName(QStringLiteral("ExportClosingsButton"));
    connect(exportButton_, &QPushButton::clicked, this, [this] {
        // No value means the file dialog was cancelled, and nothing is shown. A failed export does
        // come back as text.
        if (const std::optional<QString> result = exportCsv())
            emit resultToShow(*result);
    });

    // The part after the tab is only shown in the menu as a hint; the keys themselves are handled
    // in ClosingsView.
    auto *copy = new QAction(QStringLiteral("Копировать\tCtrl+C"), table_);
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    auto *exportAction = new QAction(QStringLiteral("Экспорт в таблицу…"), table_);
    // Going through the button keeps one rule for both: click() does nothing while the button is
    // disabled, so an empty table is not exported from the menu either.
    connect(exportAction, &QAction::triggered, exportButton_, &QPushButton::click);
    table_->addActions({copy, exportAction});
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->addWidget(summary_, 1);
    top->addWidget(exportButton_, 0, Qt::AlignTop);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    // Tab as the eye goes: the export button above the table first.
    QWidget::setTabOrder(exportButton_, table_);
    // Starts in the unread state, once the model and all the widgets it touches are in place.
    showReview(std::nullopt);
}

void ClosingsPanel::showReview(const std::optional<ClosingsReview> &review)
{
    // Without a review an empty one goes in, so the rows of an earlier walk do not stay on show.
    model_.setReview(review.value_or(ClosingsReview{}));
    exportButton_->setEnabled(review && !review->rows.isEmpty());
    if (!review) {
        summary_->setText(QStringLiteral("Гашения не прочитаны: нажмите «Запросить»."));
        return;
    }
    // The counts' line breaks after a sentence or a count, never between a name and its count.
    static const QRegularExpression innerSpace(QStringLiteral("(?<![,.]) "));
    // Spaces not preceded by a comma or full stop become non-breaking. In «Гашений: 12.
    // Отклонения: дата назад: 1.» the line can break only after «12.».
    const QString counts = QStringLiteral("Гашений: %1. Отклонения: %2.")
                               .arg(review->countText(), review->countsText())
                               .replace(innerSpace, QString(QChar::Nbsp));
    // The end text is added after the replacement, so its own spaces still let the line wrap.
    summary_->setText(counts + QStringLiteral("\nКонец чтения: %1.").arg(review->endText()));
}

void ClosingsPanel::copySelection()
{
    // Stays empty when nothing is selected; ClosingsAsText then takes the whole table, and the
    // count reported below follows the same rule.
    QList<int> rows;
    for (const QModelIndex &index : table_->selectionModel()->selectedRows())
        rows << index.row();
    QApplication::clipboard()->setText(ClosingsAsText(model_, rows));
    emit resultToShow(QStringLiteral("Гашения скопированы в буфер обмена: %1 стр.")
                          .arg(rows.isEmpty() ? model_.rowCount() : rows.size()));
}

std::optional<QString> ClosingsPanel::exportCsv()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents folder can be unknown or not yet created; the dialog then starts in the home
    // folder.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path = askSpreadsheetPath(window(), QStringLiteral("Экспорт гашений"),
                                            QDir(folder).filePath(QStringLiteral("Гашения")));
    if (path.isEmpty())
        return std::nullopt;
    QString error;
    // The chosen path decides the format: what isXlsxPath does not recognise is written as CSV.
    // Both writers put the reason for a failure into error, which becomes the result.
    if (!(isXlsxPath(path) ? WriteClosingsXlsx(model_, path, &error)
                           : WriteClosingsCsv(model_, path, &error)))
        return error;
    return QStringLiteral("Гашения выгружены: ") + QDir::toNativeSeparators(path);
}
