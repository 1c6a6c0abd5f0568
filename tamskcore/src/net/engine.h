#pragma once

// The data plane of TamskCore as one object.
//
// Wiring it behind the control plane:
//
//   tamsk::net::EngineCallbacks callbacks;
//   callbacks.log = [&](config::LogLevel level, const std::string &text) { /* "log" event */ };
//   callbacks.connectionOpened = [&](std::shared_ptr<const TrackedConnection> c) { /* "request" event */ };
//   callbacks.providerLoaded = [&](const std::string &name) { /* "loaded" event */ };
//   tamsk::net::Engine engine(callbacks);
//   engine.setChainResolver(groupModel);            // an implementation of ChainResolver (groups, selections)
//   auto configuration = EngineConfiguration::from(coreConfig);  // config::buildCoreConfig's typed configuration
//   configuration.settings = runtimeSettings;       // with the live updates of "updateConfig" laid over it
//   if (auto applied = engine.apply(configuration); !applied) { /* applied.fault(): setupConfig's text */ }
//   engine.startListener();                         // startListener / stopListener
//
// Requests of the application map to:
//   setupConfig           apply(configuration)                rebinds listeners when ports or LAN access changed
//   updateConfig (mode)   setMode(mode), setLogLevel(level)
//   updateConfig (tun)    apply(configuration)                starts, changes or stops TUN while listening
//   startListener         startListener()                     the bind error (and why TUN cannot run) as a fault
//   stopListener          stopListener()
//   getTraffic            traffic(onlyStatisticsProxy)        {"up","down"}: bytes of the last second
//   getTotalTraffic       totalTraffic(onlyStatisticsProxy)   {"up","down"}: since start or resetTraffic()
//   resetTraffic          resetTraffic()
//   closeConnections      closeConnections()                  (and closeConnection(id) for one)
//   resetConnections      resetConnections()                  closes all and drops cached DNS answers
//   asyncTestDelay        testDelay(name, url, timeout)       ms, -1 on failure or time-out
//   getExternalProviders  ruleProviders()                     provider objects by name
//   (group health checks) setHealthChecks(groups, onResult)   url-test / fallback intervals
// The connection list for the application is connections() (an array of connection records).
//
// Threads: the engine runs a control thread (listeners' accept loops, timers, provider downloads, health
// checks) and worker threads (connections). Every public member is safe to call from any thread; callbacks
// arrive on engine threads and must not block.

#include "common/log.h"
#include "common/result.h"
#include "net/health/health_check_scheduler.h"
#include "net/outbound/http_client.h"
#include "net/relay/connection_tracker.h"
#include "net/routing/chain_resolver.h"
#include "net/routing/engine_configuration.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tamsk::net {

struct EngineCallbacks
{
    LogSink log;
    // A new connection (or UDP flow) ("request" events). Called on the connection's thread: keep it short and
    // build the record (TrackedConnection::toJson) elsewhere.
    ConnectionTracker::OpenListener connectionOpened;
    // A rule provider got new content ("loaded" events).
    std::function<void(const std::string &provider)> providerLoaded;
};

class Engine
{
public:
    // workerThreads 0: one per CPU the process may run on (usableCpus).
    explicit Engine(EngineCallbacks callbacks = {}, std::size_t workerThreads = 0);
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Builds the configuration without making it current: "" when usable, else what the configuration's own
    // checks cannot see (an unreadable rule provider file, a regular expression that does not compile).
    Result<void> validate(const EngineConfiguration &configuration) const;
    // Builds the configuration and makes it current; the fault when it cannot be built (nothing changes then) or
    // a running listener cannot take its new address.
    // Connections already open keep the outbounds they started with.
    Result<void> apply(EngineConfiguration configuration);
    // What the last apply() or startListener() left waiting for a port that another program's closing
    // connections hold (logged as a warning too; the move ends with a log line of its own); empty when nothing.
    std::string awaitedPorts() const;
    // Rule targets and delay-test names are resolved through this (set it before apply()).
    void setChainResolver(std::shared_ptr<const ChainResolver> resolver);

    void setMode(config::Mode mode);
    config::Mode mode() const;
    void setLogLevel(config::LogLevel level);

    // Opens the configured ports: mixed-port, port, socks-port and the "dns" section's listen address
    // (loopback unless allow-lan), and starts TUN when the settings enable it; the fault names each port
    // that could not be bound and why TUN cannot run (listeners that could bind serve all the same).
    Result<void> startListener();
    void stopListener();
    bool listening() const;
    // Where TUN records the routes it adds; what an earlier run recorded and left is removed now.
    void setTunRecordFile(const std::filesystem::path &file);
    bool tunRunning() const;
    // The bound mixed port; 0 when not listening (a configured port of 0 means no mixed listener).
    std::uint16_t mixedPort() const;
    // The bound DNS listener (UDP, and TCP on the same port); nullopt when it is not running.
    std::optional<udp::endpoint> dnsEndpoint() const;
    // Answers one DNS query message as the DNS listener does (the configuration's resolver, fake addresses in
    // fake-IP mode), whether or not the listener runs: for queries hijacked from a TUN device. Empty when the
    // packet gets no answer. Connections to the fake addresses it hands out are routed by their names.
    awaitable<std::vector<std::uint8_t>> answerDnsQuery(std::vector<std::uint8_t> query, bool overTcp = false);

    nlohmann::ordered_json traffic(bool onlyProxy) const;
    nlohmann::ordered_json totalTraffic(bool onlyProxy) const;
    void resetTraffic();
    nlohmann::ordered_json connections() const;
    bool closeConnection(const std::string &id);
    void closeConnections();
    void resetConnections();

    // Measures the delay of a proxy or group (through its current choice) to `url`: the milliseconds or -1.
    // Uses unified-delay from the configuration. Completes on the caller's executor.
    awaitable<int> testDelay(const std::string &name, const std::string &url, std::chrono::milliseconds timeout);

    // Replaces the periodic health checks (url-test / fallback groups); results go to `onResult`, on the
    // control thread. Once it returns, no result of the previous checks is reported.
    void setHealthChecks(std::vector<HealthCheckGroup> groups, HealthCheckResult onResult,
                         HealthCheckRoundDone onRoundDone = {});
    void runHealthCheck(const std::string &group);
    // Marks a lazy group as used; routing does so for the groups of every connection it routes.
    void touchGroup(const std::string &group);

    // The rule providers as the application lists them, by name.
    nlohmann::ordered_json ruleProviders() const;
    // Downloads (http) or rereads (file) one provider now. Completes on the caller's executor.
    awaitable<Result<void>> updateRuleProvider(const std::string &name);

    // A GET through `via` (a proxy or group of the running configuration; DIRECT when empty), for provider and
    // geo-data downloads. Throws on transport errors, time-out, or bodies over the bound.
    awaitable<HttpGetResult> httpGet(const std::string &url, const std::string &via, HttpGetOptions options);

    // The type word ("Shadowsocks", "Http", ...) and UDP support of a configured proxy; nullopt for unknown names.
    struct ProxyFacts
    {
        std::string type;
        bool udp = false;
    };
    std::optional<ProxyFacts> proxyFacts(const std::string &name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tamsk::net
