/*
 * Runs the proxy engine. Engine passes each public call to Impl. Impl owns a pool of worker
 * io_contexts, one control io_context with its own thread, the shared engine state, the router,
 * health checks, provider updates, traffic sampling, the proxy and DNS listeners, and TUN. apply
 * builds a routing state, installs it with a new or kept DNS resolver and a fresh inbound context,
 * and rebinds listeners and TUN only while listening. startListener and stopListener switch
 * serving on and off under the same applyMutex. Impl's destructor takes the parts down in a fixed
 * order.
 */
#include "net/engine.h"

#include "common/text.h"
#include "net/dns/dns_listener.h"
#include "net/dns_setup.h"
#include "net/engine_router.h"
#include "net/io/io_context_pool.h"
#include "net/io/net_error.h"
#include "net/outbound/http_client.h"
#include "net/outbound/own_listeners.h"
#include "net/proxy_listeners.h"
#include "net/relay/connection_tracker.h"
#include "net/routed_requests.h"
#include "net/rule_provider_updates.h"
#include "net/traffic_sampler.h"
#include "net/tun/tun_service.h"
#include "net/tun_setup.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <charconv>
#include <thread>

namespace tamsk::net {

namespace {

// A proxy serves many sockets: lift the soft descriptor limit to the hard one.
void raiseDescriptorLimit()
{
#if !defined(_WIN32)
    // The soft limit is raised only when it is below the hard one. A failed call leaves the old
    // limit in place.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
#endif
}

nlohmann::ordered_json trafficJson(const TrafficAmount &amount)
{
    nlohmann::ordered_json json;
    json["up"] = amount.up;
    json["down"] = amount.down;
    return json;
}

// The address the external controller listens on ("127.0.0.1:9090", "[::1]:9090", ":9090" for every interface),
// or nothing when it does not parse (then it does not listen either).
std::optional<tcp::endpoint> controllerEndpoint(std::string_view configured)
{
    // The last colon separates the port, so "[::1]:9090" splits correctly.
    const auto colon = configured.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string host(configured.substr(0, colon));
    // Brackets are stripped, so "[::1]" becomes "::1", which make_address accepts.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || host == "*")
        host = "0.0.0.0";
    else if (host == "localhost")
        host = "127.0.0.1";
    std::uint16_t port = 0;
    const auto portText = configured.substr(colon + 1);
    const auto [end, parseError] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec || parseError != std::errc() || end != portText.data() + portText.size() || port == 0)
        return std::nullopt;
    return tcp::endpoint(address, port);
}

// Host names of the "hosts" section in the form lookups use.
std::map<std::string, std::vector<std::string>> hostTable(const config::NamedValues &hosts)
{
    // Names with no addresses are dropped. Names are lower-cased, so two entries that differ only
    // in case collapse into one, and the later one in map order wins.
    std::map<std::string, std::vector<std::string>> table;
    for (const auto &[name, addresses] : hosts)
        if (!addresses.empty())
            table[toLower(name)] = addresses;
    return table;
}

} // namespace

