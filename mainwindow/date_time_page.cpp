#include "link/register_client.h"
#include "tform2.h"
#include "toolkit/conversions.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"
#include "toolkit/inputs.h"

#include <QScopeGuard>
#include <QStyle>

namespace
{
// The low eight bits of an edit's value, converted strictly.
std::uint8_t ClockByte(const QLineEdit *edit)
{
    return static_cast<std::uint8_t>(StrToInt(edit->text()) & 0xFF);
}
} // namespace

void TForm2::connectDateTimePage()
{
    clock.BitBtn9->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    clock.BitBtn6->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    for (QLineEdit *edit : {clock.Edit20, clock.Edit21, clock.Edit22, clock.Edit24, clock.Edit25}) {
        OnChange(edit, app_.dialogs, [this] { CheckDateTimeInputs(); });
        OnEnterKey(edit, clock.BitBtn9, app_.dialogs, [this] { Edit25KeyPress(); });
    }
    OnClick(clock.BitBtn9, app_.dialogs, [this] { BitBtn9Click(); });
}

bool TForm2::ReadDateTime()
{
    // Until this read gives a clock, the register's clock is not known: an earlier one is no
    // reading of the register as it is now.
    snapshot_.clock.reset();
    snapshot_.clockReadAt = {};
    const auto shown = qScopeGuard([this] {
        // A read that gave no clock leaves no clock on the page either, never typed or older
        // values that look like the register's.
        if (!snapshot_.clock)
            ShowClockOnPage();
        ShowRegisterState();
        UpdateRegisterLabel();
    });
    Connection conn(app_.link);
    if (!PortOpened(conn))
        return false;
    const RegisterResult<ClockValues> read = RegisterClient(app_.link).readClock();
    if (!read) {
        const RegisterFailure &failure = read.failure();
        // A refusal changes nothing, silently; an answer without all five values changes
        // nothing either, but the inspector is told the line lost bytes.
        if (failure.refused()) {
            app_.link.addNote(QStringLiteral("часы ФР не прочитаны: ФР ответил кодом %1").arg(failure.code));
            return true;
        }
        if (failure.kind == RegisterFailure::ShortAnswer)
            conn.markShortAnswer();
        conn.close();
        app_.dialogs.ShowMessage(failure.kind == RegisterFailure::NoAnswer ? texts::NoAnswer
                                                                           : texts::ShortAnswer);
        return failure.kind != RegisterFailure::NoAnswer;
    }

    const auto [day, month, year, hour, minute] = *read;
    snapshot_.clock = RegisterSnapshot::Clock{day, month, year, hour, minute, QDateTime::currentDateTime()};
    snapshot_.clockReadAt = snapshot_.clock->pcTime;
    ShowClockOnPage();
    // The report pages take the register's date as their default end.
    const auto show = [](QLineEdit *edit, int value) { ShowWhole(edit, QString::number(value)); };
    show(fiscal.Edit7, day);
    show(fiscal.Edit8, month);
    show(fiscal.Edit9, year);
    eklzPage.showClockDate(day, month, year);

    UpdateActions();
    return true;
}

void TForm2::ShowClockOnPage()
{
    const std::optional<RegisterSnapshot::Clock> &c = snapshot_.clock;
    // A value is shown whole, even one longer than the edit takes by typing (a faulty clock
    // byte of 100 or more): cut, it would be judged and sent as a value nobody read. Each write
    // runs the edit's change handler, as typing would.
    const auto show = [&c](QLineEdit *edit, int value) { ShowWhole(edit, c ? QString::number(value) : QString()); };
    show(clock.Edit20, c ? c->day : 0);
    show(clock.Edit21, c ? c->month : 0);
    show(clock.Edit22, c ? c->year : 0);
    show(clock.Edit24, c ? c->hour : 0);
    show(clock.Edit25, c ? c->minute : 0);
    clock.ClockUnread->setVisible(!c);
}

std::optional<RegisterSnapshot::Clock> TForm2::ReadClockBack()
{
    const RegisterResult<ClockValues> read = RegisterClient(app_.link).readClock();
    if (!read)
        return std::nullopt;
    return RegisterSnapshot::Clock{read->day,  read->month,  read->year,
                                   read->hour, read->minute, QDateTime::currentDateTime()};
}

bool TForm2::ClockConfirmed(const std::optional<RegisterSnapshot::Clock> &read, const QDateTime &expected,
                            const QString &notConfirmed)
{
    // The register's clock counts whole minutes and goes on while it is read back.
    constexpr qint64 SlackSeconds = 120;
    const qint64 off = read && read->value().isValid() && expected.isValid() ? expected.secsTo(read->value()) : -1;
    if (off >= -SlackSeconds && off <= SlackSeconds) {
        snapshot_.clock = read;
        snapshot_.clockReadAt = read->pcTime;
        ShowRegisterState();
        return true;
    }
    const QString found = !read ? QStringLiteral("часы ФР не прочитаны")
                                : QStringLiteral("часы ФР показывают %1.%2.%3 %4:%5")
                                      .arg(TwoDigits(read->day), TwoDigits(read->month), TwoDigits(read->year),
                                           TwoDigits(read->hour), TwoDigits(read->minute));
    snapshot_.clock = read;
    snapshot_.clockReadAt = read ? read->pcTime : QDateTime();
    ShowRegisterState();
    ShowClockOnPage();
    ReportUnconfirmed(notConfirmed, found);
    return false;
}

