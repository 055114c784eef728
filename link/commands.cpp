/*
 * Tells the length of a request from its first bytes: a table lookup by command code, except for
 * EklzReport, whose later bytes decide it.
 */
#include "link/commands.h"

namespace cmd
{
namespace
{
const Command *find(std::uint8_t code)
{
    for (const Command &c : All)
        if (c.code == code)
            return &c;
    return nullptr;
}

int eklzReportLength(const QByteArray &prefix)
{
    if (prefix.size() < 2)
        return NeedMoreBytes;
    switch (static_cast<std::uint8_t>(prefix.at(1))) {
    case EklzControlTape:
    case EklzShiftTotals:
        return 6;
    case EklzDocumentByKpk:
        return 8;
    case EklzActivationTotals:
        return 4;
    case EklzByShifts:
        // The third byte decides here: two bytes give NeedMoreBytes, then 0x06 gives 9 and 0x04
        // gives 11.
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

int RequestLength(const QByteArray &prefix)
{
    if (prefix.isEmpty())
        return NeedMoreBytes;
    const auto code = static_cast<std::uint8_t>(prefix.at(0));
    // Comes before the lookup, as one `sent` count cannot fit lengths from 4 to 11.
    if (code == EklzReport.code)
        return eklzReportLength(prefix);
    const Command *c = find(code);
    // A code missing from the table gives LengthUnknown, not NeedMoreBytes.
    return c ? c->sent : LengthUnknown;
}

} // namespace cmd
