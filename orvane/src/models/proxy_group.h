#pragma once

// One proxy group in the Kelvo dialect's form, as the patch's "proxy-groups" list stores it.

#include "enum/enum.h"
#include "models/record.h"

#include <QList>
#include <QString>

#include <optional>

// "type" travels as the configuration word ("select", "url-test", ...), not as the enumeration's name.
struct GroupTypeWordCodec
{
    Json write(GroupType type) const;
    void read(const Json &json, GroupType &type) const;
};

struct ProxyGroup
{
    QString name;
    GroupType type = GroupType::Selector;
    std::optional<QList<QString>> proxies;
    std::optional<QList<QString>> use;
    std::optional<qint64> interval;
    std::optional<bool> lazy;
    std::optional<QString> url;
    std::optional<qint64> timeout;
    std::optional<qint64> maxFailedTimes;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    Json expectedStatus; // any JSON value, kept as it was read
    std::optional<bool> hidden;
    std::optional<QString> icon;

    ORVANE_RECORD(ProxyGroup, ORVANE_REQUIRED(name), ORVANE_REQUIRED(type, GroupTypeWordCodec{}), ORVANE_FIELD(proxies),
                  ORVANE_FIELD(use), ORVANE_FIELD(interval), ORVANE_FIELD(lazy), ORVANE_FIELD(url),
                  ORVANE_FIELD(timeout), ORVANE_FIELD(maxFailedTimes, "max-failed-times"), ORVANE_FIELD(filter),
                  ORVANE_FIELD(excludeFilter, "expected-filter"), ORVANE_FIELD(excludeType, "exclude-type"),
                  ORVANE_FIELD(expectedStatus, "expected-status"), ORVANE_FIELD(hidden), ORVANE_FIELD(icon))
};
