#include "date_time_page.h"
#include "link/cp1251.h"
#include "link/register_client.h"
#include "passwords.h"
#include "toolkit/handlers.h"

namespace
{
// Pause after the switch and after a cancelled confirmation.
constexpr int WinterTimeSettleMs = 100;
} // namespace

void DateTimePage::onSwitchToWinterTime()
{
    OperationScope operation(
        app_.link,
        {OperationKind::WinterTime, QStringLiteral("зимнее время"), {}, QStringLiteral("ФР переведён на зимнее время"), true});
    // What the switch does to the register's clock, from the clock known now.
    QString question = QStringLiteral("Вы действительно хотите перейти на зимнее время?");
    if (session_.snapshot().clock && session_.snapshot().clock->value().isValid()) {
        const QDateTime now = session_.snapshot().clock->now();
        const QString format = QStringLiteral("hh:mm");
        question += QStringLiteral("\nЧасы ФР будут переведены на час назад: с %1 на %2.")
                        .arg(now.toString(format), now.addSecs(-3600).toString(format));
    }
    if (!app_.dialogs.ConfirmOkCancel(question)) {
        app_.link.markCancelled();
        app_.dialogs.ShowMessage(QStringLiteral("  Переход на зимнее время отменен!"));
        app_.link.Sleep(WinterTimeSettleMs);
        return;
    }
    const QByteArray password = cp1251::encode(adminPasswordEdit->text());
    // Where the clock should be after the switch: an hour back from the clock known now.
    const std::optional<RegisterSnapshot::Clock> &clock = session_.snapshot().clock;
    const QDateTime expected = clock && clock->value().isValid() ? clock->now().addSecs(-3600) : QDateTime();

    bool authorized = false;
    OperationRun::Run(app_, std::nullopt, [&](OperationRun &run) {
        if (!AdminPasswordAccepted(run, session_, password, QStringLiteral("Ошибка перехода на зимнее время: ")))
            return;
        authorized = true;
        // The register refuses within an hour of its last fiscal-memory record (0x88 0x26).
        if (!run.link().announceSending()) { // its record could not be made: nothing goes out
            run.tell(run.link().sendingRefusal());
            return;
        }
        const RegisterResult<Done> switched = run.client().switchToWinterTime();
        if (!switched) {
            const RegisterFailure &failure = switched.failure();
            if (failure.refused() && failure.code == rc::ClockRefused && failure.detail == rc::WithinOneHour)
                run.tell(QStringLiteral(
                    "Прошло менее 1 часа с момента последней записи в ФП! Повторите попытку через 1 час."));
            else
                run.fail(failure, {QStringLiteral("Ошибка перехода на зимнее время! Код: "), true});
            return;
        }
        if (run.lineWasUnsure()) {
            // On an unsure line this 0 may be the late answer to an earlier request.
            const std::optional<RegisterSnapshot::Clock> read = readClockBack();
            run.closePort();
            clockConfirmed(read, expected, QStringLiteral("Переход на зимнее время не подтверждён"));
            return;
        }
        run.closePort();
        app_.link.Sleep(WinterTimeSettleMs);
        // The clock went back an hour: the one known before is no longer the register's.
        if (clock && clock->value().isValid())
            setClock(RegisterSnapshot::Clock::of(expected, QDateTime::currentDateTime()));
        showClockDifference();
    });
    // The password authorized this switch only: a second press must not run it again.
    if (authorized)
        adminPasswordEdit->clear();
}
