#include "mainwindow/journal_view.h"

#include "record/file_io.h"
#include "record/journal.h"
#include "record/journal_chain.h"
#include "record/journal_check_notes.h"
#include "mainwindow/protocol.h"

#include <QAbstractTableModel>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Below this the newest entries are read at once: less than a frame's work.
constexpr qint64 ReadInPlaceBytes = 256 * 1024;
// More appended than this since the last look (another console's day): read anew from the end.
constexpr qint64 CatchUpBytes = 1024 * 1024;

const QColor BrokenText(0xb0, 0x00, 0x00);
const QColor BrokenBackground(0xff, 0xe4, 0xe4);

} // namespace

// Types the view's own members hold: a named namespace, since a member of a class with linkage
// may not have a type of no linkage (the unity build puts this file in another's unit).
namespace journal_view
{
struct Row {
    JournalEntry entry;
    bool damaged = false; // not an entry: the mark says what
    QString mark;         // the break of the chain at this line, in words
};

struct FileId {
    quint64 device = 0, inode = 0;
    bool operator==(const FileId &) const = default;
};
} // namespace journal_view
using journal_view::FileId;
using journal_view::Row;

namespace
{

// Where the chain breaks in one day file: the line's offset, the break in words.
using Marks = QHash<qint64, QString>;

Marks marksOf(const QList<JournalBreak> &breaks, const QString &fileName, Marks marks = {})
{
    for (const JournalBreak &b : breaks)
        if (b.offset >= 0 && QFileInfo(b.file).fileName() == fileName && !marks.contains(b.offset))
            marks.insert(b.offset, breakText(b));
    return marks;
}

// Rows for lines that start at `offset` one after the other, marked as the journal's check found.
QList<Row> rowsOf(const QList<QByteArray> &lines, qint64 offset, const Marks &marks)
{
    QList<Row> rows;
    rows.reserve(lines.size());
    for (const QByteArray &line : lines) {
        Row row;
        if (auto entry = parseJournalLine(line))
            row.entry = *entry;
        else
            row.damaged = !line.trimmed().isEmpty();
        row.mark = marks.value(offset);
        offset += line.size() + 1;
        if (row.damaged || row.entry.when.isValid() || !row.mark.isEmpty()) // empty lines show nothing
            rows.append(row);
    }
    return rows;
}
} // namespace

namespace
{
// A cell as the page shows it: what came from outside (the port, the register's number, the
// parameters typed) is bounded and isolated, so that it cannot turn the row around it. The details
// show the entry in full (a state read's values run long), within a wider bound.
constexpr int MaxDetailsText = 4096;
QString shownCellText(const JournalEntry &entry, int column, bool answered, int max = MaxProtocolText,
                      const QString &timeFormat = QStringLiteral("HH:mm:ss"))
{
    const QString text = journalCellText(entry, column, answered, timeFormat);
    const bool outside = column == Port || column == FactoryNumber || column == Parameters;
    return outside && !text.isEmpty() ? isolatedText(text, max) : text;
}
} // namespace

// What one read of the day file gives.
struct JournalView::Chunk {
    QList<Row> rows;
    std::shared_ptr<ChainChecker> checker; // the whole journal's check, on a first read
    Marks marks;                           // its breaks in this file
    qint64 start = 0, end = 0;
    bool reachedStart = false;
    bool exists = true;
    FileId file;
    QString error;
};

class JournalView::Model : public QAbstractTableModel
{
  public:
    using QAbstractTableModel::QAbstractTableModel;

