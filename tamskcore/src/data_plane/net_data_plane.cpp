/*
 * Carries traffic through a net::Engine and translates between the DataPlane contract and the
 * engine. applyConfig takes the proxies from the group model, installs a chain resolver over that
 * model and rebuilds the engine through applyCurrent, which lays the stored runtime settings, or
 * the profile's own, over the configuration; on a fault it restores the previous configuration,
 * groups and proxies. A successful load then replaces the periodic health checks of url-test and
 * fallback groups and of proxy providers, whose results feed the group model and the event sink.
 * config_, groups_, proxies_ and settings_ are what each rebuild reads, so applySettings and
 * reloadGeoData rebuild only once a configuration is loaded.
 */
#include "data_plane/net_data_plane.h"

#include "common/text.h"
#include "net/engine.h"
#include "net/io/net_error.h"
#include "net/outbound/http_client.h"
#include "net/outbound/outbound_factory.h"

#include <boost/asio/use_awaitable.hpp>

#include <map>

namespace tamsk::data_plane {

namespace {

// Rule targets and delay tests resolve group names through the control plane's group model.
class GroupChainResolver final : public net::ChainResolver
{
public:
    explicit GroupChainResolver(std::shared_ptr<proxy::GroupModel> groups) : groups_(std::move(groups)) {}

