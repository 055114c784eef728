#pragma once
#include "link/register_client.h"

#include <QString>

// The number typed into a report parameter of `width` digits: the text is right-aligned in
// `width` characters with '0' in front (a longer text keeps its last `width` characters). Only
// the digits 0 to 9 are accepted: anything else throws AppError with the conversion error,
// before a byte is sent.
int DigitsValue(const QString &text, int width);

// A date typed as ДДММГГ (six digits, as DigitsValue takes them).
RegisterDate TypedDate(const QString &text);
