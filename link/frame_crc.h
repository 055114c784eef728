#pragma once
#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>

// CRC-16/MODBUS (reflected 0xA001, initial 0xFFFF, no final XOR). Frames and fiscal-memory
// records carry it high byte first, the reverse of Modbus RTU.
namespace crc_detail
{
constexpr std::array<std::uint16_t, 256> makeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t r = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? static_cast<std::uint16_t>((r >> 1) ^ 0xA001) : static_cast<std::uint16_t>(r >> 1);
        table[i] = r;
    }
    return table;
}
constexpr auto wordTable = makeTable();
constexpr std::array<std::uint8_t, 256> split(bool high)
{
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i)
        t[i] = static_cast<std::uint8_t>(high ? wordTable[i] >> 8 : wordTable[i] & 0xFF);
    return t;
}
} // namespace crc_detail

inline constexpr std::array<std::uint8_t, 256> crcLowTable = crc_detail::split(false);
inline constexpr std::array<std::uint8_t, 256> crcHighTable = crc_detail::split(true);

constexpr std::uint16_t frameCrc(const std::uint8_t *data, std::size_t length)
{
    std::uint8_t low = 0xFF, high = 0xFF;
    for (std::size_t k = 0; k < length; ++k) {
        const std::uint8_t i = low ^ data[k];
        low = high ^ crcLowTable[i];
        high = crcHighTable[i];
    }
    return static_cast<std::uint16_t>(high << 8 | low);
}

static_assert([] {
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    return frameCrc(check, sizeof check) == 0x4B37;
}());

// The bytes with their checksum behind them, high byte first (a frame, a fiscal-memory record).
inline QByteArray withCrc(QByteArray bytes)
{
    const std::uint16_t crc =
        frameCrc(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    return bytes.append(char(crc >> 8)).append(char(crc & 0xFF));
}

// Whether the last two bytes are the checksum of the bytes before them (one at least).
inline bool crcValid(const QByteArray &bytes)
{
    return bytes.size() >= 3 && withCrc(bytes.left(bytes.size() - 2)) == bytes;
}
