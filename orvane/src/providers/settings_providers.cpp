/*
 * Declares the settings state cells and combines them into configProvider. configProvider is a
 * derived Config that watches each of the eleven cells whole, so a change to any one of them
 * recomputes the entire Config. Because it is auto-disposed, the auto-disposed settings cells it
 * watches stay alive only while something watches or listens to configProvider, or to the cells
 * themselves.
 */
#include "providers/settings_providers.h"

#include "providers/ref.h"

const NotifierProvider<AppSetting> appSettingProvider{"appSettingProvider", Lifetime::autoDispose};
// The only keep-alive settings cell, so the window setting survives when nothing watches it.
const NotifierProvider<WindowSetting> windowSettingProvider{"windowSettingProvider", Lifetime::keepAlive};
const NotifierProvider<VpnSetting> vpnSettingProvider{"vpnSettingProvider", Lifetime::autoDispose};
const NotifierProvider<NetworkSetting> networkSettingProvider{"networkSettingProvider", Lifetime::autoDispose};
const NotifierProvider<ThemeSetting> themeSettingProvider{"themeSettingProvider", Lifetime::autoDispose};
const NotifierProvider<CurrentProfileId> currentProfileIdProvider{"currentProfileIdProvider", Lifetime::autoDispose};
const NotifierProvider<DavSetting> davSettingProvider{"davSettingProvider", Lifetime::autoDispose};
const NotifierProvider<OverrideDns> overrideDnsProvider{"overrideDnsProvider", Lifetime::autoDispose};
const NotifierProvider<HotKeyActions> hotKeyActionsProvider{"hotKeyActionsProvider", Lifetime::autoDispose};
const NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider{"proxiesStyleSettingProvider",
                                                                        Lifetime::autoDispose};
const NotifierProvider<PatchKelvoConfig> patchKelvoConfigProvider{"patchKelvoConfigProvider", Lifetime::autoDispose};

namespace {

// Watches the cells in the order the overrides are built; the fields follow the document's own order.
Config composeConfig(Ref &ref)
{
    AppSettingProps appSetting = ref.watch(appSettingProvider);
    WindowProps window = ref.watch(windowSettingProvider);
    VpnProps vpn = ref.watch(vpnSettingProvider);
    NetworkProps network = ref.watch(networkSettingProvider);
    ThemeProps theme = ref.watch(themeSettingProvider);
    std::optional<qint64> profileId = ref.watch(currentProfileIdProvider);
    std::optional<DAVProps> dav = ref.watch(davSettingProvider);
    bool overrideDns = ref.watch(overrideDnsProvider);
    QList<HotKeyAction> hotKeys = ref.watch(hotKeyActionsProvider);
    ProxiesStyleProps proxiesStyle = ref.watch(proxiesStyleSettingProvider);
    KelvoConfig patch = ref.watch(patchKelvoConfigProvider);
    // Designated initializers must follow the declaration order of Config's members. That is why
    // the values are watched first into locals and then placed here in a different order.
    return Config{
        .currentProfileId = profileId,
        .overrideDns = overrideDns,
        .hotKeyActions = std::move(hotKeys),
        .appSettingProps = std::move(appSetting),
        .davProps = std::move(dav),
        .networkProps = std::move(network),
        .vpnProps = std::move(vpn),
        .themeProps = std::move(theme),
        .proxiesStyleProps = std::move(proxiesStyle),
        .windowProps = std::move(window),
        .patchKelvoConfig = std::move(patch),
    };
}

} // namespace

const Provider<Config> configProvider{"configProvider", Lifetime::autoDispose, composeConfig};
