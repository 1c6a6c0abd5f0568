#pragma once

// The public exit address and its country, from the IP-information services.

#include "models/record.h"

#include <QString>

// One reader per answer shape of the services. Each needs both of its keys present and holding texts, and
// otherwise throws RecordReadError with the message "invalid json" (a key holding null included).
struct IpInfo
{
    QString ip;
    QString countryCode;

    // {"ip": ..., "country_code": ...}
    static IpInfo fromCountryCodeJson(const Json &json);
    // {"ip": ..., "cc": ...}
    static IpInfo fromCcJson(const Json &json);
    // {"query": ..., "countryCode": ...}
    static IpInfo fromQueryJson(const Json &json);
    // {"ip": ..., "country": ...}
    static IpInfo fromCountryJson(const Json &json);

    ORVANE_RECORD(IpInfo, ORVANE_FIELD(ip), ORVANE_FIELD(countryCode))
};
