#include "date_time_page.h"
#include "irreversible_setting.h"
#include "register_identity.h"
#include "link/register_client.h"
#include "page_setup.h"
#include "toolkit/conversions.h"
#include "toolkit/handlers.h"
#include "toolkit/inputs.h"
#include "toolkit/operation_run.h"

#include <QScopeGuard>
#include <QStyle>

DateTimePage::DateTimePage(RegisterSession &session, AppContext &app, QWidget *tab)
    : ui(SetUpOn<Ui::DateTimePage>(tab, false)), session_(session), app_(app), dayEdit(ui.Edit20),
      monthEdit(ui.Edit21), yearEdit(ui.Edit22), hourEdit(ui.Edit24), minuteEdit(ui.Edit25),
      clockUnreadLabel(ui.ClockUnread), clockDifferenceLabel(ui.ClockDifference),
      clockWarningLabel(ui.ClockWarning), setClockButton(ui.BitBtn9), adminPasswordEdit(ui.Edit26),
      winterTimeButton(ui.BitBtn6)
{
    Dialogs &d = app_.dialogs;
    setClockButton->setIcon(tab->style()->standardIcon(QStyle::SP_DialogOkButton));
    winterTimeButton->setIcon(tab->style()->standardIcon(QStyle::SP_DialogOkButton));
    // Enter in any of the five clock edits sets the clock, while its button is enabled.
    for (QLineEdit *edit : {dayEdit, monthEdit, yearEdit, hourEdit, minuteEdit}) {
        OnChange(edit, d, [this] {
            ShowFieldWarning(clockWarningLabel, clockBeforeRegister());
            emit inputsChanged();
        });
        OnEnterKey(edit, setClockButton, d, [this] { onSetClock(); });
    }
    KeepRoomWhenHidden(clockWarningLabel);
    OnClick(setClockButton, d, [this] { onSetClock(); });
    OnChange(adminPasswordEdit, d, [this] { emit inputsChanged(); });
    OnEnterKey(adminPasswordEdit, winterTimeButton, d, [this] { onSwitchToWinterTime(); });
    OnClick(winterTimeButton, d, [this] { onSwitchToWinterTime(); });
}

void DateTimePage::enableActions(bool setClock, bool winterTime)
{
    setClockButton->setEnabled(setClock);
    winterTimeButton->setEnabled(winterTime);
}

bool DateTimePage::readClock()
{
    // Until this read gives a clock, the register's clock is not known: an earlier one is no
    // reading of the register as it is now.
    setClock(std::nullopt);
    const auto shown = qScopeGuard([this] {
        // A read that gave no clock leaves no clock on the page either, never typed or older
        // values that look like the register's.
        if (!session_.snapshot().clock)
            showClock();
    });
    bool answered = false;
    const bool opened = OperationRun::RunOpened(app_, std::nullopt, [&](OperationRun &run) {
        const RegisterResult<ClockValues> read = run.client().readClock();
        answered = read || read.failure().kind != Outcome::NoAnswer;
        if (!read) {
            // A refusal changes nothing, silently; an answer without all five values changes
            // nothing either, but the inspector is told the line lost bytes.
            if (read.failure().refused())
                run.link().addNote(
                    QStringLiteral("часы ФР не прочитаны: ФР ответил кодом %1").arg(read.failure().code));
            else
                run.fail(read.failure(), {});
            return;
        }
        const auto [day, month, year, hour, minute] = *read;
        setClock(RegisterSnapshot::Clock{day, month, year, hour, minute, QDateTime::currentDateTime()});
    });
    if (!session_.snapshot().clock)
        return opened && answered;
    showClock();
    const RegisterSnapshot::Clock &c = *session_.snapshot().clock;
    emit clockDateShown(c.day, c.month, c.year);
    emit inputsChanged();
    return true;
}

void DateTimePage::setClock(const std::optional<RegisterSnapshot::Clock> &clock)
{
    session_.update([&clock](RegisterSnapshot &s) {
        s.clock = clock;
        s.clockReadAt = clock ? clock->pcTime : QDateTime();
    });
}

