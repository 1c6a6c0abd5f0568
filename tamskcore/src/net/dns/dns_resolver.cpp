/*
 * Implements DnsResolver: the constructor turns the "dns" section into server sets (bootstrap,
 * main, fallback, proxy-server, policies), a hosts table, the fallback filter and the fake-IP
 * pool, and collects warnings for entries it cannot use. A question runs lookup → lookupWith →
 * known (hosts, then the cache) → askShared, which joins identical questions in flight, → ask,
 * which picks a set, then race or raceWithFallback, and the result is stored in the cache. The
 * cache and the flight keys are split into views by cacheName, so answers from the bootstrap and
 * proxy-server sets never mix with the main ones. Nameservers are reached through dialDirect or
 * dialRouted, whose names are resolved by bootstrap() with the bootstrap servers or the system
 * resolver.
 */
#include "net/dns/dns_resolver.h"

#include "common/text.h"
#include "net/dns/system_hosts.h"
#include "net/io/net_error.h"
#include "net/io/tcp_stream.h"
#include "net/outbound/tcp_dialer.h"

#include <boost/asio/experimental/parallel_group.hpp>

namespace tamsk::net {

namespace {

// TTL in seconds given to every record answered from the hosts table.
constexpr std::uint32_t hostsTtl = 10;

// Splits on commas, trims each part and drops empty ones: "a, ,b," gives {"a","b"}, and an empty
// text gives no parts. The `<=` lets the part after the last comma be read; `start` then passes
// the end and the loop stops.
std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        auto part = trimmed(text.substr(start, comma - start));
        if (!part.empty())
            parts.emplace_back(part);
        start = comma + 1;
    }
    return parts;
}

// Connects straight to one of the addresses.
awaitable<StreamPtr> connectTo(const std::vector<asio::ip::address> &addresses, std::uint16_t port,
                               Clock::duration timeout)
{
    // The addresses are reordered by interleaveFamilies before becoming endpoints; connectFirst
    // gets all of them with the one timeout.
    std::vector<tcp::endpoint> endpoints;
    for (const auto &address : interleaveFamilies(addresses))
        endpoints.emplace_back(address, port);
    DialOptions options;
    options.timeout = timeout;
    auto socket = co_await connectFirst(std::move(endpoints), options);
    tuneTcpSocket(socket, 0);
    co_return std::make_shared<TcpStream>(std::move(socket));
}

} // namespace

