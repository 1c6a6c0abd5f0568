/*
 * Defines the null-tolerant reader and record members of the settings document.
 */
#include "models/config.h"

Config Config::realFromJson(const Json &json)
{
    return json.is_null() ? Config{} : fromJson(json);
}

ORVANE_RECORD_DEFINE(Config)
