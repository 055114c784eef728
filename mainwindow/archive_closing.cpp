#include "eklz_report_page.h"
#include "link/cp1251.h"
#include "irreversible_setting.h"
#include "passwords.h"
#include "state_read.h"

void EklzReportPage::onCloseArchive()
{
    QByteArray password;
    IrreversibleSetting closing;
    closing.info = {OperationKind::ArchiveClosing, QStringLiteral("закрытие архива ЭКЛЗ"), {}, QStringLiteral("Архив ЭКЛЗ закрыт")};
    closing.confirm = [&] {
        if (app_.dialogs.ConfirmOkCancel(QStringLiteral("Вы действительно хотите закрыть архив в ЭКЛЗ?"))) {
            // A character the register cannot take ends the operation here, nothing sent.
            password = cp1251::encode(adminPasswordEdit->text());
            return true;
        }
        app_.dialogs.ShowMessage(QStringLiteral("  Закрытие архива в ЭКЛЗ отменено!"));
        return false;
    };
    closing.unlock = [&](OperationRun &run) {
        return AdminPasswordAccepted(run, session_, password, QStringLiteral("Ошибка закрытия архива ЭКЛЗ: "));
    };
    // The register closes the archive and prints a report of it.
    closing.request = [](RegisterClient &client) { return client.closeArchive(); };
    closing.failed = [](OperationRun &run, const RegisterFailure &failure) {
        run.fail(failure, {QStringLiteral("Ошибка печати отчета из ЭКЛЗ ")});
    };
    closing.readBack = [this](OperationRun &run) {
        // The archive's state, read back, decides.
        run.closePort();
        ReadRegisterState(app_, session_);
        const auto &a = session_.snapshot().activations;
        if (a && a->archiveClosed.value_or(false))
            return true;
        ReportUnconfirmed(app_, QStringLiteral("Закрытие архива ЭКЛЗ не подтверждено"),
                          !a ? QStringLiteral("состояние ФР не прочитано") : QStringLiteral("архив ЭКЛЗ открыт"));
        return false;
    };
    const SettingEnd end = RunIrreversibleSetting(app_, session_, std::move(closing));
    // The password authorized this closing only: a second press must not run it again.
    if (end.unlocked)
        adminPasswordEdit->clear();
    if (end.done && !end.readBack && session_.snapshot().activations)
        session_.update([](RegisterSnapshot &s) { s.activations->archiveClosed = true; });
}
