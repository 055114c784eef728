/*
 * Answers questions of frame length from the command index and builds refusals that fit it. A
 * refusal looks up the fixed answer length of its command, so its size follows the index.
 */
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
} // namespace

int requestLength(const QByteArray &prefix)
{
    return cmd::RequestLength(prefix);
}

int answerLength(std::uint8_t command)
{
    const Command *c = find(command);
    return !c || c->read == cmd::AnyLength ? 0 : c->read;
}

QByteArray refusal(std::uint8_t command, ResultCode code, std::uint8_t reason)
{
    // With a fixed length of 8, six zeros follow the code and reason; with 1, only the code is
    // left; with 0, both bytes go out as they are.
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
