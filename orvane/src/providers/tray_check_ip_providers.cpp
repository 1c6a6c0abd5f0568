/*
 * Two derived cells built mostly from selections, so each one recomputes only when a selected part
 * changes. checkIpProvider bundles the start-up flag, the check counter and whether the dashboard
 * widgets include the network-detection card. trayStateProvider copies the proxy mode, mixed port,
 * tun flag, launch, locale and tray-title settings, system proxy, start state, brightness and
 * selected map into one TrayState.
 */
#include "providers/tray_check_ip_providers.h"

#include "providers/app_state_providers.h"
#include "providers/run_state_providers.h"
#include "providers/selection.h"
#include "providers/settings_providers.h"

const Provider<VM3<bool, int, bool>> checkIpProvider{
    "checkIpProvider", Lifetime::autoDispose, [](Ref &ref) {
        // Selecting only this bool means edits to other widgets or other app settings do not
        // recompute the cell while the card's presence stays the same.
        const bool detectionShown = ref.watch(select(appSettingProvider, [](const AppSettingProps &props) {
            return props.dashboardWidgets.contains(DashboardWidget::networkDetection);
        }));
        return VM3<bool, int, bool>{ref.watch(initProvider), ref.watch(checkIpNumProvider), detectionShown};
    }};

const Provider<TrayState> trayStateProvider{"trayStateProvider", Lifetime::autoDispose, [](Ref &ref) {
    // The three patch fields share one selection and so one watch; a change to any other patch
    // field leaves this selection equal.
    const auto patch = ref.watch(select(patchKelvoConfigProvider, [](const KelvoConfig &config) {
        return VM3<Mode, qint64, bool>{config.mode, config.mixedPort, config.tun.enable};
    }));
    const auto app = ref.watch(select(appSettingProvider, [](const AppSettingProps &props) {
        return VM3<bool, std::optional<QString>, bool>{props.autoLaunch, props.locale, props.showTrayTitle};
    }));
    TrayState state;
    state.mode = patch.a;
    state.port = patch.b;
    state.tunEnable = patch.c;
    state.autoLaunch = app.a;
    state.locale = app.b;
    state.showTrayTitle = app.c;
    // Selected by member pointer, so the cell ignores the other network settings.
    state.systemProxy = ref.watch(select(networkSettingProvider, &NetworkProps::systemProxy));
    state.isStart = ref.watch(isStartProvider);
    state.brightness = ref.watch(systemBrightnessProvider);
    state.selectedMap = ref.watch(selectedMapProvider);
    return state;
}};
