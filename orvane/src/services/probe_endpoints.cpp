/*
 * Builds the probe address lists and, whenever probeOverrideBaseUrl() yields a base, moves them
 * onto that base instead of the public hosts.
 */
#include "services/probe_endpoints.h"

#include "config/probe_override.h"

#include <QUrl>

namespace {

const QString shippedDelayTestUrl = QStringLiteral("https://www.gstatic.com/generate_204");

// The stand-in's route for a public probe address: its host and path under the stand-in's base.
QString atStandIn(const QString &base, const QString &url)
{
    // Scheme and query are dropped: a service at host H with path /json becomes base + "/H/json".
    const QUrl parsed(url);
    return base + QLatin1Char('/') + parsed.host() + parsed.path();
}

} // namespace

QList<IpInfoService> defaultIpInfoServices()
{
    QList<IpInfoService> services{
        {QStringLiteral("https://ipwho.is/"), &IpInfo::fromCountryCodeJson},
        {QStringLiteral("https://api.myip.com/"), &IpInfo::fromCcJson},
        {QStringLiteral("https://ident.me/json"), &IpInfo::fromCcJson},
        {QStringLiteral("http://ip-api.com/json"), &IpInfo::fromQueryJson},
        {QStringLiteral("https://ipinfo.io/json"), &IpInfo::fromCountryJson},
    };
    // Every service keeps its reader; only its address moves.
    if (const std::optional<QString> &base = probeOverrideBaseUrl())
        for (IpInfoService &service : services)
            service.url = atStandIn(*base, service.url);
    return services;
}

QStringList defaultConnectivityProbeUrls()
{
    // Under an override the three public probes become one address on the base.
    if (const std::optional<QString> &base = probeOverrideBaseUrl())
        return {*base + QStringLiteral("/generate_204")};
    return {
        QStringLiteral("https://www.google.com/generate_204"),
        QStringLiteral("https://www.gstatic.com/generate_204"),
        QStringLiteral("https://cp.cloudflare.com/generate_204"),
    };
}

QString delayTestUrlFor(const QString &url)
{
    // Only the exact shipped default is redirected; any other address passes through unchanged,
    // override or not.
    if (const std::optional<QString> &base = probeOverrideBaseUrl(); base && url == shippedDelayTestUrl)
        return *base + QStringLiteral("/generate_204");
    return url;
}
