#pragma once

#include "net/io/asio_types.h"
#include "net/io/lookup_flights.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamsk::net {

struct HostResolverOptions
{
    bool ipv6 = false;                                     // keep AAAA answers
    std::chrono::seconds positiveTtl{60};                  // how long an answer is reused
    std::chrono::seconds negativeTtl{5};                   // how long a failure is remembered
    std::size_t maxEntries = 4096;                         // cache bound
    std::map<std::string, std::vector<std::string>> hosts; // static host entries, answered without a lookup
};

// What resolves names when the DNS section names its own nameservers (the DNS resolver).
class NameResolver
{
public:
    virtual ~NameResolver() = default;
    // The addresses of a domain name; throws system_error when none.
    virtual awaitable<std::vector<asio::ip::address>> resolve(const std::string &host) = 0;
};

// Resolves host names for direct dialing and for rules that need an address: through the configured name
// resolver when there is one, else through the "hosts" entries and the system resolver.
//
// Lookups run on a small pool of worker threads (getaddrinfo blocks), so one slow name never holds up
// others. Concurrent requests for the same name share one lookup. Answers and failures are cached with
// bounded lifetimes, since the system resolver does not report TTLs. Safe to call from any thread. A request
// waiting for another's lookup stops at cancellation; the one running getaddrinfo waits for it to return.
class HostResolver
{
public:
    explicit HostResolver(HostResolverOptions options = {}, std::size_t workerThreads = 4);
    ~HostResolver();
    HostResolver(const HostResolver &) = delete;
    HostResolver &operator=(const HostResolver &) = delete;

    // The addresses of `host` (an IP literal resolves to itself); throws system_error when none.
    awaitable<std::vector<asio::ip::address>> resolve(std::string host);
    // The same through the hosts entries and the system resolver only, whatever name resolver is set.
    awaitable<std::vector<asio::ip::address>> resolveSystem(std::string host);
    // Null: the system resolver.
    void setNameResolver(std::shared_ptr<NameResolver> resolver);
    // A cached answer without waiting; empty when there is none.
    std::vector<asio::ip::address> cached(const std::string &host);

    void setOptions(HostResolverOptions options);
    void clearCache();
    // Waits for lookups in flight and stops the workers; their answers still reach executors that exist.
    void shutdown();

private:
    struct Entry
    {
        std::vector<asio::ip::address> addresses;
        error_code error;
        Clock::time_point expiry;
    };

    // One lookup on a worker thread; its outcome is cached.
    awaitable<std::vector<asio::ip::address>> lookup(std::string host);
    void storeLocked(const std::string &host, Entry entry);

    asio::thread_pool workers_;
    std::mutex mutex_;
    HostResolverOptions options_;
    std::unordered_map<std::string, Entry> cache_;
    LookupFlights<std::vector<asio::ip::address>> flights_;
    std::shared_ptr<NameResolver> nameResolver_;
};

} // namespace tamsk::net
