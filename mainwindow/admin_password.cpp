#include "admin_password.h"

bool AdminPasswordAccepted(OperationRun &run, const QByteArray &password, const QString &refusalText)
{
    const RegisterResult<Done> result = run.client().submitAdminPassword(password);
    if (result)
        return true;
    const RegisterFailure &failure = result.failure();
    // The wrong password is said in the same box, on a line of its own: it says what to do.
    if (failure.refused() && failure.code == rc::WrongPassword) {
        run.tell(FailureMessage(failure, {refusalText, false, false}) +
                 QStringLiteral("\nНеверный пароль администратора! Повторите ввод."));
        return false;
    }
    run.fail(failure, {refusalText});
    return false;
}
