#pragma once

// The VPN-mode settings of the settings document, kept for other platforms and written back unchanged.

#include "enum/enum.h"
#include "models/record.h"

#include <QList>
#include <QString>

// Per-application access control of the VPN mode.
struct AccessControlProps
{
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QList<QString> acceptList;
    QList<QString> rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;

    ORVANE_RECORD(AccessControlProps, ORVANE_FIELD(enable), ORVANE_FIELD(mode), ORVANE_FIELD(acceptList),
                  ORVANE_FIELD(rejectList), ORVANE_FIELD(sort), ORVANE_FIELD(isFilterSystemApp),
                  ORVANE_FIELD(isFilterNonInternetApp))
};

struct VpnProps
{
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = false;
    bool allowBypass = true;
    bool dnsHijacking = false;
    AccessControlProps accessControlProps;

    ORVANE_RECORD(VpnProps, ORVANE_FIELD(enable), ORVANE_FIELD(systemProxy), ORVANE_FIELD(ipv6),
                  ORVANE_FIELD(allowBypass), ORVANE_FIELD(dnsHijacking), ORVANE_FIELD(accessControlProps))
};
