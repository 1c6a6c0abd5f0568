#pragma once

#include "hub/hub.h"

#include <filesystem>

namespace helper::windows_service {

// The service's own executable, beside which the core and the application lie.
std::filesystem::path ownExecutable();

// Runs the service dispatcher for the one service `TamskHelperService`, whose body serves the hub made
// from `settings`; returns the process exit status (1 when started outside the service control manager).
int runDispatcher(hub::HubSettings settings);

} // namespace helper::windows_service
