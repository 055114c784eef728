#pragma once
#include "link/frame_crc.h"

#include <QByteArray>
#include <cstdint>

// Reading the fiscal memory's records as the register gives them.
inline std::uint8_t ByteAt(const QByteArray &record, int offset)
{
    return static_cast<std::uint8_t>(record.at(offset));
}

inline std::uint16_t WordLE(const QByteArray &record, int offset)
{
    return static_cast<std::uint16_t>(ByteAt(record, offset) | ByteAt(record, offset + 1) << 8);
}

// Complete, and its last two bytes (high byte first) are the checksum of the bytes before them.
inline bool RecordValid(const QByteArray &record, int length)
{
    return record.size() == length && crcValid(record);
}
