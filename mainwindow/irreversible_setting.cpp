#include "irreversible_setting.h"
#include "register_identity.h"

SettingEnd RunIrreversibleSetting(AppContext &app, RegisterSession &session, IrreversibleSetting setting)
{
    setting.info.irreversible = true;
    SettingEnd end;
    OperationScope operation(app.link, std::move(setting.info));
    // A request whose record the journal cannot keep is not even asked about.
    if (!app.link.readyToSend()) {
        app.dialogs.ShowMessage(app.link.sendingRefusal());
        return end;
    }
    if (!setting.confirm()) {
        app.link.markCancelled();
        return end;
    }
    OperationRun::Run(app, std::nullopt, [&](OperationRun &run) {
        const bool unlocked = setting.unlock ? setting.unlock(run) : SessionRegisterOnLine(run, session);
        if (!unlocked)
            return;
        end.unlocked = true;
        if (!run.link().announceSending()) { // its record could not be made: nothing goes out
            run.tell(run.link().sendingRefusal());
            return;
        }
        end.sent = true;
        RegisterClient client = run.client();
        const RegisterResult<Done> answer = setting.request(client);
        if (!answer) {
            setting.failed(run, answer.failure());
            return;
        }
        // On an unsure line this 0 may be the late answer to an earlier request: what was set,
        // read back, decides.
        end.readBack = run.lineWasUnsure();
        end.done = !end.readBack || setting.readBack(run);
    });
    return end;
}
