/*
 * Creates new subscription profiles and emits the profile's record definitions.
 */
#include "models/profile.h"

#include "common/snowflake.h"

#include <chrono>

Profile Profile::normal(const QString &url, const std::optional<QString> &label)
{
    Profile profile;
    // Ids come from the process's Snowflake generator.
    profile.id = snowflake().id();
    profile.label = label.value_or(QString());
    profile.url = url;
    profile.autoUpdateDuration = std::chrono::hours(24);
    return profile;
}

ORVANE_RECORD_DEFINE(Profile)