    QList<Row> rows;
    QSet<QString> answered; // the Sent entries whose outcome is shown
    // The check of the whole journal, the same one --verify-journal makes, carried on over what
    // is appended; and its breaks in this file.
    std::shared_ptr<ChainChecker> checker;
    Marks marks;
    qint64 start = 0, end = 0;
    bool reachedStart = true;
    FileId file;
    QString error;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : JournalColumnCount;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return journalColumnTitle(section);
        return {};
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rows.size())
            return {};
        const Row &row = rows[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            if (row.damaged)
                return index.column() == Result ? row.mark : QString();
            return shownCellText(row.entry, index.column(), answered.contains(row.entry.id));
        case Qt::ForegroundRole:
            return row.mark.isEmpty() ? QVariant() : QVariant(BrokenText);
        case Qt::BackgroundRole:
            return row.mark.isEmpty() ? QVariant() : QVariant(BrokenBackground);
        case Qt::TextAlignmentRole:
            return index.column() == Duration ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        default:
            return {};
        }
    }

    void clear()
    {
        beginResetModel();
        rows.clear();
        answered.clear();
        checker.reset();
        marks.clear();
        start = end = 0;
        reachedStart = true;
        file = {};
        error.clear();
        endResetModel();
    }
    void noteAnswers(const QList<Row> &added)
    {
        bool any = false;
        for (const Row &row : added)
            if (!row.entry.sentId.isEmpty()) {
                answered.insert(row.entry.sentId);
                any = true;
            }
        if (any && !rows.isEmpty())
            emit dataChanged(index(0, Result), index(int(rows.size()) - 1, Result));
    }
    void prepend(const QList<Row> &added)
    {
        if (added.isEmpty())
            return;
        beginInsertRows({}, 0, int(added.size()) - 1);
        rows = added + rows;
        endInsertRows();
        noteAnswers(added);
    }
    void append(const QList<Row> &added)
    {
        if (added.isEmpty())
            return;
        beginInsertRows({}, int(rows.size()), int(rows.size() + added.size()) - 1);
        rows += added;
        endInsertRows();
        noteAnswers(added);
    }
};

JournalView::JournalView(QWidget *parent)
    : QWidget(parent), m_day(new QDateEdit(QDate::currentDate())),
      m_earlier(new QPushButton(QStringLiteral("Показать ранние записи"))),
      m_byDigest(new QPushButton(QStringLiteral("Проверить по отпечатку из протокола…"))),
      m_state(new QLabel), m_digestAnswer(new QLabel),
      m_empty(new QLabel(QStringLiteral("Записей за этот день нет"))), m_table(new QTableView),
      m_details(new QPlainTextEdit), m_model(new Model(this)), m_midnight(new QTimer(this)),
      m_today(QDate::currentDate())
{
    m_day->setObjectName(QStringLiteral("journalDay"));
    m_day->setCalendarPopup(true);
    m_day->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    auto *dayLabel = new QLabel(QStringLiteral("День:"));
    dayLabel->setBuddy(m_day);
    m_earlier->setObjectName(QStringLiteral("journalEarlier"));
    m_earlier->setVisible(false);
    m_state->setObjectName(QStringLiteral("journalState"));
    m_state->setTextFormat(Qt::PlainText);
    m_state->setWordWrap(true);
    m_empty->setObjectName(QStringLiteral("journalEmpty"));
    m_byDigest->setObjectName(QStringLiteral("journalByDigest"));
    m_byDigest->setToolTip(
        QStringLiteral("Найти в журнале запись, отпечаток (SHA-256) которой напечатан в протоколе"));
    m_digestAnswer->setObjectName(QStringLiteral("journalDigestAnswer"));
    m_digestAnswer->setTextFormat(Qt::PlainText);
    m_digestAnswer->setWordWrap(true);
    m_digestAnswer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_digestAnswer->setVisible(false);

    m_table->setObjectName(QStringLiteral("journalTable"));
    m_table->setAccessibleName(QStringLiteral("Записи журнала за день"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->setVisible(false);
    // One height for every row: no row is measured, however many there are.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics metrics = m_table->fontMetrics();
    const auto fit = [&](int column, const QString &sample) {
        header->resizeSection(column, std::max(metrics.horizontalAdvance(sample),
                                               metrics.horizontalAdvance(journalColumnTitle(column))) +
                                          16);
    };
    fit(Time, QStringLiteral("00:00:00"));
    fit(Port, QStringLiteral("/dev/ttyUSB0"));
    fit(FactoryNumber, QStringLiteral("0000000000"));
    fit(Operation, QStringLiteral("фискальный отчёт"));
    fit(Duration, QStringLiteral("0 мин 00 с"));
    header->setSectionResizeMode(Parameters, QHeaderView::Stretch);
    header->setSectionResizeMode(Result, QHeaderView::Stretch);

    m_details->setObjectName(QStringLiteral("journalDetails"));
    m_details->setAccessibleName(QStringLiteral("Подробности записи"));
    m_details->setReadOnly(true);
    m_details->setMaximumHeight(metrics.height() * 8);
    m_details->setPlaceholderText(QStringLiteral("Выберите запись, чтобы увидеть её полностью"));

    auto *top = new QHBoxLayout;
    top->addWidget(dayLabel);
    top->addWidget(m_day);
    top->addWidget(m_earlier);
    top->addStretch();
    top->addWidget(m_byDigest);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_state);
    layout->addWidget(m_digestAnswer);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_empty);
    layout->addWidget(m_details);

    connect(m_day, &QDateEdit::dateChanged, this, &JournalView::reload);
    connect(m_earlier, &QPushButton::clicked, this, &JournalView::showEarlier);
    connect(m_byDigest, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString digest = QInputDialog::getText(
            this, QStringLiteral("Проверка по отпечатку"),
            QStringLiteral("Отпечаток записи из протокола (SHA-256, 64 шестнадцатеричные цифры):"),
            QLineEdit::Normal, {}, &ok);
        if (ok)
            checkAgainstDigest(digest);
    });
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == 0 && m_table->verticalScrollBar()->maximum() > 0)
            showEarlier();
    });
    // The details follow the selected row, and what the rows say of it (an answer appended later).
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &JournalView::showDetails);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &JournalView::showDetails);
    connect(m_model, &QAbstractItemModel::modelReset, this, &JournalView::showDetails);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &JournalView::showDetails);
    m_midnight->setSingleShot(true);
    connect(m_midnight, &QTimer::timeout, this, [this] {
        refresh();
        armMidnight();
    });
    armMidnight();
    updateState();
}

