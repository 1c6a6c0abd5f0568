#pragma once

#include <optional>
#include <string_view>

namespace tamsk::config {

enum class Mode
{
    Rule,
    Global,
    Direct
};
enum class LogLevel
{
    Debug,
    Info,
    Warning,
    Error,
    Silent
};
enum class FindProcessMode
{
    Always,
    Strict,
    Off
};
enum class TunStack
{
    Gvisor,
    System,
    Mixed
};
enum class DnsMode
{
    Normal,
    FakeIp,
    RedirHost,
    Hosts
};

// The dialect's words, as written in "config.yaml" and sent over the link. Reading ignores case, as the
// dialect does; writing gives the lower-case word.
std::string_view wireName(Mode mode);
std::string_view wireName(LogLevel level);
std::string_view wireName(FindProcessMode mode);
std::string_view wireName(TunStack stack);
std::string_view wireName(DnsMode mode);

std::optional<Mode> parseMode(std::string_view word);
std::optional<LogLevel> parseLogLevel(std::string_view word);
std::optional<FindProcessMode> parseFindProcessMode(std::string_view word);
std::optional<TunStack> parseTunStack(std::string_view word);
std::optional<DnsMode> parseDnsMode(std::string_view word);

// Whether a line of `level` passes a filter set to `threshold` (silent passes nothing).
bool passes(LogLevel level, LogLevel threshold);

} // namespace tamsk::config
