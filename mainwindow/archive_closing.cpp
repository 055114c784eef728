#include "eklz_report_page.h"
#include "link/cp1251.h"
#include "passwords.h"
#include "state_read.h"

void EklzReportPage::onCloseArchive()
{
    OperationScope operation(
        app_.link, {OperationKind::ArchiveClosing, QStringLiteral("закрытие архива ЭКЛЗ"), {}, QStringLiteral("Архив ЭКЛЗ закрыт"), true});
    if (!app_.dialogs.ConfirmOkCancel(QStringLiteral("Вы действительно хотите закрыть архив в ЭКЛЗ?"))) {
        app_.link.markCancelled();
        app_.dialogs.ShowMessage(QStringLiteral("  Закрытие архива в ЭКЛЗ отменено!"));
        return;
    }
    const QByteArray password = cp1251::encode(adminPasswordEdit->text());

    bool closed = false, unsure = false, authorized = false;
    OperationRun::Run(app_, std::nullopt, [&](OperationRun &run) {
        if (!AdminPasswordAccepted(run, session_, password, QStringLiteral("Ошибка закрытия архива ЭКЛЗ: ")))
            return;
        authorized = true;
        // The register closes the archive and prints a report of it.
        if (!run.link().announceSending()) { // its record could not be made: nothing goes out
            run.tell(run.link().sendingRefusal());
            return;
        }
        const RegisterResult<Done> answer = run.client().closeArchive();
        unsure = run.lineWasUnsure();
        if (!answer)
            run.fail(answer.failure(), {QStringLiteral("Ошибка печати отчета из ЭКЛЗ ")});
        closed = answer.ok();
    });
    // The password authorized this closing only: a second press must not run it again.
    if (authorized)
        adminPasswordEdit->clear();
    if (!closed)
        return;
    if (unsure) {
        // On an unsure line this 0 may be the late answer to an earlier request: the archive
        // state read back decides.
        ReadRegisterState(app_, session_);
        const auto &a = session_.snapshot().activations;
        if (!a || !a->archiveClosed.value_or(false))
            ReportUnconfirmed(app_, QStringLiteral("Закрытие архива ЭКЛЗ не подтверждено"),
                              !a ? QStringLiteral("состояние ФР не прочитано")
                                 : QStringLiteral("архив ЭКЛЗ открыт"));
    } else if (session_.snapshot().activations) {
        session_.update([](RegisterSnapshot &s) { s.activations->archiveClosed = true; });
    }
}
