#include "link/cp1251.h"
#include "link/register_client.h"
#include "tform2.h"
#include "toolkit/failure_texts.h"
#include "toolkit/handlers.h"

#include <QStyle>

void TForm2::connectArchiveClosing()
{
    Dialogs &d = app_.dialogs;
    OnChange(eklz.Edit23, d, [this] { Edit23Change(); });
    OnEnterKey(eklz.Edit23, eklz.BitBtn10, d, [this] { Edit23KeyPress(); });
    OnClick(eklz.BitBtn10, d, [this] { BitBtn10Click(); });
    eklz.BitBtn10->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
}

bool TForm2::AdminPasswordAccepted(const QByteArray &password, const QString &refusalText)
{
    // Accepted, it has also made the pause the register needs before the command it unlocks.
    const RegisterResult<Done> result = RegisterClient(app_.link).submitAdminPassword(password);
    if (result)
        return true;
    if (result.failure().kind == RegisterFailure::NoAnswer) {
        app_.dialogs.ShowMessage(texts::NoAnswer);
        return false;
    }
    const ResultCode code = result.failure().code;
    // The wrong-password case has a message of its own after this one; it says what to do.
    app_.dialogs.ShowMessage(code == rc::WrongPassword ? WithCode(refusalText, code)
                                                       : Explained(WithCode(refusalText, code), code));
    if (code == rc::WrongPassword)
        app_.dialogs.ShowMessage(QStringLiteral("Неверный пароль администратора! Повторите ввод."));
    return false;
}

void TForm2::BitBtn10Click()
{
    OperationScope operation(
        app_.link, {QStringLiteral("закрытие архива ЭКЛЗ"), {}, QStringLiteral("Архив ЭКЛЗ закрыт")});
    if (!app_.dialogs.ConfirmOkCancel(QStringLiteral("Вы действительно хотите закрыть архив в ЭКЛЗ?"))) {
        app_.link.markCancelled();
        app_.dialogs.ShowMessage(QStringLiteral("  Закрытие архива в ЭКЛЗ отменено!"));
        return;
    }
    const QByteArray password = cp1251::encode(eklz.Edit23->text());

    Connection conn(app_.link);
    if (!PortOpened(conn))
        return;
    const bool unsure = app_.link.lineUnsure();
    if (!AdminPasswordAccepted(password, QStringLiteral("Ошибка закрытия архива ЭКЛЗ: ")))
        return;

    // The register closes the archive and prints a report of it.
    app_.link.announceSending();
    const RegisterResult<Done> closed = RegisterClient(app_.link).closeArchive();
    if (!closed && closed.failure().kind == RegisterFailure::NoAnswer)
        app_.dialogs.ShowMessage(texts::NoAnswer);
    else if (!closed)
        app_.dialogs.ShowMessage(
            Explained(WithCode(QStringLiteral("Ошибка печати отчета из ЭКЛЗ "), closed.failure().code),
                      closed.failure().code));
    else if (unsure) {
        // On an unsure line this 0 may be the late answer to an earlier request: the archive
        // state read back decides.
        conn.close();
        ReadDeviceState();
        const auto &a = snapshot_.activations;
        if (!a || !a->archiveClosed.value_or(false))
            ReportUnconfirmed(QStringLiteral("Закрытие архива ЭКЛЗ не подтверждено"),
                              !a ? QStringLiteral("состояние ФР не прочитано") : QStringLiteral("архив ЭКЛЗ открыт"));
    } else if (snapshot_.activations) {
        snapshot_.activations->archiveClosed = true;
        ShowRegisterState();
    }
}

void TForm2::Edit23Change()
{
    UpdateActions();
}

void TForm2::Edit23KeyPress()
{
    BitBtn10Click();
}
