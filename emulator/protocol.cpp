/*
 * Cuts incoming bytes into request frames, gets an answer for each and turns it into a plan of
 * timed chunks, altered where the fault settings ask for it. Bytes enter through feed, which runs
 * the splitter and answers its items in order of arrival. After an unusable frame the splitter
 * stays deaf until gap is called. The hex helpers render bytes for a trace.
 */
#include "emulator/protocol.h"
#include "emulator/frames.h"
#include "link/commands.h"
#include "link/frame_crc.h"

#include <algorithm>

QByteArray LineExchange::answerBytes() const
{
    QByteArray out;
    for (const AnswerChunk &c : answer)
        out += c.bytes;
    return out;
}

std::vector<FrameSplitter::Item> FrameSplitter::push(const QByteArray &bytes)
{
    std::vector<Item> out;
    for (char b : bytes) {
        if (discarding_)
            continue;
        buffer_.append(b);
        const int length = frames::requestLength(buffer_);
        if (length == frames::LengthUnknown) {
            out.push_back({LineExchange::UnknownCommand, buffer_});
        } else if (length == buffer_.size()) {
            if (crcValid(buffer_)) {
                out.push_back({LineExchange::Frame, buffer_});
                buffer_.clear();
                continue;
            }
            out.push_back({LineExchange::BadChecksum, buffer_});
        } else {
            // Still incomplete: the buffer is kept, so a frame may arrive over several calls.
            continue;
        }
        // Where a frame went wrong, its length may be too: the next gap tells where the next one starts.
        buffer_.clear();
        discarding_ = true;
    }
    return out;
}

QByteArray FrameSplitter::gap()
{
    discarding_ = false;
    // After a bad frame the buffer is already empty, so the caller gets nothing back; bytes come
    // back here if the line went quiet in mid-frame.
    return std::exchange(buffer_, QByteArray());
}

std::vector<LineExchange> ProtocolHandler::feed(const QByteArray &bytes)
{
    std::vector<LineExchange> out;
    for (FrameSplitter::Item &item : splitter_.push(bytes)) {
        LineExchange e{item.kind, item.bytes, {}};
        // Each item holds at least the byte that completed it, so index 0 exists.
        const auto command = static_cast<std::uint8_t>(item.bytes.at(0));
        switch (item.kind) {
        case LineExchange::Frame:
            e.answer = answerFrame(item.bytes);
            break;
        case LineExchange::BadChecksum:
            e.answer = {{0, frames::refusal(command, erc::BadChecksum)}};
            break;
        case LineExchange::UnknownCommand:
            // An EKLZ report with a sub-command or report type it does not have: a parameter error.
            e.answer = {{0, command == cmd::EklzReport.code
                                ? frames::refusal(command, rc::BadParameters)
                                : frames::refusal(command, erc::UnknownCommand, command)}};
            break;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The order of the checks matters. A silent command neither uses up a busy fault nor reaches the
// model, and a forced refusal also returns before the command can change anything.
AnswerPlan ProtocolHandler::answerFrame(const QByteArray &frame)
{
    const auto command = static_cast<std::uint8_t>(frame.at(0));
    const Faults &faults = model_.state().faults;
    if (faults.silent.contains(command))
        return {};
    if (model_.takeBusyFault())
        return {{0, frames::refusal(command, rc::Busy)}};
    if (const auto refused = faults.refuse.find(command); refused != faults.refuse.end())
        return {{0, frames::refusal(command, refused->second)}};

    // From here on the command has taken effect; the faults below spoil just its answer.
    QByteArray answer = model_.execute(frame);
    if (faults.garbage.contains(command)) {
        for (char &b : answer) {
            // The generator's state carries over between answers, and its top byte is used because
            // the low bits of such a generator repeat after short periods.
            noise_ = noise_ * 1664525u + 1013904223u;
            b = static_cast<char>(noise_ >> 24);
        }
    }
    if (const auto cut = faults.cutTo.find(command); cut != faults.cutTo.end())
        answer.truncate(std::max(0, cut->second));
    if (const auto pause = faults.pauses.find(command); pause != faults.pauses.end()) {
        // The split is measured on the answer after any cut: 8 bytes cut to 3 with a pause after 5
        // gives parts of 3 and 0 bytes.
        const int at = std::clamp(pause->second.afterBytes, 0, int(answer.size()));
        return {{0, answer.left(at)}, {qint64(pause->second.ms) * 1000, answer.mid(at)}};
    }
    return {{0, answer}};
}

QString plainHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString maskedHex(const QByteArray &request)
{
    // Offset and width of the password field; the checksum covers it, so it is masked too.
    int from = 0, width = 0;
    switch (static_cast<std::uint8_t>((request.isEmpty() ? 0 : request.at(0)))) {
    case cmd::Authorize.code:
    case cmd::AdminPassword.code:
        from = 1, width = 4;
        break;
    case cmd::InspectorPassword.code:
        from = 1, width = 5;
        break;
    case cmd::Register.code:
        from = 25, width = 5;
        break;
    default:
        return plainHex(request);
    }
    QStringList parts = plainHex(request).split(' ', Qt::SkipEmptyParts);
    const int length = frames::requestLength(request);
    for (int i = 0; i < parts.size(); ++i) {
        const bool password = i >= from && i < from + width;
        // With a length of 7, the bytes from index 5 on are masked.
        const bool checksum = length > 0 && i >= length - 2;
        if (password || checksum)
            parts[i] = QStringLiteral("**");
    }
    return parts.join(' ');
}
