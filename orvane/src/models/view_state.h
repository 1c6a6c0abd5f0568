#pragma once

// The values of derived state cells that bundle exactly the inputs of one consumer, so that the consumer acts
// only when one of them really changed (value equality).

#include "enum/enum.h"
#include "models/brightness.h"
#include "models/group.h"
#include "models/ip_info.h"
#include "models/navigation_item.h"
#include "models/record.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The entries of the home shell's navigation, in display order.
struct NavigationItemsState
{
    QList<NavigationItem> value;

    ORVANE_STATE_RECORD(NavigationItemsState, ORVANE_FIELD(value))
};

// What the home shell and the sidebar show.
struct NavigationState
{
    PageLabel pageLabel = PageLabel::dashboard;
    QList<NavigationItem> navigationItems;
    ViewMode viewMode = ViewMode::mobile;
    std::optional<QString> locale;

    // The position of the last entry of `pageLabel`; 0 when no entry has it (a page reached outside the
    // navigation).
    int currentIndex() const;

    ORVANE_STATE_RECORD(NavigationState, ORVANE_FIELD(pageLabel), ORVANE_FIELD(navigationItems), ORVANE_FIELD(viewMode),
                        ORVANE_FIELD(locale))
};

// A list of proxy groups in display order.
struct GroupsState
{
    QList<Group> value;

    ORVANE_RECORD(GroupsState, ORVANE_FIELD(value))
};

// The inputs of the operating system's proxy setting. A change of the bypass list alone, its order included, is a
// change.
struct ProxyState
{
    // The proxy runs: the run time is set.
    bool isStart = false;
    bool systemProxy = false;
    // The bypass list.
    QList<QString> bassDomain;
    // The core's mixed port.
    qint64 port = 0;

    ORVANE_RECORD(ProxyState, ORVANE_FIELD(isStart), ORVANE_FIELD(systemProxy), ORVANE_FIELD(bassDomain),
                  ORVANE_FIELD(port))
};

// The layout inputs of the dashboard.
struct DashboardState
{
    QList<DashboardWidget> dashboardWidgets;
    // View width less sidebar width.
    double contentWidth = 0;

    ORVANE_RECORD(DashboardState, ORVANE_FIELD(dashboardWidgets), ORVANE_FIELD(contentWidth))
};

// Everything the tray icon and its menu show.
struct TrayState
{
    Mode mode = Mode::rule;
    qint64 port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    std::optional<QString> locale;
    Brightness brightness = Brightness::light;
    QList<Group> groups;
    // Group name to the chosen proxy of the current profile.
    QMap<QString, QString> selectedMap;
    bool showTrayTitle = false;

    ORVANE_RECORD(TrayState, ORVANE_FIELD(mode), ORVANE_FIELD(port), ORVANE_FIELD(autoLaunch),
                  ORVANE_FIELD(systemProxy), ORVANE_FIELD(tunEnable), ORVANE_FIELD(isStart), ORVANE_FIELD(locale),
                  ORVANE_FIELD(brightness), ORVANE_FIELD(groups), ORVANE_FIELD(selectedMap),
                  ORVANE_FIELD(showTrayTitle))
};

// The proxy really used behind a name.
struct SelectedProxyState
{
    QString proxyName;
    // False where a resolution starts; set by the resolution.
    bool group = false;
    // The own test URL of the last group passed on the way; none when that group has none.
    std::optional<QString> testUrl;

    ORVANE_RECORD(SelectedProxyState, ORVANE_FIELD(proxyName), ORVANE_FIELD(group), ORVANE_FIELD(testUrl))
};

// The state of the connectivity and exit-address checks.
struct NetworkDetectionState
{
    bool isCheckingLine = false;
    bool isCheckingIpInfo = false;
    bool isReachable = false;
    // None while no address is known.
    std::optional<IpInfo> ipInfo;

    ORVANE_RECORD(NetworkDetectionState, ORVANE_FIELD(isCheckingLine), ORVANE_FIELD(isCheckingIpInfo),
                  ORVANE_FIELD(isReachable), ORVANE_FIELD(ipInfo))
};
