#include "device_state_page.h"
#include "register_identity.h"
#include "closings_table.h"
#include "link/fiscal_memory_map.h"
#include "link/register_reader.h"
#include "page_setup.h"
#include "state_read.h"
#include "toolkit/busy_indicator.h"
#include "toolkit/conversions.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"
#include "toolkit/inputs.h"
#include "toolkit/operation_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QScopeGuard>
#include <QStyle>
#include <algorithm>

namespace
{
using namespace fm;

// The walk reads a record per closed day, some 23 ms each on the line: it tells how far it has
// come every few records (about 0.1 s).
constexpr int ProgressEveryRecords = 4;

const QString DiagnosticsWaiting = QStringLiteral("Идет диагностика ФР! Подождите...");
const QString DiagnosticsStopped = QStringLiteral("Диагностика прервана пользователем");

// How far the walk has come, in the terms of the page (the day totals, as Edit39 will count
// them), and how fast: the records a second and the time since it began.
QString WalkProgress(const DayClosing &last, int perSecond, qint64 seconds)
{
    return QStringLiteral("Прочитано итогов дня: %1, последний: %2.%3.%4\nСкорость: %5 зап./с, прошло %6:%7")
        .arg(last.number)
        .arg(TwoDigits(last.day), TwoDigits(last.month))
        .arg(2000 + last.year)
        .arg(perSecond)
        .arg(seconds / 60)
        .arg(seconds % 60, 2, 10, QChar('0'));
}

QString WalkProgress(const DayClosing &last, const QElapsedTimer &since)
{
    const qint64 ms = std::max<qint64>(since.elapsed(), 1);
    return WalkProgress(last, int(qint64(last.number) * 1000 / ms), ms / 1000);
}

// Panel5 held, while the walk counts, at the size its widest progress text takes: a new count then
// repaints the panel alone, where a panel that changes its size lays the whole window out again
// (some 5 ms an update, a twentieth of the walk; measured). Released when the walk ends.
class ProgressPanelHold
{
  public:
    explicit ProgressPanelHold(QLabel *panel) : panel_(panel)
    {
        // The walk reads at most 0x1000 records; figures and dates all have the same width; it
        // reads some 40 records a second and takes under two minutes.
        panel_->setText(DiagnosticsWaiting + '\n' + WalkProgress({4095, 31, 12, 99}, 9999, 99 * 60 + 59));
        panel_->hide();
        panel_->show(); // lays the window out at once
        panel_->setFixedSize(panel_->size());
    }
    ~ProgressPanelHold()
    {
        panel_->setMinimumSize(0, 0);
        panel_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    ProgressPanelHold(const ProgressPanelHold &) = delete;
    ProgressPanelHold &operator=(const ProgressPanelHold &) = delete;

  private:
    QLabel *panel_;
};

} // namespace

DeviceStatePage::DeviceStatePage(RegisterSession &session, AppContext &app, QWidget *tab)
    : ui(SetUpOn<Ui::DeviceStatePage>(tab)), session_(session), app_(app), readDayTotalsButton(ui.BitBtn11),
      stopWalkButton(ui.StopDiagnosticsButton), walkPanel(ui.Panel5), closings_(new ClosingsPanel(ui.Bevel1)),
      lockLabel_(new QLabel(tab)), clockDifferenceLabel_(new QLabel(tab))
{
    // The lock and the clock's difference below the clock, the closings below their count.
    const auto addRow = [this](const QString &caption, QLabel *value, const char *name) {
        value->setObjectName(QLatin1StringView(name));
        value->setTextFormat(Qt::PlainText);
        value->setWordWrap(true);
        value->setMinimumWidth(value->fontMetrics().averageCharWidth() * 40); // a line or two, not four
        // A reader says the value itself (the label's text) with its caption as the description.
        value->setAccessibleDescription(caption.chopped(1));
        auto *label = new QLabel(caption, value->parentWidget());
        label->setBuddy(value);
        const int row = ui.stateLayout->rowCount();
        ui.stateLayout->addWidget(label, row, 0);
        ui.stateLayout->addWidget(value, row, 1);
    };
    addRow(QStringLiteral("Часы ФР и ПК:"), clockDifferenceLabel_, "StateClockDifference");
    addRow(QStringLiteral("Блокировка:"), lockLabel_, "LockState");
    lockLabel_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    ui.bevel1Layout->addWidget(closings_, 1);
    connect(closings_, &ClosingsPanel::resultToShow, this, &PageSignals::resultToShow);
    // «не менее 4095 (чтение прервано)» fits the count whole.
    ui.Edit39->setFixedWidth(ui.Edit39->fontMetrics().horizontalAdvance(DayTotalCountText(4095, true)) + 16);
    readDayTotalsButton->setIcon(tab->style()->standardIcon(QStyle::SP_DialogOkButton));
    OnClick(readDayTotalsButton, app_.dialogs, [this] { onReadDayTotals(); });
    BusyIndicator::AllowStop(stopWalkButton); // the one input a running walk takes
    for (QLineEdit *edit :
         {ui.Edit27, ui.Edit28, ui.Edit29, ui.Edit32, ui.Edit38, ui.Edit40, ui.Edit39, ui.Edit41, ui.Edit42,
          ui.Edit43, ui.Edit33, ui.Edit34, ui.Edit35, ui.Edit36, ui.Edit37}) {
        designTexts_.insert(edit, edit->text());
        ShowAsValue(edit); // drawn as a value, not as an input
    }
    for (QLabel *label : {ui.Label35, ui.Label36, ui.Label8, ui.Label9, ui.Label11})
        designTexts_.insert(label, label->text());
    keepSizeThroughTheWalk();
}

// The walk's progress panel and «Прервать» show only while it runs: their room is kept while
// they are hidden, so the window and the page around them stay as they were.
void DeviceStatePage::keepSizeThroughTheWalk()
{
    KeepRoomWhenHidden(ui.Panel5);
    KeepRoomWhenHidden(ui.StopDiagnosticsButton);
    // The panel says three lines while the walk counts (what it does, how far it has come, how
    // fast): their height is kept for its row from the start.
    const QString designText = ui.Panel5->text();
    ui.Panel5->setText(QStringLiteral("—\n—\n—"));
    const int threeLines = ui.Panel5->sizeHint().height();
    ui.Panel5->setText(designText);
    if (auto *grid = qobject_cast<QGridLayout *>(ui.BitBtn11->parentWidget()->layout())) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(ui.BitBtn11), &row, &column, &rowSpan, &columnSpan);
        grid->setRowMinimumHeight(row, std::max(grid->rowMinimumHeight(row), threeLines));
    }
}

