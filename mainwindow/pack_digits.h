#pragma once
#include <QByteArray>
#include <QString>

// Packs the digits typed into an EKLZ report parameter. The text is right-aligned in 2n
// characters with '0' in front (a longer text keeps its last 2n characters), then written as
// a 16-bit number high byte first (binary: 2 bytes) or as packed BCD, two digits a byte, the
// first digits first (n bytes). Only the digits 0 to 9 are accepted: anything else throws
// AppError with the conversion error, before a byte is sent.
QByteArray PackDigits(const QString &text, int n, bool binary);