JournalView::~JournalView()
{
    ++m_generation;
    if (m_reader) {
        m_reader->wait(); // a bounded read: the last EntriesAtOnce lines at most
        delete m_reader;
    }
    if (m_digestCheck) {
        m_digestCheck->wait();
        delete m_digestCheck;
    }
}

void JournalView::setJournal(Journal *journal)
{
    m_journal = journal;
    reload();
}

QDate JournalView::day() const
{
    return m_day->date();
}

void JournalView::setDay(QDate day)
{
    m_day->setDate(day); // reads through dateChanged when the day differs
}

bool JournalView::isLoading() const
{
    return m_reader != nullptr;
}

void JournalView::armMidnight()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime next(now.date().addDays(1), QTime(0, 0, 1));
    m_midnight->start(int(std::clamp<qint64>(now.msecsTo(next), 1000, 24 * 3600 * 1000)));
}

// Nothing is read while the page is hidden: the journal costs nothing until it is looked at.
void JournalView::reload()
{
    ++m_generation;
    m_catchUpAfterRead = false;
    m_model->clear();
    m_details->clear();
    m_stale = !isVisible();
    if (!m_stale)
        startRead(-1);
    updateState();
}

// Reads up to EntriesAtOnce lines before `end` (-1: the file's end), off this thread when that
// is more than a moment's work.
void JournalView::startRead(qint64 end)
{
    if (m_reader) // its result is stale if the day changed; the read is made again then
        return;
    if (!m_journal) {
        updateState();
        return;
    }
    const QString path = m_journal->dayFilePath(m_day->date());
    const QString folder = m_journal->folder();
    const Marks known = m_model->marks;
    auto chunk = std::make_shared<Chunk>();
    const auto read = [chunk, path, folder, end, known] {
        int err = 0;
        Fd file{openRegularFile(path, O_RDONLY, &err)};
        struct stat st {
        };
        if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
            chunk->exists = err != ENOENT;
            if (chunk->exists)
                chunk->error =
                    QStringLiteral("Журнал недоступен: ") + fileErrorText(err, PathKind::File, path);
            return;
        }
        chunk->file = {quint64(st.st_dev), quint64(st.st_ino)};
        chunk->end = end < 0 ? st.st_size : end;
        TailLines tail = readLinesBefore(file.fd, chunk->end, EntriesAtOnce);
        if (end < 0 && tail.lastTorn && !tail.lines.isEmpty()) {
            // A line being written right now (or cut short): read again once it is whole.
            chunk->end -= tail.lines.last().size();
            tail.lines.removeLast();
        }
        chunk->marks = known;
        if (end < 0) {
            chunk->checker = std::make_shared<ChainChecker>(checkJournalWithNotes(folder));
            chunk->marks = marksOf(chunk->checker->breaks(), QFileInfo(path).fileName());
        }
        chunk->start = tail.start;
        chunk->reachedStart = tail.start == 0;
        chunk->rows = rowsOf(tail.lines, tail.start, chunk->marks);
    };

    const quint64 generation = m_generation;
    // The first read checks the whole journal: its size decides.
    qint64 bytes = end;
    if (end < 0)
        for (const QFileInfo &day : QDir(folder).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files))
            bytes += day.size();
    if (bytes <= ReadInPlaceBytes) {
        read();
        applyChunk(chunk, generation);
        return;
    }
    m_reader = QThread::create(read);
    connect(m_reader, &QThread::finished, this, [this, chunk, generation] {
        m_reader->deleteLater();
        m_reader = nullptr;
        applyChunk(chunk, generation);
    });
    updateState();
    m_reader->start();
}

