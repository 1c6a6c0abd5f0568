#pragma once

// The system-proxy and route settings of the settings document.

#include "enum/enum.h"
#include "models/record.h"

#include <QList>
#include <QString>

// Hosts that bypass the system proxy on a fresh installation: a few domestic sites and a cloud host that are
// faster reached directly, then the local and private-network patterns.
QList<QString> defaultBypassDomain();

struct NetworkProps
{
    // The system-proxy switch: while on and the proxy runs, the operating system's proxy points at the core.
    bool systemProxy = true;
    QList<QString> bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;
    bool appendSystemDns = false;

    ORVANE_RECORD(NetworkProps, ORVANE_FIELD(systemProxy), ORVANE_FIELD(bypassDomain), ORVANE_FIELD(routeMode),
                  ORVANE_FIELD(autoSetSystemDns), ORVANE_FIELD(appendSystemDns))
};