// `cache_` is built from `services_.cacheEntries`, which works only because `services_` is
// declared before `cache_` and is already moved in. Hosts are read first: config entries replace
// system entries under the same lower-cased name, but a config entry whose values all fail to
// parse leaves the system entry in place.
DnsResolver::DnsResolver(const config::CoreConfig &config, bool ipv6, DnsResolverServices services,
                         std::shared_ptr<FakeIpPool> previousPool, const std::vector<std::string> &providerServers)
    : services_(std::move(services)), ipv6_(ipv6), cache_(services_.cacheEntries)
{
    const auto &dns = config.dns;
    if (dns.useSystemHosts)
        hosts_ = readSystemHosts();
    if (dns.useHosts)
        for (const auto &[name, values] : config.hosts) {
            std::vector<asio::ip::address> addresses;
            for (const auto &value : values) {
                error_code ec;
                auto address = asio::ip::make_address(value, ec);
                if (!ec)
                    addresses.push_back(normalizeAddress(address));
            }
            if (!addresses.empty())
                hosts_[toLower(name)] = std::move(addresses);
        }

    // The bootstrap servers must be addresses: they resolve the names of the others.
    UpstreamTransport bootstrapTransport;
    bootstrapTransport.system = services_.system;
    bootstrapTransport.timeout = services_.timeout;
    bootstrapTransport.log = services_.log;
    // The lambdas capture `this`: the transports are copied into upstreams that the resolver owns.
    bootstrapTransport.addresses = [this](const std::string &host) { return services_.system->resolveSystem(host); };
    bootstrapTransport.dial = [this](const Destination &to) { return dialDirect(to, false); };
    // Bootstrap servers resolve their own names through the system resolver and dial with
    // throughBootstrap false, so they never need themselves to connect.
    bootstrap_ = makeUpstreams(dns.defaultNameserver, bootstrapTransport, "default-nameserver");

    // The others reach their servers directly, names resolved through the bootstrap servers, or with
    // "respect-rules" as the rules route them. Proxy servers' names never depend on the proxies themselves.
    UpstreamTransport direct = bootstrapTransport;
    direct.addresses = [this](const std::string &host) { return bootstrap(host); };
    direct.dial = [this](const Destination &to) { return dialDirect(to, true); };
    UpstreamTransport transport = direct;
    if (dns.respectRules && services_.routedDial) {
        transport.dial = [this](const Destination &to) { return dialRouted(to); };
        transport.udpDirect = services_.routedDirect;
    }
    main_ = makeUpstreams(dns.nameserver, transport, "nameserver");
    // With no usable "nameserver" entry, a "system" entry is used in its place.
    if (main_.empty())
        main_ = makeUpstreams({"system"}, transport, "nameserver");
    fallback_ = makeUpstreams(dns.fallback, transport, "fallback");
    // Proxy-server sets get `direct`, never the rule-routed transport, so reaching them never
    // depends on a proxy.
    proxyServer_ = makeUpstreams(dns.proxyServerNameserver, direct, "proxy-server-nameserver");
    // Only proxies whose server is a domain name are recorded here; provider server names are
    // added whatever their form.
    for (const auto &proxy : config.proxies)
        if (Destination::fromHost(proxy.server, 0).isDomain())
            proxyServerNames_.insert(toLower(proxy.server));
    for (const auto &server : providerServers)
        proxyServerNames_.insert(toLower(server));

    policies_ = makePolicies(dns.nameserverPolicy, transport, "nameserver-policy");
    proxyServerPolicies_ = makePolicies(dns.proxyServerNameserverPolicy, direct, "proxy-server-nameserver-policy");

    const auto &filter = dns.fallbackFilter;
    // Filtering by country needs both the geoip flag and a code; ranges and domain lists apply
    // independently of it.
    filterByCountry_ = filter.geoip && !filter.geoipCode.empty();
    country_ = filter.geoipCode;
    for (const auto &text : filter.ipcidr) {
        if (auto range = Cidr::parse(text))
            filterRanges_.push_back(*range);
        else
            warnings_.push_back("dns fallback-filter ipcidr " + inQuotes(text) + " is not an address range");
    }
    for (const auto &pattern : filter.domain)
        fallbackNames_.add(pattern);
    for (const auto &code : filter.geosite)
        fallbackNames_.add("geosite:" + code);

    if (dns.enhancedMode == config::DnsMode::FakeIp) {
        const auto range = dns.fakeIpRange.empty() ? std::string("198.18.0.1/16") : dns.fakeIpRange;
        fakeIps_ = FakeIpPool::create(range);
        if (!fakeIps_)
            warnings_.push_back("dns fake-ip-range " + inQuotes(range) + " is not an IPv4 range; fake IPs are off");
        else if (previousPool && previousPool->sameRange(*fakeIps_))
            fakeIps_ = std::move(previousPool);
        for (const auto &pattern : dns.fakeIpFilter)
            fakeIpFilter_.add(pattern);
    }
    if (dns.preferH3 && services_.log)
        services_.log(config::LogLevel::Info, "[DNS] prefer-h3: HTTP/3 is not available; DNS over HTTPS uses HTTP/1.1");
}

// Entries keep their order in the set; each one that fails to parse or to build an upstream is
// skipped with a warning naming `key`.
DnsResolver::Upstreams DnsResolver::makeUpstreams(const std::vector<std::string> &addresses,
                                                  const UpstreamTransport &transport, std::string_view key)
{
    Upstreams upstreams;
    for (const auto &text : addresses) {
        auto address = parseUpstreamAddress(text);
        std::shared_ptr<DnsUpstream> upstream;
        if (address)
            upstream = makeDnsUpstream(*address, transport);
        if (upstream)
            upstreams.push_back(std::move(upstream));
        else
            warnings_.push_back("dns " + std::string(key) + ": " + inQuotes(text) + " is not a nameserver address");
    }
    return upstreams;
}

