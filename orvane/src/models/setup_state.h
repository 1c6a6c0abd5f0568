#pragma once

// The inputs that decide whether applying a profile must set the core up again.

#include "enum/enum.h"
#include "models/kelvo_config.h"
#include "models/record.h"
#include "models/rule.h"
#include "models/script.h"

#include <QList>

#include <optional>

struct SetupState
{
    // None when no profile is current.
    std::optional<qint64> profileId;
    // The profile's lastUpdateDate in milliseconds since the Unix epoch.
    std::optional<qint64> profileLastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    // The user's rules that apply to the profile.
    QList<Rule> addedRules;
    // The profile's override script.
    std::optional<Script> script;
    bool overrideDns = false;
    // The DNS section of the patch.
    Dns dns;

    ORVANE_RECORD(SetupState, ORVANE_FIELD(profileId), ORVANE_FIELD(profileLastUpdateDate), ORVANE_FIELD(overwriteType),
                  ORVANE_FIELD(addedRules), ORVANE_FIELD(script), ORVANE_FIELD(overrideDns), ORVANE_FIELD(dns))
};

namespace SetupStateExt {
// Whether `state` differs from the state last applied in something the core's set-up depends on: the profile or
// its file; the script of a script profile or the added rules of a standard one (both when the overwrite type
// changed); the DNS override, and the DNS section while the override is on. False when nothing was applied yet.
bool needSetup(const SetupState &state, const std::optional<SetupState> &last);
} // namespace SetupStateExt
