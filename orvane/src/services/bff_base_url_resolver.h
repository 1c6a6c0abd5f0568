#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Chooses the backend's base address once per run (until thrown away): the stored last address when it answers
// the probe, else the first candidate whose probe passes in a parallel race, else the first candidate. The seed
// files are always fetched first, so that their hosts are registered for direct routing.
class BffBaseUrlResolver
{
public:
    // Makes sure a base address is chosen. One resolution runs at a time; callers arriving meanwhile wait for it,
    // failing with BffTimeoutError when their bound runs out. A resolution that fails or outlasts the bound falls
    // back to the stored last address or the default address; left running, it may still replace that choice.
    // A failure to read the stored address during the fallback reaches the caller (the waiters complete anyway).
    static QCoro::Task<> ensureBaseUrlResolved(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // One full resolution.
    static QCoro::Task<> resolveBaseUrl();

    // Whether the backend under this address answers "/v3/status/check" with 200 or 401. Never fails.
    static QCoro::Task<bool> probe(QString baseUrl);

    // The chosen address, empty while none is chosen.
    static QString resolvedBaseUrl();
    static QString defaultBaseUrl();

    // Forgets the chosen address and the running resolution's handle (which keeps running), and the backend
    // client instance built for the old address.
    static void resetBaseUrlCache();

    // Whether a resolution is under way.
    static bool isResolving();
};
