/*
 * Converts log levels to and from their lower-case names; unknown names and unknown enum values
 * both fall back to info, so the five named levels round-trip.
 */
#include "net/log.h"

namespace tamsk::net {

std::string_view logLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    case LogLevel::silent: return "silent";
    }
    // Reached only for a value outside the five enumerators, such as one cast from an integer.
    return "info";
}

LogLevel parseLogLevel(std::string_view name)
{
    if (name == "debug")
        return LogLevel::debug;
    if (name == "warning")
        return LogLevel::warning;
    if (name == "error")
        return LogLevel::error;
    if (name == "silent")
        return LogLevel::silent;
    return LogLevel::info;
}

} // namespace tamsk::net
