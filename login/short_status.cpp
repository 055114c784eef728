#include "login/short_status.h"
#include "link/request_frame.h"

ResultCode QueryShortStatus(DeviceLink &link, ShortStatus &status)
{
    status = ShortStatus{};
    Answer answer;
    {
        Connection conn(link);
        if (!conn.opened())
            return shortstatus::CannotOpen;
        answer = link.Exchange(RequestFrame(cmd::ShortStatus.code).finish(), cmd::ShortStatus.read);
    }
    if (answer.empty())
        return shortstatus::NoAnswer;
    if (answer.code() != rc::Ok)
        return answer.code();
    status.firstStatusByte = answer.byteOr0(1);
    status.secondStatusByte = answer.byteOr0(2);
    status.lockFlags = static_cast<std::uint16_t>(answer.byteOr0(3) | answer.byteOr0(4) << 8);
    return rc::Ok;
}