// A key such as "a.com, +.b.org" holds several patterns, and each value may hold several
// comma-separated servers. An entry is dropped if it ends up without names or without servers; the
// servers get their own warnings.
std::vector<DnsResolver::Policy> DnsResolver::makePolicies(const config::NamedValues &entries,
                                                           const UpstreamTransport &transport, std::string_view key)
{
    std::vector<Policy> policies;
    for (const auto &[names, values] : entries) {
        Policy policy;
        for (const auto &pattern : splitList(names))
            policy.names.add(pattern);
        std::vector<std::string> addresses;
        for (const auto &value : values)
            for (auto &address : splitList(value))
                addresses.push_back(std::move(address));
        policy.upstreams = makeUpstreams(addresses, transport, std::string(key) + " " + names);
        if (!policy.names.empty() && !policy.upstreams.empty())
            policies.push_back(std::move(policy));
    }
    return policies;
}

// `host` is compared exactly against the lower-cased names recorded in the constructor. A null
// result sends the name to the normal view.
const DnsResolver::Upstreams *DnsResolver::proxyServerUpstreams(const std::string &host) const
{
    if (!proxyServerNames_.contains(host))
        return nullptr;
    for (const auto &policy : proxyServerPolicies_)
        if (policy.names.matches(host, services_.geoSite))
            return &policy.upstreams;
    return proxyServer_.empty() ? nullptr : &proxyServer_;
}

bool DnsResolver::usesFakeIp(std::string_view name) const
{
    return fakeIps_ && !fakeIpFilter_.matches(name, services_.geoSite);
}

void DnsResolver::clearCache()
{
    cache_.clear();
}

// Any type other than A or AAAA goes to the nameservers. A name in hosts that has no address of
// the asked family gets an empty answer rather than nullopt, so hosts shadow the nameservers for
// that name.
std::optional<dns::Answer> DnsResolver::fromHosts(const std::string &name, std::uint16_t type) const
{
    auto it = hosts_.find(name);
    if (it == hosts_.end() || (type != dns::typeA && type != dns::typeAaaa))
        return std::nullopt;
    dns::Answer answer;
    for (const auto &address : it->second)
        if (address.is_v4() == (type == dns::typeA))
            answer.records.push_back({address, hostsTtl});
    return answer;
}

// The returned reference points either at `name` or at `scratch`, so `scratch` must outlive its
// use. Main, policy and fallback answers share the plain name; for example, the second
// proxy-server policy keeps "a.com" under "p1:a.com".
const std::string &DnsResolver::cacheName(const Upstreams *upstreams, const std::string &name,
                                          std::string &scratch) const
{
    // Each set of servers has its own view of the names it was asked.
    if (upstreams == &bootstrap_)
        return scratch = "b:" + name;
    if (upstreams == &proxyServer_)
        return scratch = "p:" + name;
    for (std::size_t i = 0; i < proxyServerPolicies_.size(); ++i)
        if (upstreams == &proxyServerPolicies_[i].upstreams)
            return scratch = "p" + std::to_string(i) + ":" + name;
    return name;
}

// Without ipv6, AAAA gets an empty answer at once; nobody is asked and nothing is cached.
std::optional<dns::Answer> DnsResolver::known(const Upstreams *upstreams, const std::string &name, std::uint16_t type)
{
    if (type == dns::typeAaaa && !ipv6_)
        return dns::Answer{};
    if (auto answer = fromHosts(name, type))
        return answer;
    std::string scratch;
    return cache_.find(cacheName(upstreams, name, scratch), type);
}

std::optional<dns::Answer> DnsResolver::answerAtOnce(const std::string &name, std::uint16_t type)
{
    return known(nullptr, name, type);
}

awaitable<dns::Answer> DnsResolver::lookup(const std::string &name, std::uint16_t type)
{
    return lookupWith(nullptr, name, type);
}

awaitable<dns::Answer> DnsResolver::lookupUnknown(const std::string &name, std::uint16_t type)
{
    return askShared(nullptr, name, type);
}

// The cache and hosts are checked before any coroutine is spawned for asking.
awaitable<dns::Answer> DnsResolver::lookupWith(const Upstreams *upstreams, const std::string &name, std::uint16_t type)
{
    if (auto answer = known(upstreams, name, type))
        co_return std::move(*answer);
    // A named local rather than a temporary inside the co_await expression (see asio_types.h).
    auto asking = askShared(upstreams, name, type);
    co_return co_await std::move(asking);
}

