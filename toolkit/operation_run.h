#pragma once
#include "link/register_client.h"
#include "toolkit/app_context.h"
#include "toolkit/failure_texts.h"

#include <QStringList>
#include <functional>
#include <optional>

// Where an operation's words go, where they are not message boxes.
struct OperationRunOptions {
    QString notOpened = texts::PortNotOpened;      // said first when the port does not open
    std::function<void(const QString &)> say = {}; // none: a message box each
};

// One operation on the register, run the one way. The operation is named for the journal, the
// port opened (one that does not open is said with its cause, and the body does not run), and
// the body run with the port open. Then the port is closed, the outcome kept in the journal, and
// only then are the body's messages shown: no message box ever waits with the port open, and no
// body closes the port or words a failure itself.
class OperationRun
{
  public:
    using Body = std::function<void(OperationRun &)>;
    using Options = OperationRunOptions;

    // `info`: the operation the run is; none, when the caller holds it (an OperationScope around a
    // question asked first, or around several runs).
    static void Run(AppContext &app, std::optional<OperationInfo> info, const Body &body,
                    const Options &options = {});
    // The same, answering whether the port opened (the body may still have failed).
    static bool RunOpened(AppContext &app, std::optional<OperationInfo> info, const Body &body,
                          const Options &options = {});

    RegisterClient client() const { return RegisterClient(app_.link); }
    DeviceLink &link() const { return app_.link; }
    // The line was unsure when the port opened, or an exchange since found it so (bytes of no
    // answer asked, an answer not whole): a 0 may be another's answer, and a setting is
    // confirmed by reading back what it set. Asked right after the setting's answer.
    bool lineWasUnsure() const { return unsure_ || app_.link.lineUnsure(); }

    // Says `failure` once the port is closed, in the operation's words for a refusal.
    void fail(const RegisterFailure &failure, const RefusalWords &refusal);
    // A message of the operation's own, said once the port is closed.
    void tell(const QString &message) { messages_ << message; }
    // Closes the port before the body goes on without it (to reads on connections of their own,
    // or a pause the register needs after the operation).
    void closePort();

  private:
    OperationRun(AppContext &app, bool unsure) : app_(app), unsure_(unsure) {}
    AppContext &app_;
    bool unsure_;
    QStringList messages_;
    std::function<void()> closer_;
};

// A setting answered 0 on an unsure line whose result the read back does not show: kept as not
// confirmed with what the read found, and said. `notConfirmed` says what, with its verb:
// «Установка часов не подтверждена».
void ReportUnconfirmed(AppContext &app, const QString &notConfirmed, const QString &found);
