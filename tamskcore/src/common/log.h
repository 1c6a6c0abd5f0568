#pragma once

#include "common/enums.h"

#include <functional>
#include <string>

namespace tamsk {

// Where log lines go: the control plane turns them into log events. Called from any thread.
using LogSink = std::function<void(config::LogLevel, const std::string &)>;

} // namespace tamsk
