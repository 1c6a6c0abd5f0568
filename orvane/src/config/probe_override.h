#pragma once

#include <QString>

#include <optional>

// The environment variable that, in a development run, points the application's own probes (the connectivity test
// of the line check, the exit-address lookups, the lines' delay test at the settings' default address) at a local
// stand-in: the base address of testing/ipinfo's fixture-ipinfo, e.g. "http://127.0.0.1:43123", whose routes are
// the public services' host and path. It is read only beside ORVANE_BACKEND_OVERRIDE (config/bff_endpoints.h), so
// a normal start never reads it; `make run` sets both.
inline constexpr char kProbeOverrideVariable[] = "ORVANE_PROBE_OVERRIDE";

// The stand-in's base address without a trailing slash, read once; none in a normal start, or when blank.
const std::optional<QString> &probeOverrideBaseUrl();
