#pragma once

#include "net/routing/metadata.h"
#include "net/routing/process_lookup.h"

#include <functional>
#include <optional>

namespace tamsk::net {

// The answer of a rule: it matches, it does not, or it cannot tell without the target's address.
enum class Match
{
    no,
    yes,
    needIp
};

// A country-code lookup for GEOIP rules (for example over a MaxMind database); absent by default.
using GeoIpLookup = std::function<std::string(const asio::ip::address &)>;
// Whether a host belongs to a site list of the geo data (GEOSITE rules, "geosite:" DNS filters).
using GeoSiteLookup = std::function<bool(std::string_view code, std::string_view host)>;

// What one connection offers to the rules. When a rule needs the target's address and it is not known, the
// rule answers needIp; the router resolves the host, records the address (or the failure) here and lets the
// rules run on from that rule. The owning process is looked up on first use only.
class MatchContext
{
public:
    explicit MatchContext(Metadata &metadata, const GeoIpLookup *geoIp = nullptr, bool findProcess = true)
        : metadata_(metadata), geoIp_(geoIp), processLooked_(!findProcess)
    {
    }

    Metadata &metadata()
    {
        return metadata_;
    }
    const std::string &host() const
    {
        return metadata_.host;
    }

    // Set by the router once it has tried to resolve the host, whatever the outcome.
    bool resolveAttempted = false;

    // The answer of an address rule: `src` matches the client's address; otherwise the target's, which
    // may have to be resolved first unless `noResolve`.
    template <typename Predicate>
    Match matchAddress(bool src, bool noResolve, Predicate &&predicate)
    {
        if (src)
            return predicate(metadata_.sourceIp) ? Match::yes : Match::no;
        if (metadata_.destinationIp)
            return predicate(*metadata_.destinationIp) ? Match::yes : Match::no;
        if (noResolve || metadata_.host.empty() || resolveAttempted)
            return Match::no;
        return Match::needIp;
    }

    // The local process behind the connection; null when it cannot be found.
    const ProcessInfo *process();
    std::string countryOf(const asio::ip::address &address) const;

private:
    Metadata &metadata_;
    const GeoIpLookup *geoIp_;
    bool processLooked_;
    std::optional<ProcessInfo> process_;
};

} // namespace tamsk::net
