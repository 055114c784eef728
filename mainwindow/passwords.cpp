#include "passwords.h"
#include "link/cp1251.h"
#include "register_identity.h"

bool AdminPasswordAccepted(OperationRun &run, RegisterSession &session, const QByteArray &password,
                           const QString &refusalText)
{
    if (!SessionRegisterOnLine(run, session))
        return false;
    const RegisterResult<Done> result = run.client().submitAdminPassword(password);
    if (result)
        return true;
    const RegisterFailure &failure = result.failure();
    // Two boxes, in order: the refusal with its code, then what to do.
    if (failure.refused() && failure.code == rc::WrongPassword) {
        run.tell(FailureMessage(failure, {refusalText, false, false}));
        run.tell(QStringLiteral("Неверный пароль администратора! Повторите ввод."));
        return false;
    }
    run.fail(failure, {refusalText});
    return false;
}

bool InspectorPasswordAccepted(OperationRun &run, RegisterSession &session, RegisterClient::Unlocks unlocks)
{
    if (!SessionRegisterOnLine(run, session))
        return false;
    const RegisterResult<Done> result =
        run.client().submitInspectorPassword(cp1251::encode(session.inspectorPassword()), unlocks);
    if (result) {
        if (session.blocked())
            session.setBlocked(false); // the register took the password: it is no longer locked
        return true;
    }
    const RegisterFailure &failure = result.failure();
    if (failure.refused() && failure.code == rc::WrongInspectorPassword)
        session.setBlocked(true, failure.code);
    // A refused password is said, 145 too: the register has just locked itself.
    run.fail(failure, {texts::InspectorPasswordError});
    return false;
}
