#pragma once

#include "enum/enum.h"
#include "models/record.h"

#include <QString>

#include <optional>

// A user rule linked to one profile (added, disabled or custom there) or, without profile and scene, to all.
struct ProfileRuleLink
{
    std::optional<qint64> profileId;
    qint64 ruleId = 0;
    std::optional<RuleScene> scene;
    std::optional<QString> order;

    ORVANE_RECORD(ProfileRuleLink, ORVANE_FIELD(profileId), ORVANE_REQUIRED(ruleId), ORVANE_FIELD(scene),
                  ORVANE_FIELD(order))
};

namespace ProfileRuleLinkExt {
// The link's identity and the primary key of its row: profile id, rule id and scene name joined by "_", parts
// that are none left out ("7", "42_7_added").
QString key(const ProfileRuleLink &link);
} // namespace ProfileRuleLinkExt
