/*
 * Carries out a power toggle in two steps. The stored system-proxy switch changes at once, and the
 * real start or stop runs later through the shared debouncer under the updateStatus tag.
 */
#include "screens/dashboard/primary_control_bar.h"

#include "app/app_controller.h"
#include "app/core_lifecycle.h"
#include "app/guarded_zone.h"
#include "common/debouncer.h"
#include "providers/app_state_providers.h"
#include "providers/bff_refresh.h"
#include "providers/network_detection.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "screens/account/subscription_expiry.h"

#include <chrono>

using namespace std::chrono_literals;

namespace PrimaryControlBar {

void handleMainToggle(ProviderContainer &container, bool target)
{
    if (target && isSubscriptionExpired(container.read(bffMeCacheProvider))) {
        appController().toPage(PageLabel::purchase);
        return;
    }
    if (target)
        container.notifier(networkDetectionProvider).prepareForForegroundRefresh();
    container.notifier(networkSettingProvider).update([target](const NetworkProps &props) {
        return props.copyWith([target](NetworkProps &next) { next.systemProxy = target; });
    });
    debouncer().call(
        FunctionTag::updateStatus,
        [&container, target] {
            // Read when the debounced call fires, not at the press. The lambda holds the container
            // by reference, so the container must outlive the 300 ms wait.
            const bool isInit = !container.read(initProvider);
            runGuarded(SetupControllerExt::updateStatus(target, isInit));
        },
        300ms);
}

} // namespace PrimaryControlBar
