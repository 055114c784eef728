#pragma once
#include "emulator/register_state.h"

#include <QJsonObject>
#include <QString>

// The register's state as JSON. A key that is missing keeps the value of `defaults` (the demo
// register), so a hand-written file names only what it changes; a key it does not know or a value
// of the wrong type is refused with its name. Passwords may be written by hand as plain strings;
// they are written back as salted hashes only. What toJson writes, fromJson takes back as the same
// register. A history the register could not have written (records out of time order or dated
// after its clock, an EKLZ number that is not ten digits) is refused, naming the record.
namespace state_file
{
// Larger than any state (the fiscal memory's few thousand records), smaller than a mistake.
inline constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

bool fromJson(const QJsonObject &json, const RegisterState &defaults, RegisterState &out, QString &error);
QJsonObject toJson(const RegisterState &state);

// The file's text; `error` names what is wrong in it without the file's name.
bool parse(const QByteArray &text, const RegisterState &defaults, RegisterState &out, QString &error);
QByteArray serialize(const RegisterState &state);
// The fault settings of the file's text, read over `current` as the whole truth: a key the text
// leaves out is the healthy value (no fault, status bytes 0, no lock flags, the shift closed),
// never the value before.
bool parseFaultSettings(const QByteArray &text, const RegisterState &current, FaultSettings &out,
                        QString &error);

// Reads a regular file only (a FIFO or a device there is refused, never waited on).
bool readFile(const QString &path, QByteArray &text, QString &error);
bool readOpenFile(int fd, const QString &path, QByteArray &text, QString &error);
bool load(const QString &path, const RegisterState &defaults, RegisterState &out, QString &error);
} // namespace state_file