void JournalView::applyChunk(const std::shared_ptr<Chunk> &chunk, quint64 generation)
{
    if (generation != m_generation) { // the day changed meanwhile
        if (!m_reader)
            startRead(-1);
        return;
    }
    Model &model = *m_model;
    const bool first = model.rows.isEmpty() && model.end == 0;
    if (!chunk->error.isEmpty()) {
        model.error = chunk->error;
    } else if (chunk->exists) {
        const int firstVisible = m_table->rowAt(0);
        const qsizetype added = chunk->rows.size();
        model.error.clear();
        model.start = chunk->start;
        model.reachedStart = chunk->reachedStart;
        model.file = chunk->file;
        model.marks = chunk->marks;
        if (chunk->checker)
            model.checker = chunk->checker;
        if (first) {
            model.end = chunk->end;
            model.append(chunk->rows);
            m_table->scrollToBottom();
            QTimer::singleShot(0, m_table, [table = m_table] { table->scrollToBottom(); });
        } else {
            model.prepend(chunk->rows);
            // The rows shown stay where they were.
            if (firstVisible >= 0)
                m_table->scrollTo(model.index(int(firstVisible + added), 0),
                                  QAbstractItemView::PositionAtTop);
        }
    }
    updateState();
    if (m_catchUpAfterRead) {
        m_catchUpAfterRead = false;
        catchUp();
    }
    emit loaded();
}

void JournalView::showEarlier()
{
    if (m_reader || m_model->reachedStart || !m_journal)
        return;
    startRead(m_model->start);
}

void JournalView::refresh()
{
    const QDate today = QDate::currentDate();
    if (today != m_today) {
        const bool showedToday = m_day->date() == m_today;
        m_today = today;
        armMidnight();
        if (showedToday) {
            setDay(today);
            return;
        }
    }
    if (m_stale)
        return;
    if (m_reader) {
        m_catchUpAfterRead = true;
        return;
    }
    catchUp();
}

// The lines appended since the last read, added as rows; anything else (a new file, a big
// growth) reads the day anew.
void JournalView::catchUp()
{
    if (!m_journal)
        return;
    Model &model = *m_model;
    const QString path = m_journal->dayFilePath(m_day->date());
    int err = 0;
    Fd file{openRegularFile(path, O_RDONLY, &err)};
    struct stat st {
    };
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        if (err != ENOENT || !model.rows.isEmpty() || !model.error.isEmpty())
            reload();
        return;
    }
    const FileId id{quint64(st.st_dev), quint64(st.st_ino)};
    if (!model.error.isEmpty() || (model.end > 0 && !(id == model.file)) || st.st_size < model.end ||
        st.st_size - model.end > CatchUpBytes || (model.end == 0 && model.rows.isEmpty())) {
        reload();
        return;
    }
    if (st.st_size == model.end)
        return;
    QList<QByteArray> lines;
    const qint64 from = model.end;
    qint64 consumed = 0;
    forEachLine(file.fd, model.end, [&](const QByteArray &line, bool complete) {
        if (complete) { // a line still being written is read next time
            if (model.checker)
                model.checker->feed(JournalLine{path, 0, from + consumed, line, true});
            lines.append(line);
            consumed += line.size() + 1;
        }
        return complete;
    });
    model.end += consumed;
    if (model.checker)
        model.marks = marksOf(model.checker->breaks(), QFileInfo(path).fileName(), model.marks);
    const bool atBottom = m_table->verticalScrollBar()->value() == m_table->verticalScrollBar()->maximum();
    model.append(rowsOf(lines, from, model.marks));
    updateState();
    if (atBottom)
        m_table->scrollToBottom();
    emit loaded();
}

