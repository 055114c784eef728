#pragma once
#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

// A fuzz input read front to back. Past its end a byte reads as 0 and a run of bytes as empty,
// so every input, however short, describes a whole case.
class FuzzInput
{
  public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool atEnd() const { return at_ >= size_; }
    std::uint8_t byte() { return atEnd() ? 0 : data_[at_++]; }
    // Up to `count` bytes, fewer where the input ends.
    QByteArray bytes(std::size_t count)
    {
        count = std::min(count, size_ - std::min(at_, size_));
        QByteArray out(reinterpret_cast<const char *>(data_ + at_), static_cast<qsizetype>(count));
        at_ += count;
        return out;
    }

  private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
