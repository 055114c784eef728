#include "admin_password.h"

bool AdminPasswordAccepted(OperationRun &run, const QByteArray &password, const QString &refusalText)
{
    const RegisterResult<Done> result = run.client().submitAdminPassword(password);
    if (result)
        return true;
    const RegisterFailure &failure = result.failure();
    // The wrong-password case has a message of its own after this one; it says what to do.
    const bool wrongPassword = failure.refused() && failure.code == rc::WrongPassword;
    run.fail(failure, {refusalText, false, !wrongPassword});
    if (wrongPassword)
        run.tell(QStringLiteral("Неверный пароль администратора! Повторите ввод."));
    return false;
}
