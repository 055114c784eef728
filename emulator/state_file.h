#pragma once
#include "emulator/register_state.h"

#include <QJsonObject>
#include <QString>

// The register's state as JSON. A key that is missing keeps the value of `defaults` (the demo
// register), so a hand-written file names only what it changes. Passwords may be written by
// hand as plain strings; they are written back as salted hashes only.
namespace state_file
{
bool fromJson(const QJsonObject &json, const RegisterState &defaults, RegisterState &out, QString &error);
QJsonObject toJson(const RegisterState &state);

bool load(const QString &path, const RegisterState &defaults, RegisterState &out, QString &error);
// Writes a temporary file next to `path` and renames it over `path`.
bool save(const QString &path, const RegisterState &state, QString &error);
} // namespace state_file
