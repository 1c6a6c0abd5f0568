/*
 * Maps the start-up settings document onto overrides, one per settings cell, so that each cell
 * begins from its matching field instead of its own start step.
 */
#include "providers/config_overrides.h"

#include "providers/settings_providers.h"

std::vector<Override> buildConfigOverrides(const Config &config)
{
    // Eleven entries, one for each settings cell, each paired with the field of the same concern
    // in `config`.
    return {
        appSettingProvider.overrideWithValue(config.appSettingProps),
        windowSettingProvider.overrideWithValue(config.windowProps),
        vpnSettingProvider.overrideWithValue(config.vpnProps),
        networkSettingProvider.overrideWithValue(config.networkProps),
        themeSettingProvider.overrideWithValue(config.themeProps),
        currentProfileIdProvider.overrideWithValue(config.currentProfileId),
        davSettingProvider.overrideWithValue(config.davProps),
        overrideDnsProvider.overrideWithValue(config.overrideDns),
        hotKeyActionsProvider.overrideWithValue(config.hotKeyActions),
        proxiesStyleSettingProvider.overrideWithValue(config.proxiesStyleProps),
        patchKelvoConfigProvider.overrideWithValue(config.patchKelvoConfig),
    };
}
