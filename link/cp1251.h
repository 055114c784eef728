#pragma once
#include <QByteArray>
#include <QString>

// The register speaks Windows-1251. A character the code page cannot hold is never sent
// (the encoder would turn it into 0x1A): encoding throws AppError naming it.
namespace cp1251
{
bool available(); // checked at start-up
QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);
} // namespace cp1251
