#include "link/cp1251.h"
#include "link/request_frame.h"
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

std::optional<ResultCode> TForm2::SubmitAdminPassword(const QByteArray &password)
{
    const QByteArray frame = RequestFrame(cmd::AdminPassword.code).text(password, 4).byte(0x01).finish();
    const Answer answer = app_.link.Exchange(frame, cmd::AdminPassword.read);
    if (answer.empty())
        return std::nullopt;
    return answer.code();
}

bool TForm2::AdminPasswordAccepted(const QByteArray &password, const QString &refusalText)
{
    const std::optional<ResultCode> result = SubmitAdminPassword(password);
    if (!result) {
        app_.dialogs.ShowMessage(texts::NoAnswer);
        return false;
    }
    if (*result != rc::Ok) {
        // The wrong-password case has a message of its own after this one; it says what to do.
        app_.dialogs.ShowMessage(*result == rc::WrongPassword
                                     ? WithCode(refusalText, *result)
                                     : Explained(WithCode(refusalText, *result), *result));
        if (*result == rc::WrongPassword)
            app_.dialogs.ShowMessage(QStringLiteral("Неверный пароль администратора! Повторите ввод."));
        return false;
    }
    app_.link.Sleep(cmd::AfterAdminPasswordMs);
    return true;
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
    const Answer answer =
        app_.link.Exchange(RequestFrame(cmd::CloseArchive.code).finish(), cmd::CloseArchive.read);
    if (answer.empty())
        app_.dialogs.ShowMessage(texts::NoAnswer);
    else if (answer.code() != rc::Ok)
        app_.dialogs.ShowMessage(Explained(
            WithCode(QStringLiteral("Ошибка печати отчета из ЭКЛЗ "), answer.code()), answer.code()));
    else if (unsure) {
        // On an unsure line this 0 may be the late answer to an earlier request: the archive
        // state read back decides.
        conn.close();
        ReadDeviceState();
        const auto &a = snapshot_.activations;
        if (!a || !a->archiveClosed.value_or(false))
            ReportUnconfirmed(QStringLiteral("Закрытие архива ЭКЛЗ"),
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