void DateTimePage::showClock()
{
    const std::optional<RegisterSnapshot::Clock> &c = session_.snapshot().clock;
    // A value is shown whole, even one longer than the edit takes by typing (a faulty clock
    // byte of 100 or more): cut, it would be judged and sent as a value nobody read. Each write
    // runs the edit's change handler, as typing would.
    const auto show = [&c](QLineEdit *edit, int value) {
        ShowWhole(edit, c ? QString::number(value) : QString());
    };
    show(dayEdit, c ? c->day : 0);
    show(monthEdit, c ? c->month : 0);
    show(yearEdit, c ? c->year : 0);
    show(hourEdit, c ? c->hour : 0);
    show(minuteEdit, c ? c->minute : 0);
    clockUnreadLabel->setVisible(!c);
    showClockDifference();
}

void DateTimePage::showClockDifference()
{
    const std::optional<RegisterSnapshot::Clock> &c = session_.snapshot().clock;
    clockDifferenceLabel->setText(c ? c->differenceAsRead() : QString());
    ShowFieldWarning(clockWarningLabel, clockBeforeRegister());
}

std::optional<QString> DateTimePage::clockBeforeRegister() const
{
    const std::optional<RegisterSnapshot::Clock> &c = session_.snapshot().clock;
    if (!c)
        return std::nullopt;
    return ClockBeforeRegister(dayEdit->text(), monthEdit->text(), yearEdit->text(), hourEdit->text(),
                               minuteEdit->text(), c->value());
}

bool DateTimePage::confirmClockBack()
{
    const std::optional<QString> before = clockBeforeRegister();
    return !before || app_.dialogs.ConfirmOkCancel(ReversedValueQuestion(*before));
}

DateTimePage::ClockReadBack DateTimePage::readClockBack()
{
    const RegisterResult<ClockValues> read = RegisterClient(app_.link).readClock();
    if (!read)
        return {std::nullopt,
                FailureMessage(read.failure(), {QStringLiteral("отказ ФР, код ")}).section(u'\n', 0, 0)};
    return {RegisterSnapshot::Clock{read->day, read->month, read->year, read->hour, read->minute,
                                    QDateTime::currentDateTime()},
            {}};
}

bool DateTimePage::clockConfirmed(const ClockReadBack &readBack, const QDateTime &expected,
                                  const QString &notConfirmed)
{
    const std::optional<RegisterSnapshot::Clock> &read = readBack.clock;
    // The register's clock counts whole minutes and goes on while it is read back.
    constexpr qint64 SlackSeconds = 120;
    // No clock read back (or none that makes a date) confirms nothing.
    const std::optional<qint64> off = read && read->value().isValid() && expected.isValid()
                                          ? std::optional(expected.secsTo(read->value()))
                                          : std::nullopt;
    if (off && *off >= -SlackSeconds && *off <= SlackSeconds) {
        setClock(read);
        return true;
    }
    // A read back that failed says why: a silent register is told of as such.
    const QString found = !read
                              ? QStringLiteral("часы ФР не прочитаны (%1)").arg(readBack.failure)
                              : QStringLiteral("часы ФР показывают %1.%2.%3 %4:%5")
                                    .arg(TwoDigits(read->day), TwoDigits(read->month), TwoDigits(read->year),
                                         TwoDigits(read->hour), TwoDigits(read->minute));
    setClock(read);
    showClock();
    ReportUnconfirmed(app_, notConfirmed, found);
    return false;
}

bool DateTimePage::setClockInputsValid() const
{
    const auto within = [](const QLineEdit *edit, int low, int high) {
        return IntInRange(edit->text(), low, high);
    };
    return within(dayEdit, 1, 31) && within(monthEdit, 1, 12) && within(yearEdit, 0, 99) &&
           within(hourEdit, 0, 23) && within(minuteEdit, 0, 59);
}

