#pragma once
#include <QByteArray>
#include <array>
#include <cstdint>

// A request assembled in a zero-filled 256-byte buffer: command byte, data, CRC high byte first.
class RequestFrame
{
  public:
    explicit RequestFrame(std::uint8_t command);

    RequestFrame &byte(std::uint8_t value);
    RequestFrame &wordLE(std::uint16_t value);
    RequestFrame &wordBE(std::uint16_t value);
    RequestFrame &bytes(const QByteArray &data);
    // A text field of fixed width: the bytes, then the fill (zero unless told otherwise).
    // Longer text is cut to the width.
    RequestFrame &text(const QByteArray &cp1251Bytes, int width, std::uint8_t fill = 0x00);
    // Overwrites one byte already placed (offset counts from the command byte).
    RequestFrame &setAt(int offset, std::uint8_t value);

    int dataLength() const { return length_ - 1; }
    // The whole frame with its checksum.
    QByteArray finish() const;

  private:
    std::array<std::uint8_t, 256> buffer_{};
    int length_ = 0;
};
