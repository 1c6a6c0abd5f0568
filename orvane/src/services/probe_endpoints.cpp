#include "services/probe_endpoints.h"

QList<IpInfoService> defaultIpInfoServices()
{
    return {
        {QStringLiteral("https://ipwho.is/"), &IpInfo::fromCountryCodeJson},
        {QStringLiteral("https://api.myip.com/"), &IpInfo::fromCcJson},
        {QStringLiteral("https://ident.me/json"), &IpInfo::fromCcJson},
        {QStringLiteral("http://ip-api.com/json"), &IpInfo::fromQueryJson},
        {QStringLiteral("https://ipinfo.io/json"), &IpInfo::fromCountryJson},
    };
}

QStringList defaultConnectivityProbeUrls()
{
    return {
        QStringLiteral("https://www.google.com/generate_204"),
        QStringLiteral("https://www.gstatic.com/generate_204"),
        QStringLiteral("https://cp.cloudflare.com/generate_204"),
    };
}