// The register's clock cannot be moved back: a year typed wrong would stay for good.
bool DateTimePage::confirmClockAhead()
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    if (!TryStrToInt(dayEdit->text(), day) || !TryStrToInt(monthEdit->text(), month) ||
        !TryStrToInt(yearEdit->text(), year) || !TryStrToInt(hourEdit->text(), hour) ||
        !TryStrToInt(minuteEdit->text(), minute))
        return true; // the conversion error of the operation says what is wrong
    const QDateTime wanted(QDate(2000 + year, month, day), QTime(hour, minute));
    if (!wanted.isValid())
        return true; // no calendar day: the register refuses it
    // The register's clock now: as last read and gone on since, or the PC's where none was read.
    const std::optional<RegisterSnapshot::Clock> &clock = session_.snapshot().clock;
    const QDateTime now = clock && clock->value().isValid() ? clock->now() : QDateTime::currentDateTime();
    const qint64 ahead = now.secsTo(wanted);
    constexpr qint64 OneDay = 24 * 60 * 60;
    if (ahead <= OneDay)
        return true;
    const QString by = MinutesInWords((ahead + 30) / 60); // the register's clock counts whole minutes
    const QString format = QStringLiteral("dd.MM.yy hh:mm");
    return app_.dialogs.ConfirmOkCancel(
        QStringLiteral("Перевести часы ФР вперёд на %1?\n\nСейчас в ФР: %2\nБудет: %3\n\n"
                       "Назад часы ФР перевести нельзя.")
            .arg(by, now.toString(format), wanted.toString(format)));
}

void DateTimePage::onSetClock()
{
    // Two digits a field where the text is a number, as typed otherwise.
    const auto field = [](const QLineEdit *edit) {
        int value = 0;
        return TryStrToInt(edit->text(), value) && value >= 0 ? TwoDigits(value) : edit->text();
    };
    // The year in full, as every date the console writes.
    const QString year = IntInRange(yearEdit->text(), 0, 99) ? QStringLiteral("20") + field(yearEdit) : yearEdit->text();
    const QString setting =
        QStringLiteral("%1.%2.%3 %4:%5").arg(field(dayEdit), field(monthEdit), year, field(hourEdit), field(minuteEdit));
    // A day that does not exist would be sent as typed, and the register's clock cannot go back.
    if (const std::optional<QString> problem = ClockInputProblem(
            dayEdit->text(), monthEdit->text(), yearEdit->text(), hourEdit->text(), minuteEdit->text())) {
        app_.dialogs.ShowMessage(*problem);
        return;
    }
    IrreversibleSetting clockSet;
    clockSet.info = {OperationKind::ClockSet, QStringLiteral("установка часов"),
                     {{QStringLiteral("время"), setting}},
                     QStringLiteral("Часы ФР установлены: ") + setting};
    clockSet.confirm = [this] { return confirmClockBack() && confirmClockAhead(); };
    // The clock now runs from what was set: a further setting is judged from it.
    const QDateTime set(QDate(2000 + IntOrMinusOne(yearEdit->text()), IntOrMinusOne(monthEdit->text()),
                              IntOrMinusOne(dayEdit->text())),
                        QTime(IntOrMinusOne(hourEdit->text()), IntOrMinusOne(minuteEdit->text())));
    ClockValues values;
    clockSet.unlock = [&](OperationRun &run) {
        // No range check here: the register judges what it is sent. A field that is not a whole
        // number ends the operation with the conversion error, before anything is sent.
        values = {StrToInt(dayEdit->text()), StrToInt(monthEdit->text()), StrToInt(yearEdit->text()),
                  StrToInt(hourEdit->text()), StrToInt(minuteEdit->text())};
        return SessionRegisterOnLine(run, session_);
    };
    clockSet.request = [&values](RegisterClient &client) { return client.setClock(values); };
    bool refused = false;
    clockSet.failed = [&refused](OperationRun &run, const RegisterFailure &failure) {
        refused = failure.refused();
        // Byte 1 says why for a clock the register will not take and for a bad field.
        const bool why = failure.code == rc::ClockRefused || failure.code == rc::BadParameters;
        run.fail(failure, {QStringLiteral("Ошибка установки даты "), why});
    };
    clockSet.readBack = [&](OperationRun &run) {
        const ClockReadBack read = readClockBack();
        run.closePort();
        return clockConfirmed(read, set, QStringLiteral("Установка часов не подтверждена"));
    };
    const SettingEnd end = RunIrreversibleSetting(app_, session_, std::move(clockSet));
    if (end.done && !end.readBack && set.isValid()) {
        setClock(RegisterSnapshot::Clock::of(set, QDateTime::currentDateTime()));
        showClockDifference();
    }
    // The register kept its clock: the page shows it again, not the values it refused.
    if (refused)
        showClock();
}

void DateTimePage::clearInputs()
{
    adminPasswordEdit->clear(); // the clock fields show the register's clock
}
