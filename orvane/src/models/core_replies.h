#pragma once

// Records the core sends back in replies and events: a delay result, a provider of the running configuration and
// the proxies of getProxies.

#include "models/record.h"
#include "models/subscription_info.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The delay of one line: none while unknown; the meaning of 0 and negative values is the core's.
struct Delay
{
    QString name;
    QString url;
    std::optional<qint64> value; // milliseconds

    ORVANE_RECORD(Delay, ORVANE_REQUIRED(name), ORVANE_REQUIRED(url), ORVANE_FIELD(value))
};

// The quota of a provider as the core reports it, under capitalised keys ("Upload", "Download", "Total",
// "Expire"; any number, truncated, 0 when absent or null). None for null.
std::optional<SubscriptionInfo> subscriptionInfoFormCore(const Json &json);

// Reads a provider's quota from the core's form; it is written in the record's own form.
struct CoreSubscriptionInfoCodec
{
    void read(const Json &json, std::optional<SubscriptionInfo> &info) const;
};

// A proxy or rule provider of the running configuration.
struct ExternalProvider
{
    QString name;
    QString type;
    std::optional<QString> path;
    qint64 count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    QString vehicleType;
    QDateTime updateAt;

    ORVANE_RECORD(ExternalProvider, ORVANE_REQUIRED(name), ORVANE_REQUIRED(type), ORVANE_FIELD(path),
                  ORVANE_REQUIRED(count),
                  ORVANE_FIELD(subscriptionInfo, "subscription-info", CoreSubscriptionInfoCodec{}),
                  ORVANE_REQUIRED(vehicleType, "vehicle-type"), ORVANE_REQUIRED(updateAt, "update-at"))
};

// The reply of getProxies: the core's raw object of every proxy and group by name, and the names in the core's
// order.
struct ProxiesData
{
    QMap<QString, Json> proxies;
    QList<QString> all;

    ORVANE_RECORD(ProxiesData, ORVANE_REQUIRED(proxies), ORVANE_REQUIRED(all))
};
