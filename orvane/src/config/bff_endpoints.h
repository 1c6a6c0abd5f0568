#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the backend may be reached: the built-in base addresses (in trial order), the endpoint-seed files that
// publish further addresses, and the address used when nothing could be resolved.
struct BffEndpointSet
{
    QStringList baseUrls;
    QStringList seedUrls;
    QString defaultBaseUrl;

    bool operator==(const BffEndpointSet &) const = default;
};

// The environment variable that replaces the whole set, for development and tests. Its value is either one base
// address ("http://127.0.0.1:3001": the only base address and the default, its "/config.json" the only seed) or
// a JSON object {"base_urls": [...], "seed_urls": [...], "default_base_url": "..."} (missing keys stay empty,
// a missing default is the first base address). Its companion for the application's own probes (line check,
// connectivity test, exit address) is ORVANE_PROBE_OVERRIDE, read only beside it (config/probe_override.h).
inline constexpr char kBffEndpointsOverrideVariable[] = "ORVANE_BACKEND_OVERRIDE";

// The probe path every candidate base address is tried with.
inline constexpr char kBffProbePath[] = "/v3/status/check";

// The set in force: the override (set by code, else read once from the environment) or the built-in one.
const BffEndpointSet &bffEndpoints();
const QStringList &bffBuiltInBaseUrls();
const QStringList &bffSeedUrls();
const QString &bffDefaultBaseUrl();

// The service's own deployment values.
const BffEndpointSet &bffShippedEndpoints();

// Replaces the set for this process (tests); std::nullopt returns to the environment or the shipped set.
void setBffEndpointsOverride(std::optional<BffEndpointSet> endpoints);

// Reads an override value as described above; std::nullopt when it is blank or unreadable.
std::optional<BffEndpointSet> parseBffEndpointsOverride(const QString &value);
