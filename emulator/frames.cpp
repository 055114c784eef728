#include "emulator/frames.h"
#include "link/commands.h"
#include "link/frame_crc.h"

namespace frames
{
namespace
{
const Command *find(std::uint8_t code)
{
    for (const Command &c : cmd::All)
        if (c.code == code)
            return &c;
    return nullptr;
}

int eklzReportLength(const QByteArray &prefix)
{
    if (prefix.size() < 2)
        return NeedMoreBytes;
    switch (static_cast<std::uint8_t>(prefix.at(1))) {
    case cmd::EklzControlTape:
    case cmd::EklzShiftTotals:
        return 6;
    case cmd::EklzDocumentByKpk:
        return 8;
    case cmd::EklzActivationTotals:
        return 4;
    case cmd::EklzByShifts:
        if (prefix.size() < 3)
            return NeedMoreBytes;
        switch (static_cast<std::uint8_t>(prefix.at(2))) {
        case 0x06:
        case 0x07:
            return 9; // by shift numbers
        case 0x04:
        case 0x05:
            return 11; // by dates
        default:
            return LengthUnknown;
        }
    default:
        return LengthUnknown;
    }
}
} // namespace

int requestLength(const QByteArray &prefix)
{
    if (prefix.isEmpty())
        return NeedMoreBytes;
    const auto code = static_cast<std::uint8_t>(prefix.at(0));
    if (code == cmd::EklzReport.code)
        return eklzReportLength(prefix);
    const Command *c = find(code);
    return c ? c->sent : LengthUnknown;
}

int answerLength(std::uint8_t command)
{
    const Command *c = find(command);
    return !c || c->read == cmd::AnyLength ? 0 : c->read;
}

QByteArray refusal(std::uint8_t command, ResultCode code, std::uint8_t reason)
{
    QByteArray out;
    out.append(static_cast<char>(code)).append(static_cast<char>(reason));
    const int fixed = answerLength(command);
    if (fixed > out.size())
        out.append(QByteArray(fixed - out.size(), '\0'));
    else if (fixed > 0)
        out.truncate(fixed);
    return out;
}
} // namespace frames