    // A name that is not a group in the model gives nothing; a group whose resolution yields no
    // route gives an empty Route.
    std::optional<Route> resolve(const std::string &name) const override
    {
        if (!groups_->group(name))
            return std::nullopt;
        Route route;
        auto result = groups_->resolve(name);
        if (!result.route)
            return route; // no hops: the engine reports the group as having no proxy
        // The engine gets hop names and the route's chains, not the proxy objects themselves.
        for (const auto &hop : result.route->hops)
            route.hops.push_back(hop->name);
        route.chains = result.route->chains();
        return route;
    }

private:
    std::shared_ptr<proxy::GroupModel> groups_;
};

// A url-test or fallback group that names no interval is checked every five minutes; "interval: 0" leaves it
// to the application's delay tests.
constexpr std::chrono::seconds defaultHealthCheckInterval{300};

// A provider's check runs beside the groups' under a name no group can have.
std::string providerCheckName(const std::string &provider)
{
    // runProviderHealthCheck builds this same name to trigger the check, so both must use this
    // function.
    return std::string("\x1fprovider\x1f") + provider;
}

// The periodic checks of the url-test and fallback groups, with the members and test address the group
// model resolved for them.
std::vector<net::HealthCheckGroup> healthChecks(const config::CoreConfig &config, const proxy::GroupModel &groups)
{
    std::vector<net::HealthCheckGroup> checks;
    for (const auto &group : config.groups) {
        // Only these two kinds get a periodic check; every other group kind is skipped.
        if (group.kind != config::GroupKind::UrlTest && group.kind != config::GroupKind::Fallback)
            continue;
        net::HealthCheckGroup check;
        check.name = group.name;
        check.proxies = groups.members(group.name);
        check.url = groups.testUrlOf(group.name);
        // The interval is read from the raw profile entry so that an absent or null key, which
        // gets the 300-second default, is told apart from an explicit value: "interval: 0" passes
        // through as zero seconds.
        const auto interval = group.raw.find("interval");
        check.interval = interval == group.raw.end() || interval->is_null()
                             ? defaultHealthCheckInterval
                             : std::chrono::seconds(group.intervalSeconds);
        // Provider checks below set no timeout and leave it as HealthCheckGroup initialises it.
        check.timeout = std::chrono::milliseconds(group.timeoutMs);
        check.lazy = group.lazy;
        checks.push_back(std::move(check));
    }
    // A proxy provider's check tests its proxies; the groups that use the provider count as its use.
    for (const auto &provider : config.proxyProviders) {
        if (!provider.healthCheck.enable)
            continue;
        net::HealthCheckGroup check;
        check.name = providerCheckName(provider.name);
        // Members are found by scanning every name in the model for a proxy whose provider
        // matches, so a provider with no loaded proxies gets an empty list.
        for (const auto &name : groups.names())
            if (auto proxy = groups.proxy(name); proxy && proxy->provider == provider.name)
                check.proxies.push_back(name);
        // An empty provider URL falls back to the model's default test URL.
        check.url = provider.healthCheck.url.empty() ? groups.defaultTestUrl() : provider.healthCheck.url;
        check.interval = std::chrono::seconds(provider.healthCheck.intervalSeconds);
        check.lazy = provider.healthCheck.lazy;
        // Each group is tested once, so a group naming the provider twice in its use list is still
        // listed once.
        for (const auto &group : config.groups)
            if (std::find(group.use.begin(), group.use.end(), provider.name) != group.use.end())
                check.usedThrough.push_back(group.name);
        checks.push_back(std::move(check));
    }
    return checks;
}

} // namespace

// The callbacks hold a reference to the host's sink, so the sink has to stay alive as long as the
// engine.
NetDataPlane::NetDataPlane(const DataPlaneHost &host) : events_(host.events)
{
    net::EngineCallbacks callbacks;
    callbacks.log = [&events = events_](config::LogLevel level, const std::string &text) { events.log(level, text); };
    callbacks.connectionOpened = [&events = events_](std::shared_ptr<const net::TrackedConnection> connection) {
        // connectionsWanted is asked before anything is queued; the record lambda keeps the
        // tracked connection alive until the sink builds its JSON off this thread.
        if (events.connectionsWanted())
            events.connection([connection = std::move(connection)] { return connection->toJson(); });
    };
    callbacks.providerLoaded = [&events = events_](const std::string &name) { events.providerLoaded(name); };
    engine_ = std::make_unique<net::Engine>(std::move(callbacks));
}

NetDataPlane::~NetDataPlane() = default;

Result<void> NetDataPlane::applyConfig(std::shared_ptr<const config::CoreConfig> config,
                                       std::shared_ptr<proxy::GroupModel> groups)
{
    // The profile's and the providers' proxies.
    std::vector<std::shared_ptr<const config::ProxyConfig>> proxies;
    // Group names give no proxy, and entries with an empty type are left out, so only real
    // outbounds reach the engine.
    for (const auto &name : groups->names())
        if (auto proxy = groups->proxy(name); proxy && !proxy->type.empty())
            proxies.push_back(std::move(proxy));

    // The model logs through the sink from here on, even if the load below fails and the model is
    // dropped.
    groups->setLog([&events = events_](config::LogLevel level, const std::string &text) { events.log(level, text); });
    // The new state is installed before applyCurrent because applyCurrent reads config_, groups_
    // and proxies_; the exchanged values are kept for the rollback.
    auto previousConfig = std::exchange(config_, std::move(config));
    auto previousGroups = std::exchange(groups_, std::move(groups));
    auto previousProxies = std::exchange(proxies_, std::move(proxies));
    // The resolver shares ownership of the new model, so rule targets resolve through it during
    // the rebuild.
    engine_->setChainResolver(std::make_shared<GroupChainResolver>(groups_));
    auto applied = applyCurrent();
    if (!applied) {
        config_ = std::move(previousConfig);
        groups_ = std::move(previousGroups);
        proxies_ = std::move(previousProxies);
        // Before the first successful load there is no previous model to resolve through.
        if (groups_)
            engine_->setChainResolver(std::make_shared<GroupChainResolver>(groups_));
        return applied;
    }
    // Checks are replaced only after the engine accepted the configuration, so a rejected load
    // leaves the previous checks running.
    startHealthChecks();
    return {};
}

// One rebuild where applyConfig and applySettings would take two. Only when it fails does the configuration
// with the previous settings tell whether the configuration or its settings were refused.
DataPlane::LoadApplied NetDataPlane::applyConfigWithSettings(std::shared_ptr<const config::CoreConfig> config,
                                                             std::shared_ptr<proxy::GroupModel> groups,
                                                             const config::RuntimeSettings &settings)
{
    // settings_ is set first so the single rebuild in applyConfig already uses the new settings.
    auto previousSettings = std::exchange(settings_, settings);
    // Copies of the shared pointers are passed so config and groups are still held for the retry.
    auto applied = applyConfig(config, groups);
    if (applied)
        return {};
    // Example: a good configuration whose settings ask for a port that is taken. The first rebuild
    // fails, the retry with the old settings succeeds, and the reply is {success, the first fault}
    // for settings. If the retry also fails, the configuration itself is at fault.
    settings_ = std::move(previousSettings);
    if (auto withPrevious = applyConfig(std::move(config), std::move(groups)); !withPrevious)
        return {std::move(withPrevious), {}};
    return {{}, std::move(applied)};
}

// Replaces the health checks with those of the loaded configuration. Every result feeds the group model
// that url-test and fallback groups choose by, and goes to the application as a delay event.
void NetDataPlane::startHealthChecks()
{
    auto checks = healthChecks(*config_, *groups_);
    // urls maps each check's name to its test URL so the report knows which URL a result belongs
    // to.
    std::map<std::string, std::string> urls;
    for (const auto &check : checks)
        urls.emplace(check.name, check.url);
    // The lambda holds its own share of groups_, so results keep reaching the model it was built
    // with even after a later load replaces groups_.
    auto report = [groups = groups_, urls = std::move(urls), &events = events_](const std::string &group,
                                                                                const std::string &proxy, int delay) {
        const auto url = urls.find(group);
        // A result for a check name not in the map is dropped.
        if (url == urls.end())
            return;
        // Zero and negative delays both become -1, the failure value for the model and the delay
        // event; 120 stays 120.
        const int value = delay > 0 ? delay : -1;
        groups->recordDelay(proxy, url->second, value);
        events.delay(proxy, url->second, value);
    };
    engine_->setHealthChecks(std::move(checks), std::move(report));
}

Result<void> NetDataPlane::applySettings(const config::RuntimeSettings &settings)
{
    // Settings are stored even before a configuration exists, so the first applyConfig rebuild
    // picks them up; a rejected rebuild puts the previous settings back.
    auto previous = std::exchange(settings_, settings);
    if (!config_)
        return {};
    auto applied = applyCurrent();
    if (!applied)
        settings_ = previous;
    return applied;
}

std::string NetDataPlane::awaitedPorts() const
{
    return engine_->awaitedPorts();
}

// Applies the loaded configuration with the runtime settings laid over it.
Result<void> NetDataPlane::applyCurrent()
{
    net::EngineConfiguration configuration;
    configuration.config = config_;
    // Without settings from applySettings, the profile's own settings are used through
    // settingsFrom.
    configuration.settings = settings_ ? *settings_ : config::settingsFrom(*config_);
    configuration.proxies = proxies_;
    return engine_->apply(std::move(configuration));
}

void NetDataPlane::setHomeDirectory(const std::filesystem::path &home)
{
    // The engine keeps its TUN route record at this fixed file name inside the home directory.
    engine_->setTunRecordFile(home / "tun-routes.json");
}

// The routing state is built again; GeoData reads the files whose stamps changed.
void NetDataPlane::reloadGeoData()
{
    // With no configuration nothing is built from geo data yet; a failed rebuild is only logged
    // and the stored configuration and settings stay.
    if (!config_)
        return;
    if (auto applied = applyCurrent(); !applied)
        events_.log(config::LogLevel::Warning, "geo data: " + applied.fault());
}

bool NetDataPlane::startListener()
{
    auto started = engine_->startListener();
    // The engine's fault reaches the application only as a log line; the caller sees false.
    if (!started)
        events_.log(config::LogLevel::Error, "listener: " + started.fault());
    return static_cast<bool>(started);
}

bool NetDataPlane::stopListener()
{
    // Reports true in every case, since the engine's stop returns nothing to check.
    engine_->stopListener();
    return true;
}

boost::asio::awaitable<int> NetDataPlane::testDelay(std::string name, std::string url,
                                                    std::chrono::milliseconds timeout)
{
    co_return co_await engine_->testDelay(name, url, timeout);
}

TrafficSample NetDataPlane::traffic(bool onlyProxied)
{
    auto sample = engine_->traffic(onlyProxied);
    // The engine's sample is JSON whose "up" and "down" are read as 64-bit integers.
    return {sample["up"].get<std::int64_t>(), sample["down"].get<std::int64_t>()};
}

TrafficSample NetDataPlane::totalTraffic(bool onlyProxied)
{
    auto sample = engine_->totalTraffic(onlyProxied);
    return {sample["up"].get<std::int64_t>(), sample["down"].get<std::int64_t>()};
}

void NetDataPlane::resetTraffic()
{
    engine_->resetTraffic();
}

void NetDataPlane::closeConnections()
{
    engine_->closeConnections();
}

void NetDataPlane::resetConnections()
{
    engine_->resetConnections();
}

Json NetDataPlane::connections()
{
    // The totals count every connection, proxied or DIRECT, to match the full connection list that
    // follows.
    auto total = engine_->totalTraffic(false);
    Json reply;
    reply["downloadTotal"] = total["down"];
    reply["uploadTotal"] = total["up"];
    reply["connections"] = engine_->connections();
    return reply;
}

bool NetDataPlane::closeConnection(std::string_view id)
{
    return engine_->closeConnection(std::string(id));
}

boost::asio::awaitable<Result<Download>> NetDataPlane::download(std::string url, std::string via,
                                                                std::chrono::milliseconds timeout, std::size_t maxBytes)
{
    net::HttpGetOptions options;
    options.maxBody = maxBytes;
    options.timeout = timeout;
    std::string error;
    try {
        auto result = co_await engine_->httpGet(url, via, options);
        // Any status other than 200, redirects included, becomes a fault such as "HTTP status
        // 404"; engine exceptions become the fault text through userText.
        if (result.status == 200) {
            Download download{std::move(result.body), {}};
            for (const auto &header : result.headers.list())
                download.headers.emplace(toLower(header.name), header.value);
            co_return download;
        }
        error = "HTTP status " + std::to_string(result.status);
    } catch (const std::exception &e) {
        error = net::userText(e);
    }
    co_return failure(error);
}

boost::asio::awaitable<Result<void>> NetDataPlane::updateRuleProvider(std::string name)
{
    co_return co_await engine_->updateRuleProvider(name);
}

void NetDataPlane::runProviderHealthCheck(const std::string &provider)
{
    // Runs the check healthChecks registered under this name; a provider whose health check is
    // disabled has none registered.
    engine_->runHealthCheck(providerCheckName(provider));
}

Json NetDataPlane::ruleProviders()
{
    Json figures = Json::object();
    const auto providers = engine_->ruleProviders();
    for (const auto &[name, info] : providers.items())
        figures[name] = Json{{"count", info["count"]}, {"update-at", info["update-at"]}};
    return figures;
}

void NetDataPlane::shutdown()
{
    // Health checks are cleared first so none starts during teardown; the listener stops before
    // connections close so no new one arrives meanwhile.
    engine_->setHealthChecks({}, {});
    engine_->stopListener();
    engine_->closeConnections();
}

std::optional<std::string> NetDataPlane::whyNotCarried(const config::ProxyConfig &proxy) const
{
    return net::whyNotCarried(proxy);
}

} // namespace tamsk::data_plane
