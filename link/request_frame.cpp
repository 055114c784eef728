/*
 * Builds a request by appending to a fixed buffer, with length_ as the write position. The
 * appending calls go through byte(), which holds the size limit, and return the object so that
 * they chain; finish() copies the placed bytes and adds the checksum.
 */
#include "link/request_frame.h"
#include "link/frame_crc.h"

#include <cassert>

RequestFrame::RequestFrame(std::uint8_t command)
{
    buffer_[0] = command;
    length_ = 1;
}

RequestFrame &RequestFrame::byte(std::uint8_t value)
{
    // At most 254 bytes with the command: the two checksum bytes bring the frame to 256.
    assert(length_ < 254);
    buffer_[length_++] = value;
    return *this;
}

RequestFrame &RequestFrame::wordLE(std::uint16_t value)
{
    return byte(value & 0xFF).byte(value >> 8);
}

RequestFrame &RequestFrame::wordBE(std::uint16_t value)
{
    return byte(value >> 8).byte(value & 0xFF);
}

RequestFrame &RequestFrame::bytes(const QByteArray &data)
{
    for (char c : data)
        byte(static_cast<std::uint8_t>(c));
    return *this;
}

RequestFrame &RequestFrame::text(const QByteArray &cp1251Bytes, int width, std::uint8_t fill)
{
    // Exactly width bytes are placed, so later fields keep their offsets: AB in width 4 gives 41
    // 42 00 00 (hex).
    for (int i = 0; i < width; ++i)
        byte(i < cp1251Bytes.size() ? static_cast<std::uint8_t>(cp1251Bytes.at(i)) : fill);
    return *this;
}

RequestFrame &RequestFrame::setAt(int offset, std::uint8_t value)
{
    assert(offset > 0 && offset < length_);
    buffer_[offset] = value;
    return *this;
}

QByteArray RequestFrame::finish() const
{
    return withCrc(QByteArray(reinterpret_cast<const char *>(buffer_.data()), length_));
}
