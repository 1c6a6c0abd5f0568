#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The backend's expiry text as a local date and time: a decimal integer of seconds since 1970-01-01 UTC when it
// is at most 10,000,000,000, else of milliseconds. None for a missing, blank or non-numeric text, and for instants
// more than 8,640,000,000,000,000 ms away from 1970 (also when the seconds would overflow as milliseconds).
std::optional<QDateTime> parseBffExpiresAt(const std::optional<QString> &text);
