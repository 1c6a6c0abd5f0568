#pragma once

#include "common/log.h"
#include "config/core_config.h"
#include "net/dns/dns_cache.h"
#include "net/dns/dns_upstream.h"
#include "net/dns/domain_filter.h"
#include "net/dns/fake_ip_pool.h"
#include "net/io/host_resolver.h"
#include "net/io/lookup_flights.h"
#include "net/routing/cidr_table.h"

#include <map>
#include <set>

namespace tamsk::net {

// What the resolver uses of the rest of the data plane.
struct DnsResolverServices
{
    HostResolver *system = nullptr; // "system" nameservers, and bootstrap when "default-nameserver" is empty
    // With "respect-rules": a connection to a nameserver routed by the rules (its name, when it has one, and
    // the address the bootstrap servers gave it), and whether the rules send it DIRECT (UDP queries go out
    // only then, else over TCP through the route).
    std::function<awaitable<StreamPtr>(const Destination &server, const asio::ip::address &address)> routedDial;
    std::function<awaitable<bool>(const Destination &server)> routedDirect;
    GeoIpLookup geoIp;
    GeoSiteLookup geoSite;
    LogSink log;
    Clock::duration timeout = std::chrono::seconds(5); // per nameserver and query
    std::size_t cacheEntries = 4096;
};

// The resolver of the "dns" section.
//
// A name is answered from "hosts", then the cache, then by the nameservers: those of the first
// "nameserver-policy" entry that covers it, else "nameserver" (names of the fallback filter's domain and
// site lists go to "fallback" directly; answers the filter rejects by country or range are replaced by the
// fallback servers' answer). Names of proxy servers are asked of the first "proxy-server-nameserver-policy"
// entry that covers them, else of "proxy-server-nameserver" when it is set.
// The servers of a set are raced; the first good answer wins. Nameservers written as names are resolved
// through "default-nameserver". Concurrent questions for one name and type share one lookup. In fake-IP mode
// the pool gives the addresses the DNS listener hands out (names of "fake-ip-filter" excepted).
// Thread-safe; used through a shared_ptr.
class DnsResolver final : public NameResolver, public std::enable_shared_from_this<DnsResolver>
{
public:
    // `previousPool`: the fake-IP pool to keep when the range is unchanged, so addresses handed out stay valid.
    // `providerServers`: the server names of proxies from proxy providers (the profile's own are in `config`).
    DnsResolver(const config::CoreConfig &config, bool ipv6, DnsResolverServices services,
                std::shared_ptr<FakeIpPool> previousPool = nullptr,
                const std::vector<std::string> &providerServers = {});

    // Addresses for dialling and rules: A, and AAAA with ipv6; throws host_not_found when there are none.
    awaitable<std::vector<asio::ip::address>> resolve(const std::string &host) override;
    // One question of any type as a client asked it (hosts answer A and AAAA only); throws when no nameserver
    // answers.
    awaitable<dns::Answer> lookup(const std::string &name, std::uint16_t type);
    // The answer lookup() would give without asking anyone (hosts, the cache); nullopt when it must ask.
    std::optional<dns::Answer> answerAtOnce(const std::string &name, std::uint16_t type);
    // lookup() for a question answerAtOnce() just left unanswered: asks without looking in hosts and the cache
    // again, and is no coroutine of its own (one frame fewer on every miss).
    awaitable<dns::Answer> lookupUnknown(const std::string &name, std::uint16_t type);

    // The fake-IP pool in fake-IP mode; null otherwise.
    const std::shared_ptr<FakeIpPool> &fakeIps() const
    {
        return fakeIps_;
    }
    // Whether a name gets a fake address (fake-IP mode, not in "fake-ip-filter").
    bool usesFakeIp(std::string_view name) const;
    bool answersIpv6() const
    {
        return ipv6_;
    }
    void clearCache();
    // Problems with the section (unknown nameserver forms), for the log.
    const std::vector<std::string> &warnings() const
    {
        return warnings_;
    }

private:
    using Upstreams = std::vector<std::shared_ptr<DnsUpstream>>;
    struct Policy
    {
        DomainFilter names;
        Upstreams upstreams;
    };

    Upstreams makeUpstreams(const std::vector<std::string> &addresses, const UpstreamTransport &transport,
                            std::string_view key);
    // A policy map ("names": servers), entries with no usable name or server left out (with a warning).
    std::vector<Policy> makePolicies(const config::NamedValues &entries, const UpstreamTransport &transport,
                                     std::string_view key);
    // The servers for a proxy server's name; null for other names and when no proxy-server set covers it.
    const Upstreams *proxyServerUpstreams(const std::string &host) const;
    std::optional<dns::Answer> fromHosts(const std::string &name, std::uint16_t type) const;
    // The name the cache keeps `name` under for `upstreams`: `name` itself for the main view, else the name
    // with its set's prefix, made in `scratch`.
    const std::string &cacheName(const Upstreams *upstreams, const std::string &name, std::string &scratch) const;
    // The answer from hosts or the cache for a name asked of `upstreams` (null: as lookup() asks).
    std::optional<dns::Answer> known(const Upstreams *upstreams, const std::string &name, std::uint16_t type);
    awaitable<dns::Answer> lookupWith(const Upstreams *upstreams, const std::string &name, std::uint16_t type);
    // ask() shared with the identical questions in flight.
    awaitable<dns::Answer> askShared(const Upstreams *upstreams, const std::string &name, std::uint16_t type);
    awaitable<dns::Answer> ask(const Upstreams *upstreams, const std::string &name, std::uint16_t type);
    // The main and the fallback servers asked together (no policy covers the name and there are fallbacks).
    awaitable<dns::Answer> raceWithFallback(const std::string &name, std::uint16_t type);
    // The first good answer of the servers that are not down.
    awaitable<dns::Answer> race(const Upstreams &upstreams, const std::string &name, std::uint16_t type);
    awaitable<dns::Answer> raceMany(const Upstreams &upstreams, const std::string &name, std::uint16_t type);
    // Whether an answer of the main servers must give way to the fallback servers'.
    bool rejectedByFallbackFilter(const dns::Answer &answer) const;
    awaitable<std::vector<asio::ip::address>> bootstrap(const std::string &host);
    // A connection to a nameserver: straight to its address (its name resolved by the bootstrap servers, or
    // the system for the bootstrap servers themselves), or routed by the rules.
    awaitable<StreamPtr> dialDirect(Destination to, bool throughBootstrap);
    awaitable<StreamPtr> dialRouted(Destination to);

    DnsResolverServices services_;
    bool ipv6_;
    std::map<std::string, std::vector<asio::ip::address>> hosts_;
    Upstreams bootstrap_;
    Upstreams main_;
    Upstreams fallback_;
    Upstreams proxyServer_;
    std::vector<Policy> policies_;
    std::vector<Policy> proxyServerPolicies_;
    std::set<std::string> proxyServerNames_;
    // The fallback filter.
    bool filterByCountry_ = false;
    std::string country_;
    std::vector<Cidr> filterRanges_;
    DomainFilter fallbackNames_;
    std::shared_ptr<FakeIpPool> fakeIps_;
    DomainFilter fakeIpFilter_;
    DnsCache cache_;
    LookupFlights<dns::Answer> flights_;
    std::vector<std::string> warnings_;
};

} // namespace tamsk::net
