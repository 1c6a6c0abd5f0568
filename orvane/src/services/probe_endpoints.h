#pragma once

#include "models/ip_info.h"

#include <QList>
#include <QString>
#include <QStringList>

// The public services the application asks about its own connection: the IP-information services that tell the
// exit address, and the connectivity-test endpoints that answer 204 while the internet is reachable. In a
// development run ORVANE_PROBE_OVERRIDE (config/probe_override.h) puts a local stand-in in their place.

struct IpInfoService
{
    QString url;
    // Throws RecordReadError ("invalid json") for an answer without its two keys.
    IpInfo (*reader)(const Json &json);
};

// In request order: four over HTTPS, one over plain HTTP.
QList<IpInfoService> defaultIpInfoServices();

// In probe order: a search engine's connectivity-test host, the same company's static-content host and a
// content-delivery network's captive-portal probe.
QStringList defaultConnectivityProbeUrls();

// The address a line's delay is tested against: `url`, except the settings' default address while a stand-in is
// in force (the stand-in's connectivity test then).
QString delayTestUrlFor(const QString &url);
