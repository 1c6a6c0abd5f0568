#pragma once

#include "hub/hub.h"

#include <filesystem>

namespace helper::linux_service {

// The service's own executable, beside which the core and the application lie.
std::filesystem::path ownExecutable();

// Serves the hub in the foreground (a systemd unit of Type=exec runs it so) until SIGTERM or SIGINT,
// which end the process at once with status 0 as the Windows service's STOP does: the core keeps running.
// Returns 1, the cause on standard error, when the port or the local socket cannot be served.
int runForeground(hub::HubSettings settings);

} // namespace helper::linux_service
