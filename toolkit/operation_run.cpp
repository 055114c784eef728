#include "toolkit/operation_run.h"

void OperationRun::Run(AppContext &app, std::optional<OperationInfo> info, const Body &body,
                       const Options &options)
{
    RunOpened(app, std::move(info), body, options);
}

bool OperationRun::RunOpened(AppContext &app, std::optional<OperationInfo> info, const Body &body,
                             const Options &options)
{
    QStringList messages;
    bool opened = false;
    {
        std::optional<OperationScope> operation;
        if (info)
            operation.emplace(app.link, std::move(*info));
        if (!app.link.readyToSend()) {
            // An irreversible request whose record cannot be made: the port is not even opened.
            messages << app.link.sendingRefusal();
        } else {
            Connection conn(app.link);
            opened = conn.opened();
            if (!opened) {
                const QString cause = PortFailureCause(app.link.lastOpenFailure(), app.link.portName(),
                                                       app.link.lastOpenDetail());
                messages << (cause.isEmpty() ? options.notOpened : options.notOpened + u'\n' + cause);
            } else {
                OperationRun run(app, app.link.lineUnsure());
                run.closer_ = [&conn] { conn.close(); };
                body(run);
                messages = run.messages_;
            }
        }
    } // the port closes; an operation of its own is reported, and kept by the journal
    for (const QString &message : messages) {
        if (options.say)
            options.say(message);
        else
            app.dialogs.ShowMessage(message);
    }
    return opened;
}

void OperationRun::fail(const RegisterFailure &failure, const RefusalWords &refusal)
{
    // A code-0 answer that stopped short looks like success on the line: the operation says it.
    if (failure.kind == Outcome::ShortAnswer)
        app_.link.markShortAnswer();
    messages_ << FailureMessage(failure, refusal);
}

void OperationRun::closePort()
{
    if (closer_)
        closer_();
}

void ReportUnconfirmed(AppContext &app, const QString &notConfirmed, const QString &found)
{
    app.link.markUnconfirmed(found);
    app.dialogs.ShowMessage(QStringLiteral("%1: %2.\nПредыдущий ответ ФР мог прийти с опозданием; "
                                           "проверьте состояние ФР.")
                                .arg(notConfirmed, found));
}
