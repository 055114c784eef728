#include "login/short_status.h"
#include "link/register_client.h"

ResultCode QueryShortStatus(DeviceLink &link, ShortStatus &status)
{
    status = ShortStatus{};
    std::optional<RegisterResult<StatusBytes>> read;
    {
        Connection conn(link);
        if (!conn.opened())
            return shortstatus::CannotOpen;
        read = RegisterClient(link).readShortStatus();
    }
    if (!*read)
        return read->failure().kind == RegisterFailure::NoAnswer ? shortstatus::NoAnswer
                                                                 : read->failure().code;
    status.firstStatusByte = (*read)->first;
    status.secondStatusByte = (*read)->second;
    status.lockFlags = (*read)->lockFlags;
    return rc::Ok;
}