// The key joins the type and the view's name, for example "28 b:dns.example", so A and AAAA, and
// different views, never share a flight.
awaitable<dns::Answer> DnsResolver::askShared(const Upstreams *upstreams, const std::string &name, std::uint16_t type)
{
    std::string scratch;
    auto flightKey = std::to_string(type) + ' ' + cacheName(upstreams, name, scratch);
    return flights_.join(std::move(flightKey), [this, upstreams, &name, type] { return ask(upstreams, name, type); });
}

// Storing under `upstreams` rather than `chosen` keeps policy and fallback answers under the plain
// name that known() later looks up for a null view.
awaitable<dns::Answer> DnsResolver::ask(const Upstreams *upstreams, const std::string &name, std::uint16_t type)
{
    const Upstreams *chosen = upstreams;
    // For the main view: the first policy that covers the name; else "fallback" when its domain
    // list covers the name; else "main" when there is no fallback. Otherwise chosen stays null and
    // both sets are raced.
    if (!chosen) {
        for (const auto &policy : policies_)
            if (policy.names.matches(name, services_.geoSite)) {
                chosen = &policy.upstreams;
                break;
            }
        if (!chosen && !fallback_.empty() && !fallbackNames_.empty() && fallbackNames_.matches(name, services_.geoSite))
            chosen = &fallback_;
        if (!chosen && fallback_.empty())
            chosen = &main_;
    }
    // Each step its own coroutine: the common one, a single server asked, keeps a small frame.
    auto asking = chosen ? race(*chosen, name, type) : raceWithFallback(name, type);
    auto answer = co_await std::move(asking);
    std::string scratch;
    cache_.store(cacheName(upstreams, name, scratch), type, answer);
    co_return answer;
}

// wait_for_all lets both sets finish. The main answer is used if it is good and not rejected, or
// if the fallback failed; in that case the main error, if any, is rethrown. Only when the main set
// fails or is rejected and the fallback succeeds does the fallback answer win.
awaitable<dns::Answer> DnsResolver::raceWithFallback(const std::string &name, std::uint16_t type)
{
    // The fallback servers are asked at the same time, so a rejected answer costs no extra round trip.
    namespace ex = asio::experimental;
    auto executor = co_await asio::this_coro::executor;
    // A set with every server down fails in its own coroutine, leaving the answer to the other set.
    const auto raced = [this, &name, type](const Upstreams &servers) -> awaitable<dns::Answer> {
        co_return co_await race(servers, name, type);
    };
    auto [order, mainError, mainAnswer, fallbackError, fallbackAnswer] =
        co_await ex::make_parallel_group(asio::co_spawn(executor, raced(main_), asio::deferred),
                                         asio::co_spawn(executor, raced(fallback_), asio::deferred))
            .async_wait(ex::wait_for_all(), asio::deferred);
    const bool mainUsable = !mainError && !rejectedByFallbackFilter(mainAnswer);
    if (mainUsable || fallbackError) {
        if (mainError)
            std::rethrow_exception(mainError);
        co_return mainAnswer;
    }
    co_return fallbackAnswer;
}

// With no server up it throws immediately, with one it returns that server's exchange, and with
// two or more it hands off to raceMany.
awaitable<dns::Answer> DnsResolver::race(const Upstreams &upstreams, const std::string &name, std::uint16_t type)
{
    DnsUpstream *live = nullptr;
    for (const auto &upstream : upstreams)
        if (!upstream->down()) {
            if (live)
                return raceMany(upstreams, name, type);
            live = upstream.get();
        }
    if (!live)
        throwNetError(NetErrc::timedOut, "no nameserver answers (all timed out recently)");
    // Nothing to race: the one server asked without a coroutine or a group of this function's own.
    return live->exchange(name, type);
}

// Servers that are down are skipped again here, because raceMany builds its own group.
awaitable<dns::Answer> DnsResolver::raceMany(const Upstreams &upstreams, const std::string &name, std::uint16_t type)
{
    namespace ex = asio::experimental;
    auto executor = co_await asio::this_coro::executor;
    using Operation = decltype(asio::co_spawn(executor, std::declval<awaitable<dns::Answer>>(), asio::deferred));
    std::vector<Operation> operations;
    for (const auto &upstream : upstreams)
        if (!upstream->down())
            operations.push_back(asio::co_spawn(executor, upstream->exchange(name, type), asio::deferred));
    if (operations.empty())
        throwNetError(NetErrc::timedOut, "no nameserver answers (all timed out recently)");
    // wait_for_one_success ends the group at the first operation that completes without error;
    // `order` lists completions in time order.
    auto [order, errors, answers] =
        co_await ex::make_parallel_group(std::move(operations)).async_wait(ex::wait_for_one_success(), asio::deferred);
    for (auto index : order)
        if (!errors[index])
            co_return answers[index];
    // Reached only when every server failed: the error of the first one to finish is rethrown.
    std::rethrow_exception(errors[order.front()]);
}