struct Engine::Impl
{
    // Members are built in declaration order, which this list follows. Each one uses only members
    // declared above it; requests, for example, needs shared and ownListeners.
    explicit Impl(EngineCallbacks callbacksIn, std::size_t threads)
        : callbacks(std::move(callbacksIn)), workers(std::make_unique<IoContextPool>(threads)),
          control(std::make_unique<asio::io_context>(1)), guard(asio::make_work_guard(*control)),
          shared(std::make_shared<EngineShared>(callbacks.log)), requests(shared, ownListeners),
          health(std::make_shared<HealthCheckScheduler>(
              control->get_executor(),
              // On the control thread, like provider downloads: no test is then left waiting on another
              // context while the engine is taken down.
              [this](const std::string &proxy, const std::string &url, Clock::duration timeout) {
                  // The scheduler's duration is cut down to whole milliseconds for the delay test.
                  return requests.delay(proxy, url, std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
              })),
          router(std::make_shared<EngineRouter>(shared, health)),
          providerUpdates(
              *control, shared,
              [this](std::string url, std::string via, HttpGetOptions options) {
                  return requests.fetch(std::move(url), std::move(via), std::move(options));
              },
              callbacks.providerLoaded),
          sampler(*control, *workers, tracker)
    {
        // The descriptor limit is raised before any listener or connection opens sockets.
        raiseDescriptorLimit();
        // Each listener event is logged, and the bound endpoints are recorded again so the
        // own-listener list follows binds made after startup.
        listeners = std::make_unique<ProxyListeners>(
            *control, *workers, ownListeners, [this](const std::string &text, bool failed) {
                shared->log(failed ? config::LogLevel::Error : config::LogLevel::Info, "[Inbound] " + text);
                if (const auto state = shared->state())
                    listeners->record(*state, listening);
            });
        dns = std::make_unique<DnsListener>(*control, workers.get());
        dnsSetup = std::make_unique<DnsSetup>(
            shared, router, [this](const RoutingState &state) { return requests.dialContext(state); }, *dns);
        tun = std::make_unique<TunService>(
            [shared = shared](config::LogLevel level, const std::string &text) { shared->log(level, text); });
        tunSetup = std::make_unique<TunSetup>(shared, *dns, *tun, *workers);
        if (callbacks.connectionOpened)
            tracker.setOpenListener(callbacks.connectionOpened);
        // The control thread starts only after everything it may run exists. `guard` keeps run()
        // from returning while the context is idle.
        controlThread = std::thread([this] { control->run(); });
        sampler.start();
    }

    ~Impl()
    {
        // Everything that makes new work stops first: TUN, listeners, health checks and downloads,
        // followed by every tracked connection.
        tun->stop();
        listeners->stop();
        dns->stop();
        health->stop();
        providerUpdates.stop();
        tracker.closeAll();
        // Dropping the guard and stopping the context make run() return, so the join cannot hang
        // on an idle context.
        guard.reset();
        control->stop();
        if (controlThread.joinable())
            controlThread.join();
        // Workers stop only after the control thread has ended.
        workers->stop();
        // The DNS resolver's routed connections call back into this object's DNS setup.
        shared->resolver.setNameResolver(nullptr);
        shared->setDns(nullptr);
        // Lookups still running post their answers to the worker contexts: finish them while those exist.
        shared->resolver.shutdown();
        // These parts are released explicitly in this order. The remaining members are then
        // destroyed in reverse declaration order.
        listeners.reset();
        dns.reset();
        tun.reset();
        control.reset();
        workers.reset();
    }

    // What the listeners bound, for the dialers to leave alone; nothing once they stop.
    void recordListeners(const RoutingState &state)
    {
        // While not listening, the proxy listeners record no endpoints.
        listeners->record(state, listening);
        std::vector<tcp::endpoint> dnsEndpoints;
        // The DNS endpoint is listed only while serving, even if the listener object still holds
        // one.
        if (const auto endpoint = dns->endpoint(); listening && endpoint)
            dnsEndpoints.emplace_back(endpoint->address(), endpoint->port());
        ownListeners->set("this core's DNS listener", std::move(dnsEndpoints));
    }

    // The controller listens wherever the settings say, whether or not the proxy listeners run.
    void recordController(const config::RuntimeSettings &settings)
    {
        std::vector<tcp::endpoint> endpoints;
        // A controller address that does not parse leaves the list empty.
        if (const auto endpoint = controllerEndpoint(settings.externalController))
            endpoints.push_back(*endpoint);
        ownListeners->set("this core's external-controller", std::move(endpoints));
    }

    std::shared_ptr<const InboundContext> inboundContext(const RoutingState &state)
    {
        auto context = std::make_shared<InboundContext>();
        context->router = router;
        context->tracker = &tracker;
        // Dialing follows the settings of this state.
        context->dial = requests.dialContext(state);
        context->relay.idleTimeout = state.tuning.tcpIdleTimeout;
        context->handshakeTimeout = state.tuning.handshakeTimeout;
        context->firstReplyTimeout = state.tuning.firstReplyTimeout;
        context->udpIdleTimeout = state.tuning.udpIdleTimeout;
        context->credentials = InboundCredentials(state.config->authentication);
        context->log = [shared = shared](config::LogLevel level, const std::string &text) { shared->log(level, text); };
        context->logLevel = &shared->logLevel; // kept alive by `log`
        context->toldUdpLines = &shared->toldUdpLines;
        return context;
    }

    Result<void> bindListeners(const RoutingState &state)
    {
        std::string errors;
        // Cleared before binding; bind appends a note for each port it is still waiting for.
        awaitedPorts.clear();
        listeners->bind(state, errors, awaitedPorts);
        if (!awaitedPorts.empty())
            shared->log(config::LogLevel::Warning, "[Inbound] " + awaitedPorts);
        // DNS binds after the proxy listeners and adds its faults to the same text.
        dnsSetup->bind(state, errors);
        if (!errors.empty())
            return failure(errors);
        return {};
    }

    // The listeners and TUN to match `state`; every fault in one text.
    Result<void> startServing(const RoutingState &state, const std::shared_ptr<const InboundContext> &context)
    {
        // TUN is applied even when binding failed, so one bad part does not stop the other.
        auto bound = bindListeners(state);
        recordListeners(state);
        auto tunApplied = tunSetup->apply(state, context);
        if (bound && tunApplied)
            return {};
        // Both failed: the two faults are joined, for example "dns listen x: not an address; <TUN
        // fault>".
        if (!bound && !tunApplied)
            return failure(bound.fault() + "; " + tunApplied.fault());
        // Exactly one failed, and that one's fault is returned.
        return bound ? tunApplied : bound;
    }

    EngineCallbacks callbacks;
    ConnectionTracker tracker; // outlives every connection registered in it
    std::unique_ptr<IoContextPool> workers;
    std::unique_ptr<asio::io_context> control;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    std::thread controlThread;
    std::shared_ptr<EngineShared> shared;
    std::shared_ptr<OwnListeners> ownListeners = std::make_shared<OwnListeners>();
    RoutedRequests requests;                      // delay tests, downloads
    std::shared_ptr<HealthCheckScheduler> health; // routing marks lazy groups as used through it
    std::shared_ptr<EngineRouter> router;
    RuleProviderUpdates providerUpdates; // rule providers
    TrafficSampler sampler;
    std::unique_ptr<ProxyListeners> listeners;
    std::unique_ptr<DnsListener> dns;
    std::unique_ptr<DnsSetup> dnsSetup; // the "dns" section's resolver and the listener's settings
    std::unique_ptr<TunService> tun;
    std::unique_ptr<TunSetup> tunSetup;
    std::shared_ptr<const InboundContext> servingContext;
    // Mutable so the const awaitedPorts() can lock it.
    mutable std::mutex applyMutex;
    // Atomic because listening() and the listener callback read it without applyMutex.
    std::atomic<bool> listening{false};
    std::string awaitedPorts; // of the last bindListeners(), under applyMutex
};

Engine::Engine(EngineCallbacks callbacks, std::size_t workerThreads)
    : impl_(std::make_unique<Impl>(std::move(callbacks), workerThreads))
{
}

Engine::~Engine() = default;

Result<void> Engine::validate(const EngineConfiguration &configuration) const
{
    try {
        auto current = impl_->shared->state();
        // The state is built against the current one and then thrown away; nothing is installed.
        buildRoutingState(configuration, current.get());
    } catch (const std::exception &e) {
        return failure(userText(e));
    }
    return {};
}

Result<void> Engine::apply(EngineConfiguration configuration)
{
    // The lock covers the whole apply, so it cannot interleave with startListener, stopListener or
    // another apply.
    std::lock_guard lock(impl_->applyMutex);
    std::shared_ptr<RoutingState> state;
    auto previous = impl_->shared->state();
    try {
        state = buildRoutingState(configuration, previous.get());
    } catch (const std::exception &e) {
        // userText turns the build's exception into the message returned.
        return failure(userText(e));
    }
    for (const auto &warning : state->warnings)
        impl_->shared->log(config::LogLevel::Warning, "[Config] " + warning);

    const auto &settings = state->settings;
    // The host resolver's options are rebuilt on the first apply and whenever ipv6 or the hosts
    // section changes.
    if (!previous || previous->settings.ipv6 != settings.ipv6 || previous->config->hosts != state->config->hosts) {
        HostResolverOptions options;
        options.ipv6 = settings.ipv6;
        options.hosts = hostTable(state->config->hosts);
        impl_->shared->resolver.setOptions(std::move(options));
    }
    impl_->shared->mode = settings.mode;
    impl_->shared->logLevel = settings.logLevel;
    impl_->shared->setState(state);
    impl_->recordController(settings);
    // A settings update that leaves the configuration and the geo data as they were keeps the resolver, with
    // its cache and what it learnt of dead servers.
    auto dns = impl_->shared->dns();
    // Any change of config, geo data or ipv6 builds a new resolver. Otherwise the current one
    // stays.
    if (!previous || previous->config != state->config || previous->geo != state->geo ||
        previous->settings.ipv6 != settings.ipv6)
        dns = impl_->dnsSetup->makeResolver(*state);
    // dns is null while the section is off, and the host resolver then gets no name resolver.
    impl_->shared->setDns(dns);
    impl_->shared->resolver.setNameResolver(dns);
    auto context = impl_->inboundContext(*state);
    impl_->listeners->setContext(context);
    // The DNS listener always gets the context of the newest state, serving or not.
    impl_->dns->setContext(impl_->dnsSetup->context(*state));
    impl_->providerUpdates.follow(state);
    impl_->servingContext = context;
    // Cleared so that awaitedPorts() reports nothing stale when startServing is not run.
    impl_->awaitedPorts.clear();
    // While not listening, the new context waits in servingContext for startListener.
    if (impl_->listening)
        return impl_->startServing(*state, context);
    return {};
}

std::string Engine::awaitedPorts() const
{
    std::lock_guard lock(impl_->applyMutex);
    return impl_->awaitedPorts;
}

void Engine::setChainResolver(std::shared_ptr<const ChainResolver> resolver)
{
    impl_->shared->setChainResolver(std::move(resolver));
}

void Engine::setMode(config::Mode mode)
{
    impl_->shared->mode = mode;
}

config::Mode Engine::mode() const
{
    return impl_->shared->mode.load();
}

void Engine::setLogLevel(config::LogLevel level)
{
    impl_->shared->logLevel = level;
}

Result<void> Engine::startListener()
{
    std::lock_guard lock(impl_->applyMutex);
    auto state = impl_->shared->state();
    if (!state)
        return failure("no configuration");
    // Set before binding, so the listener callbacks record endpoints. It stays true even when
    // binding fails.
    impl_->listening = true;
    // Uses the inbound context from the last apply.
    return impl_->startServing(*state, impl_->servingContext);
}

void Engine::stopListener()
{
    std::lock_guard lock(impl_->applyMutex);
    impl_->listening = false;
    // TUN, proxy listeners and DNS stop in the same order as in the destructor.
    impl_->tun->stop();
    impl_->listeners->stop();
    impl_->dns->stop();
    // With listening now false, recording clears the own-listener endpoints.
    if (const auto state = impl_->shared->state())
        impl_->recordListeners(*state);
}

void Engine::setTunRecordFile(const std::filesystem::path &file)
{
    std::lock_guard lock(impl_->applyMutex);
    impl_->tun->setRecordFile(file);
}

bool Engine::tunRunning() const
{
    return impl_->tun->running();
}

bool Engine::listening() const
{
    return impl_->listening;
}

std::uint16_t Engine::mixedPort() const
{
    return impl_->listeners->mixedPort();
}

std::optional<udp::endpoint> Engine::dnsEndpoint() const
{
    return impl_->dns->endpoint();
}

awaitable<std::vector<std::uint8_t>> Engine::answerDnsQuery(std::vector<std::uint8_t> query, bool overTcp)
{
    // Uses the context the DNS listener holds at the time of the call.
    auto context = impl_->dns->context();
    co_return co_await tamsk::net::answerDnsQuery(std::move(context), std::move(query), overTcp);
}

nlohmann::ordered_json Engine::traffic(bool onlyProxy) const
{
    return trafficJson(impl_->tracker.rate(onlyProxy));
}

nlohmann::ordered_json Engine::totalTraffic(bool onlyProxy) const
{
    return trafficJson(impl_->tracker.total(onlyProxy));
}

void Engine::resetTraffic()
{
    impl_->tracker.resetTotals();
}

nlohmann::ordered_json Engine::connections() const
{
    return impl_->tracker.connections();
}

bool Engine::closeConnection(const std::string &id)
{
    return impl_->tracker.close(id);
}

void Engine::closeConnections()
{
    impl_->tracker.closeAll();
}

void Engine::resetConnections()
{
    impl_->tracker.closeAll();
    // Both the host resolver's cache and the DNS resolver's cache are cleared along with the
    // connections.
    impl_->shared->resolver.clearCache();
    if (auto dns = impl_->shared->dns())
        dns->clearCache();
}

awaitable<int> Engine::testDelay(const std::string &name, const std::string &url, std::chrono::milliseconds timeout)
{
    // The test runs on a worker context, and its result comes back to the caller's executor.
    co_return co_await asio::co_spawn(impl_->workers->next(), impl_->requests.delay(name, url, timeout), use_awaitable);
}

void Engine::setHealthChecks(std::vector<HealthCheckGroup> groups, HealthCheckResult onResult,
                             HealthCheckRoundDone onRoundDone)
{
    impl_->health->setGroups(std::move(groups), std::move(onResult), std::move(onRoundDone));
}

void Engine::runHealthCheck(const std::string &group)
{
    impl_->health->checkNow(group);
}

void Engine::touchGroup(const std::string &group)
{
    impl_->health->touch(group);
}

nlohmann::ordered_json Engine::ruleProviders() const
{
    nlohmann::ordered_json providers = nlohmann::ordered_json::object();
    auto state = impl_->shared->state();
    if (!state)
        return providers;
    for (const auto &[name, provider] : state->providers)
        providers[name] = provider->info();
    return providers;
}

awaitable<Result<void>> Engine::updateRuleProvider(const std::string &name)
{
    auto state = impl_->shared->state();
    if (!state)
        co_return failure("no configuration");
    // The refresh runs on the control context, like the scheduled provider updates.
    co_return co_await asio::co_spawn(*impl_->control, impl_->providerUpdates.refresh(state, name), use_awaitable);
}

awaitable<HttpGetResult> Engine::httpGet(const std::string &url, const std::string &via, HttpGetOptions options)
{
    // Fetches run on the control context; the caller awaits the result.
    co_return co_await asio::co_spawn(*impl_->control, impl_->requests.fetch(url, via, std::move(options)),
                                      use_awaitable);
}

std::optional<Engine::ProxyFacts> Engine::proxyFacts(const std::string &name) const
{
    auto state = impl_->shared->state();
    if (!state)
        return std::nullopt;
    auto it = state->outbounds.find(name);
    if (it == state->outbounds.end())
        return std::nullopt;
    // The outbound's type name is copied into the returned facts, together with whether it
    // supports UDP.
    return ProxyFacts{std::string(it->second->typeName()), it->second->supportsUdp()};
}

} // namespace tamsk::net