void JournalView::updateState()
{
    const Model &model = *m_model;
    QStringList state;
    if (!model.error.isEmpty())
        state << model.error;
    if (m_reader)
        state << QStringLiteral("Чтение журнала…");
    qsizetype broken = 0;
    for (const Row &row : model.rows)
        broken += !row.mark.isEmpty();
    const qsizetype breaks = model.checker ? model.checker->breaks().size() : 0;
    if (broken || breaks)
        state << QStringLiteral(
                     "Цепочка записей нарушена: нарушений в журнале — %1, строк этого дня, "
                     "отмеченных красным, — %2. Проверка всего журнала: fininspector --verify-journal")
                     .arg(std::max(broken, breaks))
                     .arg(broken);
    else if (model.checker && model.error.isEmpty() && !m_reader) {
        // What the check proves, and what it cannot: a journal rewritten whole is a whole chain too.
        const JournalCheck check = model.checker->result();
        if (check.entries > 0)
            state << QStringLiteral(
                         "Цепочка записей цела от первой записи журнала до последней (№ %1): каждая "
                         "запись ссылается на предыдущую. Что журнал не переписан после протокола, "
                         "доказывает только отпечаток, напечатанный в протоколе.")
                         .arg(check.lastSequence);
    }
    m_state->setText(state.join(u'\n'));
    m_state->setVisible(!state.isEmpty());
    m_earlier->setVisible(!model.reachedStart && !model.rows.isEmpty());
    m_earlier->setEnabled(!m_reader);
    m_empty->setVisible(model.rows.isEmpty() && !m_reader && model.error.isEmpty() && !m_stale);
}

void JournalView::showDetails()
{
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    const QModelIndex current = selected.isEmpty() ? QModelIndex() : selected.first();
    if (!current.isValid() || current.row() >= m_model->rows.size()) {
        m_details->clear();
        return;
    }
    const Row &row = m_model->rows[current.row()];
    QStringList lines;
    if (!row.mark.isEmpty())
        lines << QStringLiteral("Целостность: ") + row.mark;
    if (!row.damaged) {
        const bool answered = m_model->answered.contains(row.entry.id);
        for (int column = 0; column < JournalColumnCount; ++column) {
            const QString text = shownCellText(row.entry, column, answered, MaxDetailsText,
                                               QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
            if (!text.isEmpty())
                lines << journalColumnTitle(column) + QStringLiteral(": ") + text;
        }
        for (const QString &found : entryFindings(row.entry))
            lines << isolatedText(found, MaxDetailsText);
        if (!row.entry.sentId.isEmpty())
            lines << QStringLiteral("Результат запроса, отправленного записью ") + row.entry.sentId;
        lines << QStringLiteral("Запись ") + row.entry.id + QStringLiteral(", SHA-256 ") + row.entry.digest;
    }
    m_details->setPlainText(lines.join(u'\n'));
}

// A hidden table has no final height yet: the page scrolls to the newest entry again once shown.
void JournalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        reload();
    else
        refresh();
    m_table->scrollToBottom();
    // Once the page is laid out the table has its final height: only then is the newest row
    // shown whole at the bottom.
    QTimer::singleShot(0, m_table, [table = m_table] { table->scrollToBottom(); });
}

void JournalView::checkAgainstDigest(const QString &digest)
{
    if (!m_journal || m_digestCheck)
        return;
    QString typed = digest;
    typed.remove(QRegularExpression(QStringLiteral("\\s")));
    // Said in the page's words rather than the command's («--expect»).
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!hex.match(typed).hasMatch()) {
        m_digestAnswer->setText(
            QStringLiteral("Отпечаток из протокола — 64 шестнадцатеричные цифры (0–9, a–f); "
                           "введено знаков: %1.")
                .arg(typed.size()));
        m_digestAnswer->setVisible(true);
        emit digestChecked();
        return;
    }
    // The command's own check and words: one verifier for the page and the command line. It reads
    // the whole journal (years of it, maybe): off the window's thread.
    struct Answer {
        int exit = 0;
        QString text;
    };
    auto answer = std::make_shared<Answer>();
    m_digestCheck = QThread::create([answer, typed, folder = m_journal->folder()] {
        QTextStream out(&answer->text);
        answer->exit = runVerifyJournal({QStringLiteral("--expect"), typed, folder}, out);
    });
    connect(m_digestCheck, &QThread::finished, this, [this, answer] {
        m_digestCheck->deleteLater();
        m_digestCheck = nullptr;
        m_byDigest->setEnabled(true);
        QString verdict;
        switch (answer->exit) {
        case VerifyWhole:
            verdict = QStringLiteral("Запись из протокола в журнале, журнал цел.\n");
            break;
        case VerifyBroken:
            verdict = QStringLiteral("Журнал нарушен.\n");
            break;
        case VerifyNotFound:
            verdict = QStringLiteral("Записи из протокола в журнале нет.\n");
            break;
        default:
            break;
        }
        m_digestAnswer->setText(verdict + answer->text.trimmed());
        emit digestChecked();
    });
    m_byDigest->setEnabled(false);
    m_digestAnswer->setText(QStringLiteral("Проверка журнала по отпечатку…"));
    m_digestAnswer->setVisible(true);
    m_digestCheck->start();
}