// The state page drawn from the snapshot: a part not read shows its design caption, never a
// value of an earlier read or of another register.
void DeviceStatePage::showState(const RegisterSnapshot &s)
{
    const auto put = [this](QWidget *widget, const std::optional<QString> &value) {
        const QString text = value.value_or(designTexts_.value(widget));
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            ShowWhole(edit, text);
        else
            static_cast<QLabel *>(widget)->setText(text);
    };
    const auto known = [](bool has, const QString &text) { return has ? std::optional(text) : std::nullopt; };
    put(ui.Edit27, s.factoryNumber);
    put(ui.Label35, known(s.shiftOpen.has_value(), s.shiftOpen.value_or(false) ? QStringLiteral("ОТКРЫТА")
                                                                               : QStringLiteral("ЗАКРЫТА")));
    put(ui.Label36, known(s.fiscal.has_value(), s.fiscal.value_or(false) ? QStringLiteral("ФИСКАЛЬНЫЙ")
                                                                         : QStringLiteral("НЕ фискальный")));

    const auto &r = s.registrations;
    const bool registration = r && !r->date.isEmpty();
    put(ui.Edit28, known(r.has_value(), r ? QString::number(r->count) : QString()));
    put(ui.Edit40, known(registration, r ? r->number : QString()));
    put(ui.Edit38, known(registration, r ? r->inn : QString()));
    put(ui.Label8, known(registration, r ? r->date : QString()));
    if (r) {
        ui.Label4->setVisible(r->count != 0);
        ui.Label8->setVisible(r->count != 0);
    }

    const auto &a = s.activations;
    const bool activation = a && !a->date.isEmpty();
    put(ui.Edit29, known(a.has_value(), a ? QString::number(a->count) : QString()));
    put(ui.Edit32, known(activation, a ? a->eklzNumber : QString()));
    put(ui.Label9, known(activation, a ? a->date : QString()));
    put(ui.Label11,
        known(activation && a->archiveClosed.has_value(),
              a && a->archiveClosed.value_or(false) ? QStringLiteral("ЗАКРЫТ") : QStringLiteral("ОТКРЫТ")));
    if (a) {
        for (QLabel *label : {ui.Label7, ui.Label9, ui.Label10, ui.Label11})
            label->setVisible(a->count != 0);
    }

    const auto &t = s.dayTotals;
    put(ui.Edit39, known(t.has_value(), t ? DayTotalCountText(t->count, t->stopped) : QString()));
    // A stopped walk knows no last closing: the memory may hold later ones.
    const bool closing = t && t->count != 0 && !t->stopped;
    put(ui.Edit41, known(closing, t ? QString::number(t->day) : QString()));
    put(ui.Edit42, known(closing, t ? QString::number(t->month) : QString()));
    put(ui.Edit43, known(closing, t ? QString::number(t->year) : QString()));

    // The register's own clock values, faulty ones too.
    const auto &c = s.clock;
    put(ui.Edit33, known(c.has_value(), QString::number(c ? c->day : 0)));
    put(ui.Edit34, known(c.has_value(), QString::number(c ? c->month : 0)));
    put(ui.Edit35, known(c.has_value(), QString::number(c ? c->year : 0)));
    put(ui.Edit36, known(c.has_value(), QString::number(c ? c->hour : 0)));
    put(ui.Edit37, known(c.has_value(), QString::number(c ? c->minute : 0)));
    clockDifferenceLabel_->setText(c ? c->differenceAsRead() : QString());
    lockLabel_->setText(session_.lock().inWords());
    closings_->showReview(ReviewOf(s));
}

