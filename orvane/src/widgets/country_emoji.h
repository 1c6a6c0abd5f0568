#pragma once

// The country a line's display name points at, and the flag emoji of a two-letter country code.

#include <QString>

#include <optional>

// Keywords first (Chinese and English country names, case ignored), then the bare codes ("JP-Tokyo",
// "Tokyo (JP)", "Tokyo JP 1"); none when nothing matches.
std::optional<QString> proxyNameToCountryCode(const QString &name);
// Two letters become the two regional indicators of their flag; any other length comes back upper-cased.
QString countryCodeToEmoji(const QString &code);
