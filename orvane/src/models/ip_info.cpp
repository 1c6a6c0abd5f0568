/*
 * Reads the public address and its country from four answer shapes through one shared key-pair
 * reader.
 */
#include "models/ip_info.h"

namespace {
QString textAt(const Json &json, const char *key)
{
    if (json.is_object()) {
        const auto found = json.find(key);
        // Only a string passes, so a number such as 42 under the key still fails.
        if (found != json.end() && found->is_string())
            return found->get<QString>();
    }
    throw RecordReadError(QStringLiteral("invalid json"));
}

IpInfo read(const Json &json, const char *ipKey, const char *countryCodeKey)
{
    // The address key is read first; both keys give the same message, so the error does not tell
    // which key failed.
    return IpInfo{.ip = textAt(json, ipKey), .countryCode = textAt(json, countryCodeKey)};
}
} // namespace

IpInfo IpInfo::fromCountryCodeJson(const Json &json)
{
    return read(json, "ip", "country_code");
}

IpInfo IpInfo::fromCcJson(const Json &json)
{
    return read(json, "ip", "cc");
}

IpInfo IpInfo::fromQueryJson(const Json &json)
{
    // This shape names the address "query" rather than "ip".
    return read(json, "query", "countryCode");
}

IpInfo IpInfo::fromCountryJson(const Json &json)
{
    return read(json, "ip", "country");
}

ORVANE_RECORD_DEFINE(IpInfo)
