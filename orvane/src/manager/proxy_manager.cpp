/*
 * Pushes each proxy state into the platform sync when a channel exists, and stops the proxy when
 * the core crashes while it runs.
 */
#include "manager/proxy_manager.h"

#include "app/guarded_zone.h"
#include "app/system_controller_ext.h"
#include "common/common_print.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"

ProxyManager::ProxyManager(ProviderContainer &container, platform::ProxyChannel *channel) : m_container(container)
{
    setObjectName(QStringLiteral("proxyManager"));
    if (channel) {
        m_sync.emplace(*channel);
        // FireImmediately pushes the current state at construction, so the first state is synced
        // too.
        m_subscription = container.listen(
            proxyStateProvider, [this](const ProxyState &state) { m_sync->update(state); }, FireImmediately::yes);
    }
    coreEventManager().addListener(this);
}

ProxyManager::~ProxyManager()
{
    coreEventManager().removeListener(this);
}

void ProxyManager::onCrash(const QString &message)
{
    // A crash with the proxy off, or during the exit, is ignored.
    if (!m_container.read(isStartProvider) || systemControllerExt().isExiting())
        return;
    commonPrint().log(QStringLiteral("core lost while the proxy runs, stopping the proxy: ") + message,
                      LogLevel::warning);
    // Run guarded, so a failure is reported rather than thrown out of the listener.
    runGuarded(systemControllerExt().updateStatus(false));
}
