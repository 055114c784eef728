#pragma once
#include "closings_review.h"
#include "page_signals.h"
#include "register_session.h"
#include "toolkit/app_context.h"

#include <QHash>
#include <optional>

#include "ui_device_state_page.h"

// The «Состояние ФР» page: the register's state as read, and the walk through the fiscal
// memory's day totals, which «Прервать» stops.
class DeviceStatePage : public PageSignals
{
  public:
    DeviceStatePage(RegisterSession &session, AppContext &app, QWidget *tab);

    // Draws the page from the snapshot: a part not read shows its design caption, never a value
    // of an earlier read or of another register.
    void showState(const RegisterSnapshot &s);

    void onReadDayTotals();

    // The walk's closings from the snapshot, with their anomalies (none: the walk has not run).
    static std::optional<ClosingsReview> ReviewOf(const RegisterSnapshot &s);

  private:
    // The page's controls by their design names (the window's control() finds them so).
    Ui::DeviceStatePage ui;
    // The walk's panel and «Прервать» keep their room while hidden: the window keeps its size.
    void keepSizeThroughTheWalk();

    RegisterSession &session_;
    AppContext &app_;
    QPushButton *const readDayTotalsButton;
    QPushButton *const stopWalkButton;    // «Прервать», seen while the walk runs
    QLabel *const walkPanel;              // what the walk is doing, or why it ended
    class ClosingsPanel *const closings_; // the closings read, below the count
    class QLabel *const lockLabel_;       // the lock as read at the login and since
    class QLabel *const clockDifferenceLabel_;
    // The values as designed, put back for a part not read.
    QHash<QWidget *, QString> designTexts_;
};
