#include "admin_password.h"
#include "eklz_report_page.h"
#include "link/cp1251.h"
#include "tform2.h"

void EklzReportPage::onCloseArchive()
{
    OperationScope operation(
        app_.link, {QStringLiteral("закрытие архива ЭКЛЗ"), {}, QStringLiteral("Архив ЭКЛЗ закрыт")});
    if (!app_.dialogs.ConfirmOkCancel(QStringLiteral("Вы действительно хотите закрыть архив в ЭКЛЗ?"))) {
        app_.link.markCancelled();
        app_.dialogs.ShowMessage(QStringLiteral("  Закрытие архива в ЭКЛЗ отменено!"));
        return;
    }
    const QByteArray password = cp1251::encode(adminPasswordEdit->text());

    bool closed = false, unsure = false;
    OperationRun::Run(app_, std::nullopt, [&](OperationRun &run) {
        unsure = run.lineWasUnsure();
        if (!AdminPasswordAccepted(run, password, QStringLiteral("Ошибка закрытия архива ЭКЛЗ: ")))
            return;
        // The register closes the archive and prints a report of it.
        if (!run.link().announceSending()) { // its record could not be made: nothing goes out
            run.tell(run.link().sendingRefusal());
            return;
        }
        const RegisterResult<Done> answer = run.client().closeArchive();
        if (!answer)
            run.fail(answer.failure(), {QStringLiteral("Ошибка печати отчета из ЭКЛЗ ")});
        closed = answer.ok();
    });
    if (!closed)
        return;
    RegisterSnapshot &snapshot = window_.registerSnapshot();
    if (unsure) {
        // On an unsure line this 0 may be the late answer to an earlier request: the archive
        // state read back decides.
        window_.ReadDeviceState();
        const auto &a = snapshot.activations;
        if (!a || !a->archiveClosed.value_or(false))
            window_.ReportUnconfirmed(QStringLiteral("Закрытие архива ЭКЛЗ не подтверждено"),
                                      !a ? QStringLiteral("состояние ФР не прочитано")
                                         : QStringLiteral("архив ЭКЛЗ открыт"));
    } else if (snapshot.activations) {
        snapshot.activations->archiveClosed = true;
        window_.ShowRegisterState();
    }
}
