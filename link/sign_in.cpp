#include "link/register_client.h"

namespace
{
// The register needs a moment between the authorization and the state check.
constexpr int BeforeStateCheckMs = 200;

// Second status bytes that stop the login: the printer is busy, or out of paper.
constexpr std::uint8_t PrinterBusyStatus = 8;
constexpr std::uint8_t NoPaperStatus = 10;
constexpr std::uint8_t NoPaperStatusToo = 24;
} // namespace

SignInVerdict RegisterClient::signIn(const QByteArray &password, const std::function<void(const QString &)> &waiting)
{
    SignInVerdict v;
    const auto portNotOpened = [&] {
        v.stop = SignInVerdict::Stop::PortNotOpened;
        v.openFailure = link_.lastOpenFailure();
        v.portName = link_.portName();
        v.openDetail = link_.lastOpenDetail();
        return v;
    };
    {
        Connection conn(link_);
        if (!conn.opened())
            return portNotOpened();
        if (waiting)
            waiting(link_.portName());
        v.authorization = authorize(password);
    }
    const RegisterResult<Done> &authorization = *v.authorization;
    if (!authorization && authorization.failure().refused()) {
        if (authorization.failure().code == rc::WrongPassword) {
            v.stop = SignInVerdict::Stop::WrongPassword;
            return v;
        }
        // The login may go on (a code with no message of its own), but this attempt was refused.
        link_.keepRefusal(authorization.failure());
    }

    // The login's checks take the last answer: the state check's after an accepted authorization.
    const RegisterResult<Done> *last = &authorization;
    if (authorization) {
        link_.Sleep(BeforeStateCheckMs);
        Connection conn(link_);
        if (!conn.opened())
            return portNotOpened();
        v.stateCheck = checkState();
        last = &*v.stateCheck;
    }
    if (!*last) {
        const RegisterFailure &failure = last->failure();
        if (failure.kind == Outcome::NoAnswer) {
            v.stop = SignInVerdict::Stop::NoAnswer;
            return v;
        }
        if (failure.kind == Outcome::ShortAnswer) {
            v.stop = SignInVerdict::Stop::ShortAnswer;
            return v;
        }
        if (LoginStopMessage(failure.code)) {
            v.stop = SignInVerdict::Stop::Code;
            v.code = failure.code;
            return v;
        }
    }

    // A status not had (the port did not open, no answer, a refusal, bytes of another answer
    // around it) counts as all 0.
    {
        Connection conn(link_);
        if (conn.opened())
            v.status = readShortStatus();
    }
    const bool statusRead = v.status && *v.status;
    const StatusBytes bytes = statusRead ? **v.status : StatusBytes{};
    if (statusRead)
        v.lockFlags = bytes.lockFlags;
    if (bytes.second == PrinterBusyStatus) {
        v.stop = SignInVerdict::Stop::PrinterBusy;
        return v;
    }
    if (bytes.second == NoPaperStatus || bytes.second == NoPaperStatusToo) {
        v.stop = SignInVerdict::Stop::NoPaper;
        return v;
    }
    if (v.status && !*v.status && v.status->failure().busy()) {
        v.stop = SignInVerdict::Stop::Busy;
        return v;
    }
    // A lock is told, but the inspector may still look at the register.
    v.next = SignInVerdict::Next::OpenMainWindow;
    for (const lock::BitMessage &bit : lock::BitMessages) {
        if (bytes.lockFlags & bit.mask) {
            v.lockMessage = bit;
            if (bit.mask == lock::WrongInspectorPassword)
                v.next = SignInVerdict::Next::OpenMainWindowLocked;
            break;
        }
    }
    return v;
}
