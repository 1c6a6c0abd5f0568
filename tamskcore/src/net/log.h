#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tamsk::net {

// The core's log levels, in rising order; "silent" logs nothing.
enum class LogLevel { debug, info, warning, error, silent };

// Where the data plane's log lines go (the control plane turns them into log events). Called from any thread.
using LogSink = std::function<void(LogLevel, const std::string &)>;

std::string_view logLevelName(LogLevel level);
// "debug", "info", "warning", "error", "silent"; info for anything else.
LogLevel parseLogLevel(std::string_view name);

} // namespace tamsk::net