std::optional<ClosingsReview> DeviceStatePage::ReviewOf(const RegisterSnapshot &s)
{
    if (!s.dayTotals)
        return std::nullopt;
    return s.dayTotals->review;
}

void DeviceStatePage::onReadDayTotals()
{
    // «Прервать» asks the walk to stop before its next read; it is seen only while a walk runs.
    bool stopAsked = false;
    QPushButton *stop = stopWalkButton;
    const QMetaObject::Connection stopClick =
        QObject::connect(stop, &QAbstractButton::clicked, stop, [&stopAsked] { stopAsked = true; });
    const auto stopGone = qScopeGuard([&] {
        QObject::disconnect(stopClick);
        stop->setVisible(false);
    });
    stop->setVisible(true);
    ScrollIntoSight(stop); // with the progress beside it, on a screen too small for the page
    const ProgressPanelHold panelHold(walkPanel);
    walkPanel->setText(DiagnosticsWaiting);
    walkPanel->window()->repaint(); // the panel must be seen before the window blocks in the walk
    std::optional<DayTotalWalk> walk;
    bool finished = false;
    bool stopped = false;
    QElapsedTimer since;
    since.start();
    // Kept in the session before the walk's operation ends, so that its journal entry keeps the
    // count and every anomaly as data: a protocol made from the journal later names them too.
    const auto noteClosings = [&](bool stoppedHere) {
        RegisterSnapshot::DayTotals dayTotals;
        dayTotals.stopped = stoppedHere;
        dayTotals.count = int(walk->closings().size());
        if (dayTotals.count != 0) {
            const DayClosing &last = walk->closings().last();
            dayTotals.day = last.day;
            dayTotals.month = last.month;
            dayTotals.year = last.year;
        }
        dayTotals.review = ReviewClosings(walk->closings(), walk->ending(), stoppedHere);
        session_.update([&dayTotals](RegisterSnapshot &s) {
            s.dayTotals = dayTotals;
            s.dayTotalsReadAt = QDateTime::currentDateTime();
        });
    };
    // The records read must all be of the session's register: one that was swapped on the cable
    // while the walk ran would mix two memories. Nothing is kept for either then.
    const auto sameRegisterAtTheEnd = [&](OperationRun &run) {
        const RegisterOnLine online = ReadRegisterOnLine(run, session_);
        if (online.verdict == RegisterOnLine::Same)
            return true;
        if (online.verdict == RegisterOnLine::Other) {
            const QString known = session_.snapshot().factoryNumber.value_or(QString());
            session_.adoptFactoryNumber(online.found); // said and journalled as a switch
            run.link().markUnconfirmed(QStringLiteral("гашения не засчитаны: в конце чтения на линии другой ФР"));
            run.tell(QStringLiteral("Подключён другой ФР: заводской номер %1 (был %2)").arg(online.found, known) +
                     QStringLiteral("\nПрочитанные гашения не засчитаны: они могут быть с двух ФР."));
        } else if (online.verdict == RegisterOnLine::Unsure) {
            run.link().markUnconfirmed(QStringLiteral("гашения не засчитаны: заводской номер не прочитан надёжно"));
        }
        return false;
    };
    const auto readAll = [&](OperationRun &run) {
        walk.emplace(run.link());
        for (int records = 1;; ++records) {
            if (stopAsked) {
                if (!sameRegisterAtTheEnd(run))
                    return;
                // What was read is kept, as a least count: never taken for the memory's count.
                noteClosings(true);
                run.link().markCancelled();
                run.tell(DiagnosticsStopped);
                stopped = true;
                return;
            }
            const DayTotalWalk::Step step = walk->next();
            if (step == DayTotalWalk::Step::Failed) {
                // A count that stopped at a short record would be too low: none is shown.
                run.fail(*walk->failure(), {DiagnosticsError, false, false});
                return;
            }
            if (step == DayTotalWalk::Step::Finished)
                break;
            if (records % ProgressEveryRecords == 0 && !walk->closings().isEmpty())
                walkPanel->setText(DiagnosticsWaiting + '\n' + WalkProgress(walk->closings().last(), since));
            // Between two reads the window paints, takes a click on «Прервать» and answers a screen
            // reader (the busy indicator drops all other input while the port is open): a look at
            // the window waits one read at most, not the whole walk.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (!sameRegisterAtTheEnd(run))
            return;
        noteClosings(false);
        finished = true;
    };
    OperationRun::Run(
        app_, OperationInfo{OperationKind::DayTotals, QStringLiteral("диагностика"), {}, QStringLiteral("Диагностика ФП завершена")},
        readAll, {texts::PortNotOpened, [this](const QString &text) { walkPanel->setText(text); }});
    if (!finished && !stopped)
        return;

    if (stopped)
        return; // the panel says it was stopped
    walkPanel->setVisible(false);
    stop->setVisible(false);
    walkPanel->window()->repaint();
}
