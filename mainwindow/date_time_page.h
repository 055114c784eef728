#pragma once
#include "page_signals.h"
#include "register_session.h"
#include "toolkit/app_context.h"

#include <QDateTime>
#include <optional>

#include "ui_date_time_page.h"

// The «Дата и время» page: the register's clock read and set, and the switch to winter time.
class DateTimePage : public PageSignals
{
  public:
    DateTimePage(RegisterSession &session, AppContext &app, QWidget *tab);

    // Reads the register's clock into the snapshot, this page and the report pages' end dates.
    // False when the register could not be asked (the port did not open) or did not answer: the
    // rest of the same action then sends nothing more.
    bool readClock();
    // The clock fields from the snapshot: the clock the register gave, or empty with «не прочитано».
    void showClock();
    // The register's clock against the PC's, with the time of the read; nothing when not read.
    void showClockDifference();
    bool setClockInputsValid() const;
    bool winterPasswordGiven() const { return !adminPasswordEdit->text().isEmpty(); }
    // Enables what the window's rules allow.
    void enableActions(bool setClock, bool winterTime);

    void onSetClock();
    void onSwitchToWinterTime();

    // Another register answers: what was typed for the one before goes.
    void clearInputs();

  private:
    // The page's controls by their design names (the window's control() finds them so).
    Ui::DateTimePage ui;
    // The register's clock as now known (none: not known), into the session.
    void setClock(const std::optional<RegisterSnapshot::Clock> &clock);
    // The clock read in the connection the caller holds (a setting's confirmation), or why
    // none was read, in the failure's words.
    struct ClockReadBack {
        std::optional<RegisterSnapshot::Clock> clock;
        QString failure;
    };
    ClockReadBack readClockBack();
    // True when the clock read back is the expected one (within the minutes it runs on); false
    // marks the operation unconfirmed and says what was read. The snapshot takes the read clock.
    bool clockConfirmed(const ClockReadBack &readBack, const QDateTime &expected, const QString &notConfirmed);
    // Asks before a clock set that moves the register's clock more than a day ahead.
    bool confirmClockAhead();
    // The time typed when it is earlier than the register's clock as last read, in words.
    std::optional<QString> clockBeforeRegister() const;
    // Asks before a clock set earlier than the register's clock, which it refuses.
    bool confirmClockBack();

    RegisterSession &session_;
    AppContext &app_;
    QLineEdit *const dayEdit;
    QLineEdit *const monthEdit;
    QLineEdit *const yearEdit;
    QLineEdit *const hourEdit;
    QLineEdit *const minuteEdit;
    QLabel *const clockUnreadLabel;
    QLabel *const clockDifferenceLabel;
    QLabel *const clockWarningLabel;
    QPushButton *const setClockButton;
    QLineEdit *const adminPasswordEdit;
    QPushButton *const winterTimeButton;
};
