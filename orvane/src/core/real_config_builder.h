#pragma once

// The configuration the core really loads, built from one profile's parsed configuration: the settings patch laid
// over the profile's values, the keys the application relies on forced, downloaded providers given paths inside
// the profiles directory, the DNS section decided, the proxy servers' own names resolved on plain-IP resolvers and
// the user's added rules put before the profile's rules.

#include "common/json.h"
#include "models/worker_inputs.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

struct RealProfile
{
    // The profile's keys in their order, added keys after them in build order, "rules" last.
    Json config;
    // Added rule lines that could not be read; they are left out of "rules".
    QList<QString> skippedRules;
};

// A pure function of its input. Throws std::runtime_error when the profile holds a value of the wrong shape where
// the build reads into it, or a rule line that cannot be read while looking for its final MATCH target.
RealProfile buildRealProfile(MakeRealProfileState state);

// The configuration without a profile: the patch's top-level settings alone (listening ports, LAN access, mode, log
// level ...), so that loading it keeps the core listening where the live settings say; no proxies and no rules.
// A non-empty `controllerSecret` is written as "secret".
Json settingsOnlyConfig(const KelvoConfig &patch, const QString &controllerSecret = {});

// Runs buildRealProfile on a worker thread with its own copy of the input, logs the skipped added rules and yields
// the configuration.
QCoro::Task<Json> makeRealProfileTask(MakeRealProfileState state);

namespace RealConfigParts {
// True for a text that is an IPv4 address in dotted-quad form or an IPv6 address.
bool isIpAddress(const QString &text);
// The trimmed entry when it names a resolver reachable by IP address over plain UDP or TCP; none otherwise.
std::optional<QString> toDirectDnsServer(const QString &entry);
// The entries kept by toDirectDnsServer without repeats; the built-in public resolvers when none is kept.
QList<QString> sanitizeProxyServerNameserver(const QList<QString> &entries);
} // namespace RealConfigParts
