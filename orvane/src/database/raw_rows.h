#pragma once

// The rows of the four tables as they are stored, one field per column in column order, encoded columns already
// decoded. Records: equality, hash, the text form "RawRule(id: 1, value: ...)" and a JSON form in which times are
// milliseconds since the epoch.

#include "enum/enum.h"
#include "models/record.h"
#include "models/subscription_info.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace raw_rows_detail {
// JSON form of a stored time: milliseconds since the epoch.
struct EpochMillis
{
    Json write(const QDateTime &time) const;
    Json write(const std::optional<QDateTime> &time) const;
    void read(const Json &json, QDateTime &time) const;
    void read(const Json &json, std::optional<QDateTime> &time) const;
};
} // namespace raw_rows_detail

struct RawProfile
{
    qint64 id = 0;
    QString label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<QDateTime> lastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<qint64> scriptId;
    qint64 autoUpdateDurationMillis = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = false;
    QMap<QString, QString> selectedMap;
    QSet<QString> unfoldSet;
    std::optional<qint64> order;

    ORVANE_RECORD(RawProfile, ORVANE_REQUIRED(id), ORVANE_REQUIRED(label), ORVANE_FIELD(currentGroupName),
                  ORVANE_REQUIRED(url), ORVANE_FIELD(lastUpdateDate, raw_rows_detail::EpochMillis{}),
                  ORVANE_REQUIRED(overwriteType), ORVANE_FIELD(scriptId), ORVANE_REQUIRED(autoUpdateDurationMillis),
                  ORVANE_FIELD(subscriptionInfo), ORVANE_REQUIRED(autoUpdate), ORVANE_REQUIRED(selectedMap),
                  ORVANE_REQUIRED(unfoldSet), ORVANE_FIELD(order))
};

struct RawScript
{
    qint64 id = 0;
    QString label;
    QDateTime lastUpdateTime;

    ORVANE_RECORD(RawScript, ORVANE_REQUIRED(id), ORVANE_REQUIRED(label),
                  ORVANE_REQUIRED(lastUpdateTime, raw_rows_detail::EpochMillis{}))
};

struct RawRule
{
    qint64 id = 0;
    QString value;

    ORVANE_RECORD(RawRule, ORVANE_REQUIRED(id), ORVANE_REQUIRED(value))
};

struct RawProfileRuleLink
{
    QString id;
    std::optional<qint64> profileId;
    qint64 ruleId = 0;
    std::optional<RuleScene> scene;
    std::optional<QString> order;

    ORVANE_RECORD(RawProfileRuleLink, ORVANE_REQUIRED(id), ORVANE_FIELD(profileId), ORVANE_REQUIRED(ruleId),
                  ORVANE_FIELD(scene), ORVANE_FIELD(order))
};
