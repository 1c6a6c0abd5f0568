#pragma once

// The settings document held as eleven state cells, one per field of Config, and configProvider, which puts them
// back together. Screens and the controller change settings only through these cells:
//
//     container.notifier(networkSettingProvider).update([](const NetworkProps &props) {
//         return props.copyWith([](NetworkProps &p) { p.systemProxy = false; });
//     });
//     container.notifier(currentProfileIdProvider).setState(profile.id);
//
// Each cell starts from the stored document (buildConfigOverrides); the builds below give the values a cell
// takes in a container made without overrides. A change that leaves the document equal notifies nobody and is
// not saved; ConfigSaver writes the others 600 ms after the last one.

#include "models/app_setting_props.h"
#include "models/config.h"
#include "models/dav_props.h"
#include "models/hot_key_action.h"
#include "models/kelvo_config.h"
#include "models/network_props.h"
#include "models/proxies_style_props.h"
#include "models/theme_props.h"
#include "models/vpn_props.h"
#include "models/window_props.h"
#include "providers/notifier.h"
#include "providers/notifier_provider.h"
#include "providers/provider.h"

#include <QList>

#include <optional>

class AppSetting final : public AutoDisposeNotifierMixin<AppSettingProps>
{
protected:
    AppSettingProps build() override
    {
        return AppSettingProps();
    }
};

class WindowSetting final : public AutoDisposeNotifierMixin<WindowProps>
{
protected:
    WindowProps build() override
    {
        return WindowProps();
    }
};

class VpnSetting final : public AutoDisposeNotifierMixin<VpnProps>
{
protected:
    VpnProps build() override
    {
        return VpnProps();
    }
};

class NetworkSetting final : public AutoDisposeNotifierMixin<NetworkProps>
{
protected:
    NetworkProps build() override
    {
        return NetworkProps();
    }
};

// Without an override the theme has no seed colour (unlike the document default, defaultThemeProps()).
class ThemeSetting final : public AutoDisposeNotifierMixin<ThemeProps>
{
protected:
    ThemeProps build() override
    {
        return ThemeProps();
    }
};

// Assigned the id of the profile that becomes current; none while no profile is.
class CurrentProfileId final : public AutoDisposeNotifierMixin<std::optional<qint64>>
{
protected:
    std::optional<qint64> build() override
    {
        return std::nullopt;
    }
};

// The next four keep their stored value for the whole run; configProvider writes them back unchanged.
class DavSetting final : public AutoDisposeNotifierMixin<std::optional<DAVProps>>
{
protected:
    std::optional<DAVProps> build() override
    {
        return std::nullopt;
    }
};

class OverrideDns final : public AutoDisposeNotifierMixin<bool>
{
protected:
    bool build() override
    {
        return false;
    }
};

class HotKeyActions final : public AutoDisposeNotifierMixin<QList<HotKeyAction>>
{
protected:
    QList<HotKeyAction> build() override
    {
        return {};
    }
};

class ProxiesStyleSetting final : public AutoDisposeNotifierMixin<ProxiesStyleProps>
{
protected:
    ProxiesStyleProps build() override
    {
        return ProxiesStyleProps();
    }
};

// `update` with a function returning std::optional<KelvoConfig>: none keeps the patch (the mode cycling does so
// for a mode it does not cycle through).
class PatchKelvoConfig final : public AutoDisposeNotifierMixin<KelvoConfig>
{
protected:
    KelvoConfig build() override
    {
        return KelvoConfig();
    }
};

extern const NotifierProvider<AppSetting> appSettingProvider;
// Kept alive: the window manager writes it on every resize, and nothing else watches it but configProvider.
extern const NotifierProvider<WindowSetting> windowSettingProvider;
extern const NotifierProvider<VpnSetting> vpnSettingProvider;
extern const NotifierProvider<NetworkSetting> networkSettingProvider;
extern const NotifierProvider<ThemeSetting> themeSettingProvider;
extern const NotifierProvider<CurrentProfileId> currentProfileIdProvider;
extern const NotifierProvider<DavSetting> davSettingProvider;
extern const NotifierProvider<OverrideDns> overrideDnsProvider;
extern const NotifierProvider<HotKeyActions> hotKeyActionsProvider;
extern const NotifierProvider<ProxiesStyleSetting> proxiesStyleSettingProvider;
extern const NotifierProvider<PatchKelvoConfig> patchKelvoConfigProvider;

// The settings document as the eleven cells hold it now; passes a change on only when the document differs.
// Watching it keeps all eleven cells alive.
extern const Provider<Config> configProvider;
