#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamsk::net {

// The control plane's answer to "which proxies does this name stand for now?". The group model (selector
// choices, url-test winners, fallback order, relay chains) lives there; the engine asks for every rule target,
// for the global-mode target and for delay tests. Called from the engine's worker threads, so it must be
// thread-safe and quick (no I/O).
class ChainResolver
{
public:
    struct Route
    {
        // Concrete proxies to pass through, first hop first: ["hk"] for a plain line, ["a", "b"] for a relay
        // group. Names are those of the proxy definitions, or DIRECT / REJECT.
        std::vector<std::string> hops;
        // What the connection record shows: the proxy used, then the groups that led to it, innermost first,
        // e.g. ["hk", "Auto", "Proxy"].
        std::vector<std::string> chains;
    };

    virtual ~ChainResolver() = default;
    // nullopt when `name` is not a group; the engine then takes it as a proxy name or a built-in.
    virtual std::optional<Route> resolve(const std::string &name) const = 0;
};

} // namespace tamsk::net