bool TForm2::DateTimeInputsValid() const
{
    const auto within = [](const QLineEdit *edit, int low, int high) {
        return IntInRange(edit->text(), low, high);
    };
    return within(clock.Edit20, 1, 31) && within(clock.Edit21, 1, 12) && within(clock.Edit22, 0, 99) &&
           within(clock.Edit24, 0, 23) && within(clock.Edit25, 0, 59);
}

void TForm2::CheckDateTimeInputs()
{
    UpdateActions();
}

// The register's clock cannot be moved back: a year typed wrong would stay for good.
bool TForm2::ConfirmClockAhead()
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    if (!TryStrToInt(clock.Edit20->text(), day) || !TryStrToInt(clock.Edit21->text(), month) ||
        !TryStrToInt(clock.Edit22->text(), year) || !TryStrToInt(clock.Edit24->text(), hour) ||
        !TryStrToInt(clock.Edit25->text(), minute))
        return true; // the conversion error of the operation says what is wrong
    const QDateTime wanted(QDate(2000 + year, month, day), QTime(hour, minute));
    if (!wanted.isValid())
        return true; // no calendar day: the register refuses it
    // The register's clock now: as last read and gone on since, or the PC's where none was read.
    const QDateTime now = snapshot_.clock && snapshot_.clock->value().isValid() ? snapshot_.clock->now()
                                                                                : QDateTime::currentDateTime();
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

void TForm2::BitBtn9Click()
{
    // Two digits a field where the text is a number, as typed otherwise.
    const auto field = [](const QLineEdit *edit) {
        int value = 0;
        return TryStrToInt(edit->text(), value) && value >= 0 ? TwoDigits(value) : edit->text();
    };
    const QString setting = QStringLiteral("%1.%2.%3 %4:%5")
                                .arg(field(clock.Edit20), field(clock.Edit21), field(clock.Edit22),
                                     field(clock.Edit24), field(clock.Edit25));
    // A day that does not exist would be sent as typed, and the register's clock cannot go back.
    if (const std::optional<QString> problem =
            ClockInputProblem(clock.Edit20->text(), clock.Edit21->text(), clock.Edit22->text(),
                              clock.Edit24->text(), clock.Edit25->text())) {
        app_.dialogs.ShowMessage(*problem);
        return;
    }
    OperationScope operation(app_.link, {QStringLiteral("установка часов"),
                                         {{QStringLiteral("время"), setting}},
                                         QStringLiteral("Часы ФР установлены: ") + setting});
    if (!ConfirmClockAhead()) {
        app_.link.markCancelled();
        return;
    }
    Connection conn(app_.link);
    if (!PortOpened(conn))
        return;
    const bool unsure = app_.link.lineUnsure();
    // No range check here: the register judges what it is sent.
    const std::uint8_t day = ClockByte(clock.Edit20), month = ClockByte(clock.Edit21),
                       year = ClockByte(clock.Edit22), hour = ClockByte(clock.Edit24),
                       minute = ClockByte(clock.Edit25);
    app_.link.announceSending();
    const RegisterResult<Done> set = RegisterClient(app_.link).setClock(day, month, year, hour, minute);
    if (!set && set.failure().kind == RegisterFailure::NoAnswer) {
        conn.close();
        app_.dialogs.ShowMessage(texts::NoAnswer);
        return;
    }
    if (set) {
        // The clock now runs from what was set: a further setting is judged from it.
        const QDateTime set(QDate(2000 + IntOrMinusOne(clock.Edit22->text()),
                                  IntOrMinusOne(clock.Edit21->text()), IntOrMinusOne(clock.Edit20->text())),
                            QTime(IntOrMinusOne(clock.Edit24->text()), IntOrMinusOne(clock.Edit25->text())));
        // On an unsure line this 0 may be the late answer to an earlier request.
        if (unsure) {
            const std::optional<RegisterSnapshot::Clock> read = ReadClockBack();
            conn.close();
            ClockConfirmed(read, set, QStringLiteral("Установка часов не подтверждена"));
            return;
        }
        if (set.isValid()) {
            snapshot_.clock = RegisterSnapshot::Clock::of(set, QDateTime::currentDateTime());
            snapshot_.clockReadAt = snapshot_.clock->pcTime;
            ShowRegisterState();
        }
        return;
    }
    const ResultCode code = set.failure().code;
    QString text = WithCode(QStringLiteral("Ошибка установки даты "), code);
    std::optional<std::uint8_t> detail = set.failure().detail;
    if ((code == rc::ClockRefused || code == rc::BadParameters) && detail)
        text += QStringLiteral(" (%1)").arg(*detail);
    else
        detail.reset();
    conn.close();
    app_.dialogs.ShowMessage(Explained(text, code, detail));
    // The register kept its clock: the page shows it again, not the values it refused.
    ShowClockOnPage();
}

// Enter in any of the five clock edits sets the clock, while BitBtn9 is enabled.
void TForm2::Edit25KeyPress()
{
    BitBtn9Click();
}

void TForm2::TabSheet4Show()
{
}
