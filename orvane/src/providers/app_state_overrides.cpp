/*
 * Builds the overrides that seed the application-state cells from the start-up AppState record,
 * pairing each provider with one field. Notifier cells such as sortNumProvider, logsProvider and
 * delayDataSourceProvider are seeded here as well. A container built with these overrides
 * therefore starts them from AppState, not from their build values. A provider left off this list,
 * such as coreUnavailableProvider or the backend triggers, keeps its own default.
 */
#include "providers/app_state_overrides.h"

#include "providers/app_state_providers.h"

std::vector<Override> buildAppStateOverrides(const AppState &appState)
{
    return {
        initProvider.overrideWithValue(appState.isInit),
        backBlockProvider.overrideWithValue(appState.backBlock),
        currentPageLabelProvider.overrideWithValue(appState.pageLabel),
        packagesProvider.overrideWithValue(appState.packages),
        sortNumProvider.overrideWithValue(appState.sortNum),
        viewSizeProvider.overrideWithValue(appState.viewSize),
        sideWidthProvider.overrideWithValue(appState.sideWidth),
        delayDataSourceProvider.overrideWithValue(appState.delayMap),
        groupsProvider.overrideWithValue(appState.groups),
        checkIpNumProvider.overrideWithValue(appState.checkIpNum),
        systemBrightnessProvider.overrideWithValue(appState.brightness),
        runTimeProvider.overrideWithValue(appState.runTime),
        providersProvider.overrideWithValue(appState.providers),
        localIpProvider.overrideWithValue(appState.localIp),
        requestsProvider.overrideWithValue(appState.requests),
        versionProvider.overrideWithValue(appState.version),
        logsProvider.overrideWithValue(appState.logs),
        trafficsProvider.overrideWithValue(appState.traffics),
        totalTrafficProvider.overrideWithValue(appState.totalTraffic),
        realTunEnableProvider.overrideWithValue(appState.realTunEnable),
        systemUiOverlayStyleStateProvider.overrideWithValue(appState.systemUiOverlayStyle),
        coreStatusProvider.overrideWithValue(appState.coreStatus),
    };
}
