/*
 * Mirrors three state cells into the process-wide outgoing-HTTP state through listeners whose
 * subscriptions the caller keeps.
 */
#include "providers/outgoing_http_binding.h"

#include "common/outgoing_http_state.h"
#include "providers/provider_container.h"
#include "providers/run_state_providers.h"
#include "providers/settings_providers.h"

std::vector<Subscription> bindOutgoingHttpState(ProviderContainer &container)
{
    std::vector<Subscription> subscriptions;
    // FireImmediately::yes pushes each cell's current value at once, so the outgoing state is set
    // before any change arrives.
    subscriptions.push_back(container.listen(
        patchKelvoConfigProvider,
        [](const KelvoConfig &patch) {
            // The mixed port is passed on as an int.
            outgoingHttpState().setMixedPort(int(patch.mixedPort));
            outgoingHttpState().setGlobalUa(patch.globalUa);
        },
        FireImmediately::yes));
    subscriptions.push_back(container.listen(
        networkSettingProvider,
        [](const NetworkProps &network) { outgoingHttpState().setSystemProxyOn(network.systemProxy); },
        FireImmediately::yes));
    subscriptions.push_back(container.listen(
        isStartProvider, [](bool isStart) { outgoingHttpState().setProxyRunning(isStart); }, FireImmediately::yes));
    // The three subscriptions are returned in the order the listeners were added.
    return subscriptions;
}
