#pragma once

// The result of the legacy-data migration: the settings document to use and what to store in the database.

#include "models/profile.h"
#include "models/profile_rule_link.h"
#include "models/record.h"
#include "models/rule.h"
#include "models/script.h"

#include <QList>

#include <optional>

struct MigrationData
{
    // The settings document in its stored JSON form; none gives the all-defaults document.
    std::optional<Json> configMap;
    QList<Rule> rules;
    QList<Script> scripts;
    QList<Profile> profiles;
    QList<ProfileRuleLink> links;

    ORVANE_RECORD(MigrationData, ORVANE_FIELD(configMap), ORVANE_FIELD(rules), ORVANE_FIELD(scripts),
                  ORVANE_FIELD(profiles), ORVANE_FIELD(links))
};
