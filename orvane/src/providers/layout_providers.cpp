/*
 * Defines derived, auto-disposed cells for the application shell, each combining the view size,
 * settings, page, run state and groups through ref.watch. Several cells watch a select projection
 * only so that they are rerun when it changes, and ignore the value it returns. The navigation
 * cells form a chain: the full entry list is filtered by a width-based placement, and the result
 * feeds the navigation state.
 */
#include "providers/layout_providers.h"

#include "models/app_setting_props.h"
#include "models/kelvo_config.h"
#include "models/network_props.h"
#include "providers/app_state_providers.h"
#include "providers/group_providers.h"
#include "providers/navigation.h"
#include "providers/profiles_provider.h"
#include "providers/ref.h"
#include "providers/run_state_providers.h"
#include "providers/selection.h"
#include "providers/settings_providers.h"
#include "providers/view_mode_providers.h"

#include <cmath>

namespace {

// Above 600, or not a number, is a desktop width.
NavigationItemMode placementForWidth(double width)
{
    // NaN is checked first because any comparison with NaN is false: 600 gives mobile, 601 gives
    // desktop.
    return std::isnan(width) || width > 600 ? NavigationItemMode::desktop : NavigationItemMode::mobile;
}

} // namespace

const Provider<double> contentWidthProvider{"contentWidthProvider", Lifetime::autoDispose, [](Ref &ref) {
                                                return ref.watch(viewWidthProvider) - ref.watch(sideWidthProvider);
                                            }};

// A constant that watches nothing, so it computes only when the cell is created.
const Provider<double> overlayTopOffsetProvider{"overlayTopOffsetProvider", Lifetime::autoDispose,
                                                [](Ref &) { return 96.0; }};

const Provider<NavigationItemsState> navigationItemsStateProvider{
    "navigationItemsStateProvider", Lifetime::autoDispose, [](Ref &ref) {
        // The whole settings cell is watched, so any setting change rebuilds the list, though only
        // openLogs is used.
        const bool openLogs = ref.watch(appSettingProvider).openLogs;
        // These values are discarded; watching them only registers dependencies, so the list is
        // rebuilt when they change, while Navigation::getItems receives only openLogs.
        ref.watch(select(profilesProvider, [](const QList<Profile> &profiles) { return !profiles.isEmpty(); }));
        ref.watch(
            select(currentGroupsStateProvider, [](const GroupsState &groups) { return !groups.value.isEmpty(); }));
        ref.watch(initProvider);
        return NavigationItemsState{Navigation::getItems(openLogs)};
    }};

const Provider<NavigationItemsState> currentNavigationItemsStateProvider{
    "currentNavigationItemsStateProvider", Lifetime::autoDispose, [](Ref &ref) {
        const NavigationItemMode placement = placementForWidth(ref.watch(viewWidthProvider));
        NavigationItemsState current;
        // Filtering keeps the order of the full list.
        for (const NavigationItem &item : ref.watch(navigationItemsStateProvider).value) {
            if (item.modes.contains(placement))
                current.value.append(item);
        }
        return current;
    }};

const Provider<NavigationState> navigationStateProvider{"navigationStateProvider", Lifetime::autoDispose, [](Ref &ref) {
                                                            NavigationState state;
                                                            state.pageLabel = ref.watch(currentPageLabelProvider);
                                                            state.navigationItems =
                                                                ref.watch(currentNavigationItemsStateProvider).value;
                                                            state.viewMode = ref.watch(viewModeProvider);
                                                            // Watching the whole settings cell for the locale
                                                            // reruns this state on any setting change.
                                                            state.locale = ref.watch(appSettingProvider).locale;
                                                            return state;
                                                        }};

const Provider<DashboardState> dashboardStateProvider{
    "dashboardStateProvider", Lifetime::autoDispose, [](Ref &ref) {
        DashboardState state;
        // Only the widget list is selected, so other setting changes do not rerun the dashboard
        // state.
        state.dashboardWidgets = ref.watch(select(appSettingProvider, &AppSettingProps::dashboardWidgets));
        state.contentWidth = ref.watch(contentWidthProvider);
        return state;
    }};

const Provider<VM3<bool, int, bool>> checkIpProvider{
    "checkIpProvider", Lifetime::autoDispose, [](Ref &ref) {
        return VM3<bool, int, bool>{ref.watch(initProvider), ref.watch(checkIpNumProvider),
                                    ref.watch(select(dashboardStateProvider, [](const DashboardState &state) {
                                        return state.dashboardWidgets.contains(DashboardWidget::networkDetection);
                                    }))};
    }};

const Provider<TrayState> trayStateProvider{
    "trayStateProvider", Lifetime::autoDispose, [](Ref &ref) {
        // The three config fields are bundled into one selection, giving a single dependency on
        // the config for all of them.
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
        state.systemProxy = ref.watch(select(networkSettingProvider, &NetworkProps::systemProxy));
        // Only whether a run time exists is selected, so changes to the time value while running
        // do not rerun the tray state.
        state.isStart =
            ref.watch(select(runTimeProvider, [](const std::optional<qint64> &time) { return time.has_value(); }));
        state.brightness = ref.watch(systemBrightnessProvider);
        // The groups come from the current-mode cell, with members already stripped of their
        // selection.
        state.groups = ref.watch(currentGroupsStateProvider).value;
        state.selectedMap = ref.watch(selectedMapProvider);
        return state;
    }};