// One record in a filter range, or in a country other than `country_` (case ignored), rejects the
// whole answer. An answer with no records is never rejected, and the country check is skipped
// without a geoIp service.
bool DnsResolver::rejectedByFallbackFilter(const dns::Answer &answer) const
{
    for (const auto &record : answer.records) {
        for (const auto &range : filterRanges_)
            if (range.contains(record.address))
                return true;
        if (filterByCountry_ && services_.geoIp && !equalsIgnoringCase(services_.geoIp(record.address), country_))
            return true;
    }
    return false;
}

// An address destination connects to `to.ip` as it is. A name is resolved by bootstrap(), or by
// the system resolver for the bootstrap servers themselves.
awaitable<StreamPtr> DnsResolver::dialDirect(Destination to, bool throughBootstrap)
{
    std::vector<asio::ip::address> addresses{to.ip};
    if (to.isDomain() && throughBootstrap)
        addresses = co_await bootstrap(to.host);
    else if (to.isDomain()) {
        auto lookup = services_.system->resolveSystem(to.host);
        addresses = co_await std::move(lookup);
    }
    co_return co_await connectTo(addresses, to.port, services_.timeout);
}

// Only the first bootstrap address is handed to the routed dial. bootstrap() throws instead of
// returning an empty list when it asks its servers.
awaitable<StreamPtr> DnsResolver::dialRouted(Destination to)
{
    auto address = to.ip;
    if (to.isDomain()) {
        const auto addresses = co_await bootstrap(to.host);
        address = addresses.front();
    }
    co_return co_await services_.routedDial(to, address);
}

// Without bootstrap servers the system resolver answers. Otherwise only A is asked, cached in the
// "b:" view, and an empty answer becomes host_not_found.
awaitable<std::vector<asio::ip::address>> DnsResolver::bootstrap(const std::string &host)
{
    if (bootstrap_.empty()) {
        auto lookup = services_.system->resolveSystem(host);
        co_return co_await std::move(lookup);
    }
    auto answer = co_await lookupWith(&bootstrap_, host, dns::typeA);
    std::vector<asio::ip::address> addresses;
    for (const auto &record : answer.records)
        addresses.push_back(record.address);
    if (addresses.empty())
        throw system_error(asio::error::host_not_found, host);
    co_return addresses;
}

// Proxy server names use their own sets; other names use the main view. A and AAAA are asked
// together; without ipv6 the AAAA side answers empty at once.
awaitable<std::vector<asio::ip::address>> DnsResolver::resolve(const std::string &host)
{
    const Upstreams *upstreams = proxyServerUpstreams(host);
    namespace ex = asio::experimental;
    auto executor = co_await asio::this_coro::executor;
    auto [order, v4Error, v4, v6Error, v6] =
        co_await ex::make_parallel_group(
            asio::co_spawn(executor, lookupWith(upstreams, host, dns::typeA), asio::deferred),
            asio::co_spawn(executor, lookupWith(upstreams, host, dns::typeAaaa), asio::deferred))
            .async_wait(ex::wait_for_all(), asio::deferred);
    // IPv4 addresses come first. An error on one family is ignored when the other gives addresses;
    // a failed lookup leaves its answer default and empty.
    std::vector<asio::ip::address> addresses;
    for (const auto *answer : {&v4, &v6})
        for (const auto &record : answer->records)
            addresses.push_back(record.address);
    // With no addresses, the A lookup's error is rethrown if there was one. Otherwise
    // host_not_found is thrown, even when only the AAAA lookup failed.
    if (addresses.empty()) {
        if (v4Error)
            std::rethrow_exception(v4Error);
        throw system_error(asio::error::host_not_found, host);
    }
    co_return addresses;
}

} // namespace tamsk::net
