#pragma once

#include "enum/enum.h"
#include "models/record.h"
#include "models/subscription_info.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

// One core configuration the user can switch to: a subscription downloaded from `url`, or the configuration the
// backend supplies for the account (no `url`). Its body is the file "<id>.yaml" in the profiles directory
// (services/profile_files.h).
struct Profile
{
    // From the Snowflake generator; names the profile's file.
    qint64 id = 0;
    QString label;
    std::optional<QString> currentGroupName;
    QString url;
    // Local time of the last save of the profile's file.
    std::optional<QDateTime> lastUpdateDate;
    rec::Duration autoUpdateDuration{0};
    // The quota the subscription server reported at the last download.
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    // Group name to the proxy chosen in that group.
    QMap<QString, QString> selectedMap;
    // Groups shown expanded.
    QSet<QString> unfoldSet;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<qint64> scriptId;
    // Position in the profile list.
    std::optional<int> order;

    // A new profile with the next Snowflake id, updated automatically once a day.
    static Profile normal(const QString &url, const std::optional<QString> &label = std::nullopt);

    ORVANE_RECORD(Profile, ORVANE_REQUIRED(id), ORVANE_FIELD(label), ORVANE_FIELD(currentGroupName), ORVANE_FIELD(url),
                  ORVANE_FIELD(lastUpdateDate), ORVANE_REQUIRED(autoUpdateDuration), ORVANE_FIELD(subscriptionInfo),
                  ORVANE_FIELD(autoUpdate), ORVANE_FIELD(selectedMap), ORVANE_FIELD(unfoldSet),
                  ORVANE_FIELD(overwriteType), ORVANE_FIELD(scriptId), ORVANE_FIELD(order))
};
