#pragma once

// The settings document: every setting that survives a restart, kept by the preferences store as one JSON object
// with camelCase keys. Each of its eleven fields starts one settings cell of the state container.

#include "models/app_setting_props.h"
#include "models/dav_props.h"
#include "models/hot_key_action.h"
#include "models/kelvo_config.h"
#include "models/network_props.h"
#include "models/proxies_style_props.h"
#include "models/record.h"
#include "models/theme_props.h"
#include "models/vpn_props.h"
#include "models/window_props.h"

#include <QList>

#include <optional>

struct Config
{
    // Profile ids are 64-bit and read back exactly.
    std::optional<qint64> currentProfileId;
    // The patch's DNS settings replace the profile's.
    bool overrideDns = false;
    QList<HotKeyAction> hotKeyActions;
    AppSettingProps appSettingProps;
    std::optional<DAVProps> davProps;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps = defaultThemeProps();
    ProxiesStyleProps proxiesStyleProps;
    WindowProps windowProps;
    KelvoConfig patchKelvoConfig;

    // The stored document, or the all-defaults document for null. Throws RecordReadError when a value has the
    // wrong type or an unknown enumeration word anywhere outside "themeProps" and the dashboard cards.
    static Config realFromJson(const Json &json);

    // Every section but the theme is read strictly; the theme falls back to defaultThemeProps() as a whole.
    ORVANE_RECORD(Config, ORVANE_FIELD(currentProfileId), ORVANE_FIELD(overrideDns), ORVANE_FIELD(hotKeyActions),
                  ORVANE_FIELD(appSettingProps), ORVANE_FIELD(davProps), ORVANE_FIELD(networkProps),
                  ORVANE_FIELD(vpnProps), ORVANE_FIELD(themeProps, rec::Lenient{}), ORVANE_FIELD(proxiesStyleProps),
                  ORVANE_FIELD(windowProps), ORVANE_FIELD(patchKelvoConfig))
};
