#pragma once

// The rows of the scripts, rules and links tables as they are stored, one field per column in column order, encoded
// columns already decoded (a profiles row reads straight into its Profile: ProfilesTable). Records: equality, hash,
// the text form "RawRule(id: 1, value: ...)" and a JSON form in which times are milliseconds since the epoch.

#include "enum/enum.h"
#include "models/record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace raw_rows_detail {
// JSON form of a stored time: milliseconds since the epoch.
struct EpochMillis
{
    Json write(const QDateTime &time) const;
    void read(const Json &json, QDateTime &time) const;
};
} // namespace raw_rows_detail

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
