#pragma once

#include <QString>

#include "verify/limits.h"

namespace tavrel::app {

// The limits remembered between sessions (limits.json in the data folder) as the verification page loads them.
struct TLimitsLoaded {
    verify::LimitStore limits;
    QString message;  // empty, or what the engineer must be told: the file was damaged and set aside
};

// A file that does not read as limits is renamed to <path>.damaged-<time> (kept, never overwritten) and the
// store starts empty; an absent file is an empty store.
TLimitsLoaded LoadLimitsFile(const QString& path);
// Writes the whole store or nothing. A file already there that does not read as limits is set aside first;
// when it cannot be, nothing is written. Empty, or the message for the engineer.
QString SaveLimitsFile(const QString& path, const verify::LimitStore& limits);

}  // namespace tavrel::app
