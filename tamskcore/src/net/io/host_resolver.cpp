/*
 * Resolves names in layers: an IP literal answers itself, then a configured name resolver takes
 * over, and otherwise the hosts entries, the cache and finally a blocking getaddrinfo call on a
 * worker thread. Misses for one name are handed to flights_ so that concurrent callers share one
 * lookup, which caches its answer or failure with a separate lifetime for each. One mutex guards
 * the options, the cache and the resolver pointer, and it is never held across a co_await.
 */
#include "net/io/host_resolver.h"

#include "common/offload.h"
#include "net/io/destination.h"

#include <algorithm>

namespace tamsk::net {

namespace {

struct SystemAnswer
{
    std::vector<asio::ip::address> addresses;
    error_code error;
};

// getaddrinfo, blocking: run on a worker thread.
SystemAnswer askSystem(const std::string &host, bool ipv6)
{
    SystemAnswer answer;
    // The private io_context is never run; it only carries the synchronous resolve, which blocks
    // this worker thread.
    asio::io_context scratch;
    tcp::resolver resolver(scratch);
    // No AI_ADDRCONFIG: a machine with only loopback configured must still resolve "localhost".
    auto results = ipv6 ? resolver.resolve(host, "", tcp::resolver::flags{}, answer.error)
                        : resolver.resolve(tcp::v4(), host, "", tcp::resolver::flags{}, answer.error);
    if (!answer.error)
        for (const auto &entry : results) {
            auto address = normalizeAddress(entry.endpoint().address());
            // Mapped addresses were normalized to IPv4 just above, so only true IPv6 answers are
            // skipped when ipv6 is off.
            if (!ipv6 && address.is_v6())
                continue;
            // Duplicates, such as a mapped and a plain form of one IPv4 address, are dropped,
            // keeping the first-seen order.
            if (std::find(answer.addresses.begin(), answer.addresses.end(), address) == answer.addresses.end())
                answer.addresses.push_back(address);
        }
    // A successful but empty answer becomes host_not_found, so callers and the cache see a failure
    // instead of an empty list.
    if (!answer.error && answer.addresses.empty())
        answer.error = asio::error::host_not_found;
    return answer;
}

} // namespace

HostResolver::HostResolver(HostResolverOptions options, std::size_t workerThreads)
    : workers_(workerThreads), options_(std::move(options))
{
}

HostResolver::~HostResolver()
{
    shutdown();
}

void HostResolver::shutdown()
{
    workers_.join();
}

void HostResolver::setOptions(HostResolverOptions options)
{
    std::lock_guard lock(mutex_);
    options_ = std::move(options);
    cache_.clear();
}

void HostResolver::clearCache()
{
    std::lock_guard lock(mutex_);
    cache_.clear();
}

std::vector<asio::ip::address> HostResolver::cached(const std::string &host)
{
    std::lock_guard lock(mutex_);
    auto it = cache_.find(host);
    // Expired entries count as absent but stay in place until storeLocked sweeps them; a cached
    // failure also yields an empty list here.
    if (it == cache_.end() || it->second.expiry < Clock::now())
        return {};
    return it->second.addresses;
}

void HostResolver::storeLocked(const std::string &host, Entry entry)
{
    // With maxEntries 4096, a full cache first loses its expired entries; if 4096 live ones
    // remain, 2048 are erased in iteration order before the new entry goes in.
    if (cache_.size() >= options_.maxEntries) {
        auto now = Clock::now();
        std::erase_if(cache_, [&](const auto &item) { return item.second.expiry < now; });
        // Still full of live answers: drop an arbitrary half rather than grow without bound.
        if (cache_.size() >= options_.maxEntries) {
            auto it = cache_.begin();
            for (std::size_t i = 0; i < options_.maxEntries / 2 && it != cache_.end(); ++i)
                it = cache_.erase(it);
        }
    }
    cache_[host] = std::move(entry);
}

awaitable<std::vector<asio::ip::address>> HostResolver::lookup(std::string host)
{
    bool ipv6 = false;
    {
        std::lock_guard lock(mutex_);
        // ipv6 is copied under the lock, so the worker thread never reads options_.
        ipv6 = options_.ipv6;
    }
    // A caller that gives up still waits for getaddrinfo, which cannot be stopped; its answer is cached.
    auto asking = offload(workers_, [host, ipv6] { return askSystem(host, ipv6); });
    auto answer = co_await std::move(asking);
    {
        std::lock_guard lock(mutex_);
        // With the default options a failure is reused for 5 s and an answer for 60 s.
        auto ttl = answer.error ? options_.negativeTtl : options_.positiveTtl;
        storeLocked(host, Entry{answer.addresses, answer.error, Clock::now() + ttl});
    }
    if (answer.error)
        throw system_error(answer.error, host);
    co_return answer.addresses;
}

void HostResolver::setNameResolver(std::shared_ptr<NameResolver> resolver)
{
    std::lock_guard lock(mutex_);
    nameResolver_ = std::move(resolver);
}

awaitable<std::vector<asio::ip::address>> HostResolver::resolve(std::string host)
{
    auto destination = Destination::fromHost(host, 0);
    if (!destination.isDomain())
        co_return std::vector<asio::ip::address>{destination.ip};
    std::shared_ptr<NameResolver> resolver;
    {
        std::lock_guard lock(mutex_);
        resolver = nameResolver_;
    }
    // With a name resolver set, the hosts entries and the cache are bypassed entirely.
    if (resolver)
        co_return co_await resolver->resolve(destination.host);
    auto lookup = resolveSystem(std::move(destination.host));
    co_return co_await std::move(lookup);
}

awaitable<std::vector<asio::ip::address>> HostResolver::resolveSystem(std::string host)
{
    auto destination = Destination::fromHost(host, 0);
    if (!destination.isDomain())
        co_return std::vector<asio::ip::address>{destination.ip};
    host = destination.host;
    {
        std::lock_guard lock(mutex_);
        // Unparsable texts are skipped one by one; if none parse, the entry is ignored and the
        // name falls through to the cache and a lookup.
        if (auto it = options_.hosts.find(host); it != options_.hosts.end()) {
            std::vector<asio::ip::address> addresses;
            for (const auto &text : it->second) {
                error_code ec;
                auto address = asio::ip::make_address(text, ec);
                if (!ec)
                    addresses.push_back(normalizeAddress(address));
            }
            if (!addresses.empty())
                co_return addresses;
        }
        // A live cached failure is rethrown without a new lookup until its negativeTtl has passed.
        if (auto it = cache_.find(host); it != cache_.end() && it->second.expiry >= Clock::now()) {
            if (it->second.error)
                throw system_error(it->second.error, host);
            co_return it->second.addresses;
        }
    }
    const auto run = [this, &host] { return lookup(host); };
    // A caller that finds a lookup for this name already running waits for that one instead of
    // starting its own.
    auto joined = flights_.join(host, run);
    co_return co_await std::move(joined);
}

} // namespace tamsk::net
