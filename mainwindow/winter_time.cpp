#include "date_time_page.h"
#include "link/cp1251.h"
#include "link/register_client.h"
#include "irreversible_setting.h"
#include "passwords.h"
#include "toolkit/handlers.h"

namespace
{
// Pause after the switch and after a cancelled confirmation.
constexpr int WinterTimeSettleMs = 100;
} // namespace

void DateTimePage::onSwitchToWinterTime()
{
    const std::optional<RegisterSnapshot::Clock> &clock = session_.snapshot().clock;
    const bool clockKnown = clock && clock->value().isValid();
    QDateTime expected; // where the clock should be after the switch: an hour back
    QByteArray password;

    IrreversibleSetting setting;
    setting.info = {OperationKind::WinterTime, QStringLiteral("зимнее время"), {}, QStringLiteral("ФР переведён на зимнее время")};
    setting.confirm = [&] {
        // What the switch does to the register's clock, from the clock known now.
        QString question = QStringLiteral("Вы действительно хотите перейти на зимнее время?");
        if (clockKnown) {
            const QDateTime now = clock->now();
            const QString format = QStringLiteral("hh:mm");
            question += QStringLiteral("\nЧасы ФР будут переведены на час назад: с %1 на %2.")
                            .arg(now.toString(format), now.addSecs(-3600).toString(format));
        }
        if (app_.dialogs.ConfirmOkCancel(question)) {
            if (clockKnown)
                expected = clock->now().addSecs(-3600);
            // A character the register cannot take ends the operation here, nothing sent.
            password = cp1251::encode(adminPasswordEdit->text());
            return true;
        }
        app_.dialogs.ShowMessage(QStringLiteral("  Переход на зимнее время отменен!"));
        app_.link.Sleep(WinterTimeSettleMs);
        return false;
    };
    setting.unlock = [&](OperationRun &run) {
        return AdminPasswordAccepted(run, session_, password, QStringLiteral("Ошибка перехода на зимнее время: "));
    };
    setting.request = [](RegisterClient &client) { return client.switchToWinterTime(); };
    setting.failed = [](OperationRun &run, const RegisterFailure &failure) {
        // The register refuses within an hour of its last fiscal-memory record (0x88 0x26).
        if (failure.refused() && failure.code == rc::ClockRefused && failure.detail == rc::WithinOneHour)
            run.tell(QStringLiteral(
                "Прошло менее 1 часа с момента последней записи в ФП! Повторите попытку через 1 час."));
        else
            run.fail(failure, {QStringLiteral("Ошибка перехода на зимнее время! Код: "), true});
    };
    setting.readBack = [&](OperationRun &run) {
        const ClockReadBack read = readClockBack();
        run.closePort();
        return clockConfirmed(read, expected, QStringLiteral("Переход на зимнее время не подтверждён"));
    };
    const SettingEnd end = RunIrreversibleSetting(app_, session_, std::move(setting));
    // The password authorized this switch only: a second press must not run it again.
    if (end.unlocked)
        adminPasswordEdit->clear();
    if (!end.done || end.readBack)
        return;
    app_.link.Sleep(WinterTimeSettleMs);
    // The clock went back an hour: the one known before is no longer the register's.
    if (clockKnown)
        setClock(RegisterSnapshot::Clock::of(expected, QDateTime::currentDateTime()));
    showClockDifference();
}
