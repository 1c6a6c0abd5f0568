#pragma once

// The controller's set-up of the core with the current profile, read from the state container: the profile's file
// fetched again when it is missing, the TUN state settled, the set-up state remembered, then the real configuration
// built, written and loaded (profile_setup.h). The controller supplies what belongs to its own lifecycle.

#include "app/profile_setup.h"

#include <QCoroTask>

#include <functional>

class ProviderContainer;

struct SetupConfigHooks
{
    // Asks for the rights TUN needs when `tunEnable`; false when a core restart takes over, and the set-up then
    // stops without writing or sending anything.
    std::function<QCoro::Task<bool>(bool tunEnable)> requestAdmin;
    // Read at every load attempt: the current profile's selected lines and the test URL.
    std::function<SetupParams()> setupParams;
    // Initialises the core again after it answered "not initialized".
    std::function<QCoro::Task<void>()> reinitCore;
    // Runs as soon as the load request is on its way.
    std::function<void()> preload;
    // Queues an exit-address check after a successful load.
    std::function<void()> addCheckIp;
};

// The whole set-up of the core from the container's cells. Throws what failed: the core's parse or load message,
// the override script's message, a write error. The core keeps running what it ran before.
QCoro::Task<void> setupConfigFromState(ProviderContainer &container, CoreController &core, SetupConfigHooks hooks);
