/*
 * Resolves host names through a settable NameResolver, or else through the system resolver on
 * worker threads. The system path adds a static hosts table, a TTL cache of both answers and
 * errors, and one shared lookup in flight per name. resolveSystem checks the hosts table, then the
 * cache, then joins or starts a Lookup. The worker's finish() caches the result, marks the Lookup
 * done and wakes each waiter by cancelling its timer on its own executor. mutex_ guards options,
 * cache, pending map and resolver, and each Lookup has a mutex of its own.
 */
#include "net/dns/host_resolver.h"

#include "net/io/destination.h"

namespace tamsk::net {

// One lookup in flight and the coroutines waiting for it. Each waiter parks on a timer of its own
// executor; completion wakes it by cancelling that timer on that executor.
struct HostResolver::Lookup
{
    struct Waiter
    {
        asio::any_io_executor executor;
        // Weak, so a waiter whose timer is already gone is skipped at wake-up rather than kept
        // alive.
        std::weak_ptr<asio::steady_timer> timer;
    };

    std::mutex mutex;
    // Set under the Lookup's mutex; a caller that finds it set reads the result at once instead of
    // parking.
    bool done = false;
    std::vector<asio::ip::address> addresses;
    error_code error;
    std::vector<Waiter> waiters;
};

HostResolver::HostResolver(HostResolverOptions options, std::size_t workerThreads)
    : workers_(workerThreads), options_(std::move(options))
{
}

HostResolver::~HostResolver()
{
    // Joining waits for queued and running system lookups, which call finish() on this object.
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
    // Cached answers were made under the old options, so they are dropped with them.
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
    if (it == cache_.end() || it->second.expiry < Clock::now())
        return {};
    return it->second.addresses;
}

void HostResolver::storeLocked(const std::string &host, Entry entry)
{
    if (cache_.size() >= options_.maxEntries) {
        auto now = Clock::now();
        // Expired entries go first; only a cache still full of live ones loses entries regardless
        // of age, e.g. 500 of them at maxEntries 1000.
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

std::shared_ptr<HostResolver::Lookup> HostResolver::startLookupLocked(const std::string &host)
{
    auto lookup = std::make_shared<Lookup>();
    pending_[host] = lookup;
    bool ipv6 = options_.ipv6;
    // ipv6 is captured now, so a later setOptions does not change a lookup already queued.
    asio::post(workers_, [this, host, lookup, ipv6] {
        error_code ec;
        asio::io_context scratch;
        tcp::resolver resolver(scratch);
        // No AI_ADDRCONFIG: a machine with only loopback configured must still resolve "localhost".
        auto results = ipv6 ? resolver.resolve(host, "", tcp::resolver::flags{}, ec)
                            : resolver.resolve(tcp::v4(), host, "", tcp::resolver::flags{}, ec);
        std::vector<asio::ip::address> addresses;
        if (!ec)
            for (const auto &entry : results) {
                auto address = normalizeAddress(entry.endpoint().address());
                if (!ipv6 && address.is_v6())
                    continue;
                if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                    addresses.push_back(address);
            }
        // A successful call with no usable address counts as host_not_found and is cached with
        // negativeTtl.
        if (!ec && addresses.empty())
            ec = asio::error::host_not_found;
        finish(host, lookup, std::move(addresses), ec);
    });
    return lookup;
}

void HostResolver::finish(const std::string &host, const std::shared_ptr<Lookup> &lookup,
                          std::vector<asio::ip::address> addresses, error_code error)
{
    {
        std::lock_guard lock(mutex_);
        // Dropping the pending entry and storing the result under one lock means a later caller
        // finds one or the other, never neither.
        pending_.erase(host);
        auto ttl = error ? options_.negativeTtl : options_.positiveTtl;
        storeLocked(host, Entry{addresses, error, Clock::now() + ttl});
    }
    std::vector<Lookup::Waiter> waiters;
    {
        std::lock_guard lock(lookup->mutex);
        lookup->done = true;
        lookup->addresses = std::move(addresses);
        lookup->error = error;
        // Waiters are taken out under the lock and woken after it; anyone arriving later sees done
        // and never parks.
        waiters.swap(lookup->waiters);
    }
    for (auto &waiter : waiters)
        asio::post(waiter.executor, [timer = waiter.timer] {
            if (auto t = timer.lock())
                t->cancel();
        });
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
        // Copied under the lock so setNameResolver can replace it while this resolve runs.
        resolver = nameResolver_;
    }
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

    std::shared_ptr<Lookup> lookup;
    {
        std::lock_guard lock(mutex_);
        // Hosts entries win over the cache; unparsable ones are skipped, and a host with no valid
        // entry falls through to a real lookup.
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
        if (auto it = cache_.find(host); it != cache_.end() && it->second.expiry >= Clock::now()) {
            // A cached failure is rethrown until negativeTtl passes, so a failing name is not
            // retried on every call.
            if (it->second.error)
                throw system_error(it->second.error, host);
            co_return it->second.addresses;
        }
        auto pending = pending_.find(host);
        lookup = pending != pending_.end() ? pending->second : startLookupLocked(host);
    }

    auto executor = co_await asio::this_coro::executor;
    // Set to expire at the far future, the timer ends only by a cancel, from finish() or from
    // outside.
    auto timer = std::make_shared<asio::steady_timer>(executor, Clock::time_point::max());
    bool mustWait = false;
    {
        std::lock_guard lock(lookup->mutex);
        // The check and the registration share the lock finish() takes, so a completion in between
        // cannot be missed.
        mustWait = !lookup->done;
        if (mustWait)
            lookup->waiters.push_back({executor, timer});
    }
    if (mustWait)
        co_await timer->async_wait(asTuple);
    std::vector<asio::ip::address> addresses;
    error_code error;
    {
        std::lock_guard lock(lookup->mutex);
        // Waking without done means the wait was cancelled from elsewhere, reported as
        // operation_aborted.
        if (!lookup->done)
            error = asio::error::operation_aborted; // our wait was cancelled
        else
            addresses = lookup->addresses, error = lookup->error;
    }
    if (error)
        throw system_error(error, host);
    co_return addresses;
}

} // namespace tamsk::net
