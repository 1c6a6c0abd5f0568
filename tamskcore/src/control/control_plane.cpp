/*
 * ControlPlane keeps the current CoreConfig, GroupModel and RuntimeSettings in step with the data
 * plane. Loading has two steps. prepareConfig builds the profile, loads each proxy provider's
 * content and builds a group model with the requested selections, turning any exception into error
 * text. commit then hands the result to the data plane and takes it over only if the configuration
 * is accepted. The group model is replaced as a whole through shared_ptr rather than edited, both
 * on commit and when a proxy provider brings new proxies. initialize sets the home directory that
 * file access and deletion are confined to once a home root is configured.
 */
#include "control/control_plane.h"

#include "common/home_paths.h"
#include "common/text.h"
#include "config/config_builder.h"
#include "config/fields.h"
#include "control/event_hub.h"
#include "control/payloads.h"
#include "control/provider_files.h"
#include "fs/home_removal.h"

#include <stdexcept>

namespace tamsk::control {
namespace {

// Whether `path` lies strictly inside `base` once both have their symbolic links followed, so that a link
// inside cannot lead outside.
bool liesInside(const std::filesystem::path &path, const std::filesystem::path &base)
{
    // Relative paths are refused outright; for absolute ones the answer rests on fs::resolveInside
    // returning a value.
    return path.is_absolute() && fs::resolveInside(base, path).has_value();
}

// Checked only once, in initialize, to log a warning; nothing here depends on the files.
constexpr std::string_view geoFileNames[] = {"GEOIP.metadb", "GEOIP.dat", "GEOSITE.dat", "ASN.mmdb"};

std::filesystem::path withoutTrailingSeparator(std::filesystem::path path)
{
    // lexically_normal keeps a trailing separator as an empty filename: "/data/home/" becomes
    // "/data/home", while the root "/" is kept as it is.
    path = path.lexically_normal();
    if (!path.has_filename() && path != path.root_path())
        path = path.parent_path();
    return path;
}

} // namespace

SetupRequest parseSetupRequest(const Json &data)
{
    // Null data means no parameters, so the request has no selections and uses fallbackTestUrl.
    const Json params = data.is_null() ? Json::object() : objectPayload(data, "setupConfig");
    SetupRequest request;
    // A null "selected-map" is ignored; any other non-object, or any selection that is not a
    // string, throws invalid_argument.
    if (const auto selected = params.find("selected-map"); selected != params.end() && !selected->is_null()) {
        if (!selected->is_object())
            throw std::invalid_argument("setupConfig: \"selected-map\" must map group names to proxy names");
        for (auto it = selected->begin(); it != selected->end(); ++it) {
            if (!it->is_string())
                throw std::invalid_argument("setupConfig: the selection of group " + inQuotes(it.key()) +
                                            " must be a proxy name, got " + config::shown(*it));
            request.selections.emplace_back(it.key(), it->get<std::string>());
        }
    }
    if (const auto url = params.find("test-url"); url != params.end() && !url->is_null()) {
        if (!url->is_string())
            throw std::invalid_argument("setupConfig: \"test-url\" must be a text, got " + config::shown(*url));
        request.testUrl = url->get<std::string>();
    }
    // An empty "test-url" is treated like a missing one.
    if (request.testUrl.empty())
        request.testUrl = std::string(fallbackTestUrl);
    return request;
}

PreparedConfig prepareConfig(config::ProfileCache &profiles, const std::filesystem::path &home,
                             const SetupRequest &request)
{
    PreparedConfig prepared;
    try {
        // The home directory is passed as the only entry of the build options.
        auto result = profiles.build(home / "config.yaml", {home});
        if (!result.config) {
            prepared.error = result.faultText();
            return prepared;
        }
        std::vector<config::ProxyConfig> providerProxies;
        for (const auto &provider : result.config->proxyProviders) {
            auto content = loadProviderContent(provider, prepared.notes);
            // Provider proxies are collected in the configuration's provider order, and each
            // provider's content is kept by name for commit.
            providerProxies.insert(providerProxies.end(), content.proxies.begin(), content.proxies.end());
            prepared.providerContents.emplace(provider.name, std::move(content));
        }
        // The group model is built from the provider proxies collected above, so it exists before
        // the selections are applied.
        auto groups = std::make_shared<proxy::GroupModel>(result.config, std::move(providerProxies), request.testUrl);
        for (const auto &warning : groups->warnings())
            prepared.notes.push_back(warning);
        for (auto &note : groups->applySelections(request.selections))
            prepared.notes.push_back(std::move(note));
        prepared.config = std::move(result.config);
        prepared.groups = std::move(groups);
    } catch (const std::exception &e) {
        prepared.error = e.what();
    }
    return prepared;
}

ControlPlane::ControlPlane(EventHub &events, data_plane::DataPlane &dataPlane, boost::asio::any_io_executor executor,
                           boost::asio::thread_pool &workers, std::optional<std::filesystem::path> homeRoot)
    : events_(events), dataPlane_(dataPlane), homeRoot_(std::move(homeRoot)),
      config_(std::make_shared<config::CoreConfig>()),
      groups_(std::make_shared<proxy::GroupModel>(config_, std::vector<config::ProxyConfig>{},
                                                  std::string(fallbackTestUrl))),
      proxyProviders_(events, dataPlane, std::move(executor), workers,
                      [this](const std::string &provider) { takeProviderProxies(provider); })
{
    // Results are ignored because the empty configuration gives the data plane nothing to refuse.
    events_.setLogLevel(settings_.logLevel);
    // The empty configuration: nothing to refuse.
    (void)dataPlane_.applyConfig(config_, groups_);
    (void)dataPlane_.applySettings(settings_);
}

std::filesystem::path ControlPlane::fileForApplication(const std::string &path) const
{
    // With no home root, any path is returned unchanged. With one, initialize must have run first
    // and the path must lie inside the home directory.
    if (!homeRoot_)
        return path;
    if (!initialized_ || !liesInside(path, home_))
        throw std::invalid_argument("only files inside the home directory can be read, got " + inQuotes(path));
    return path;
}

bool ControlPlane::initialize(const Json &data)
{
    const Json params = objectPayload(data, "initKelvo");
    const auto home = params.find("home-dir");
    if (home == params.end() || !home->is_string() || home->get_ref<const std::string &>().empty())
        throw std::invalid_argument("initKelvo: \"home-dir\" must be the path of the home directory");
    // The trailing separator is removed before the absolute-path and root checks, so "/x/home/"
    // and "/x/home" give the same home.
    const std::filesystem::path path = withoutTrailingSeparator(home->get<std::string>());
    if (!path.is_absolute())
        throw std::invalid_argument("initKelvo: the home directory must be an absolute path, got " +
                                    inQuotes(path.string()));
    const auto outsideRoot = [&] { return homeRoot_ && !liesInside(path, *homeRoot_); };
    // Checked before create_directories so that nothing is created outside the root, and again
    // once the directory exists.
    if (outsideRoot())
        throw std::invalid_argument("initKelvo: the home directory must lie inside " + inQuotes(homeRoot_->string()) +
                                    ", got " + inQuotes(path.string()));
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // A path that exists but is not a directory is refused; the message adds the filesystem error
    // when there is one.
    if (!std::filesystem::is_directory(path, error) || outsideRoot())
        throw std::invalid_argument("initKelvo: cannot use " + inQuotes(path.string()) + " as the home directory" +
                                    (error ? ": " + error.message() : std::string{}));
    home_ = path;
    initialized_ = true;
    dataPlane_.setHomeDirectory(home_);

    std::vector<std::string> missing;
    // Missing geo-data files produce one warning and do not fail initialization.
    for (auto name : geoFileNames)
        if (!std::filesystem::exists(home_ / name, error))
            missing.emplace_back(name);
    if (!missing.empty())
        events_.log(config::LogLevel::Warning,
                    "geo-data files missing in the home directory: " + joined(missing, ", "));
    events_.log(config::LogLevel::Info, "initialized with home directory " + home_.string());
    return true;
}

std::string ControlPlane::commit(PreparedConfig prepared)
{
    // A failed preparation is logged and returned unchanged, and the current configuration stays.
    if (!prepared.error.empty()) {
        events_.log(config::LogLevel::Error, "configuration not loaded: " + prepared.error);
        return prepared.error;
    }
    for (const auto &note : prepared.notes)
        events_.log(config::LogLevel::Warning, note);

    const auto settings = config::settingsFrom(*prepared.config);
    // If the configuration is refused nothing changes. If only its settings are refused, the
    // configuration is still taken over and settings_ keeps its old values.
    auto applied = dataPlane_.applyConfigWithSettings(prepared.config, prepared.groups, settings);
    if (!applied.config) {
        events_.log(config::LogLevel::Error, "configuration not loaded: " + applied.config.fault());
        return applied.config.fault();
    }
    if (!applied.settings) {
        // The data plane runs the new configuration already; keep the model in step with it.
        events_.log(config::LogLevel::Error, "settings of the configuration not applied: " + applied.settings.fault());
    } else {
        settings_ = settings;
    }
    config_ = std::move(prepared.config);
    groups_ = std::move(prepared.groups);
    // Provider content prepared with this configuration is handed to proxyProviders_ only after
    // the data plane accepted it.
    proxyProviders_.start(config_, std::move(prepared.providerContents));
    events_.setLogLevel(settings_.logLevel);
    events_.log(config::LogLevel::Info,
                "configuration loaded: " + counted(config_->proxies.size(), "proxy", "proxies") + ", " +
                    counted(config_->groups.size(), "group", "groups") + ", " +
                    counted(config_->rules.size(), "rule", "rules") + ", mode " +
                    std::string(config::wireName(settings_.mode)));
    for (const auto &provider : config_->proxyProviders)
        if (providerHasContent(*config_, provider.name))
            events_.providerLoaded(provider.name);
    for (const auto &provider : config_->ruleProviders)
        if (providerHasContent(*config_, provider.name))
            events_.providerLoaded(provider.name);
    // An observer fault is logged, and the commit still returns success.
    if (auto fault = notifySettings(); !fault.empty())
        events_.log(config::LogLevel::Error, fault);
    return {};
}

std::string ControlPlane::notifySettings()
{
    // With no observer there is nothing to report.
    return settingsObserver_ ? settingsObserver_(settings_) : std::string{};
}

// A proxy provider has a new list: the group model is built again with it, keeping the selections.
void ControlPlane::takeProviderProxies(const std::string &provider)
{
    // The new model starts from the current configuration, the providers' current proxies and the
    // old model's default test URL.
    auto groups = std::make_shared<proxy::GroupModel>(config_, proxyProviders_.proxies(), groups_->defaultTestUrl());
    std::vector<std::pair<std::string, std::string>> selections;
    for (const auto &group : config_->groups) {
        if (group.kind == config::GroupKind::Select)
            selections.emplace_back(group.name, groups_->current(group.name));
        // Delays measured for the group's test stay known, so that a url-test group keeps its choice.
        const auto url = groups_->testUrlOf(group.name);
        for (const auto &member : groups->members(group.name))
            if (const auto delay = groups_->lastDelay(member, url))
                groups->recordDelay(member, url, *delay);
    }
    // Selections that no longer fit the new model come back as notes and are logged.
    for (const auto &note : groups->applySelections(selections))
        events_.log(config::LogLevel::Info, note);
    // If the data plane refuses, the old model stays in place and the new proxies are dropped.
    if (auto applied = dataPlane_.applyConfig(config_, groups); !applied) {
        events_.log(config::LogLevel::Error,
                    "the new proxies of provider " + inQuotes(provider) + " are not in use: " + applied.fault());
        return;
    }
    groups_ = std::move(groups);
}

ControlPlane::SettingsUpdate ControlPlane::updateSettings(const Json &data)
{
    config::RuntimeSettings updated;
    try {
        // Any exception from parsing or applying the update is returned as its text, and settings_
        // does not change.
        updated = config::withLiveUpdate(settings_, objectPayload(data, "updateConfig"));
    } catch (const std::exception &e) {
        return {e.what()};
    }
    if (updated == settings_)
        return {notifySettings()}; // what failed to follow them before gets another try
    // A refusal by the data plane leaves settings_ unchanged.
    if (auto applied = dataPlane_.applySettings(updated); !applied)
        return {applied.fault()};
    const bool modeChanged = updated.mode != settings_.mode;
    // A fault of the controller answers the update that asked for it; another update only logs it.
    const bool controllerAsked = updated.externalController != settings_.externalController ||
                                 updated.allowLan != settings_.allowLan || updated.secret != settings_.secret;
    settings_ = std::move(updated);
    events_.setLogLevel(settings_.logLevel);
    if (modeChanged)
        events_.log(config::LogLevel::Info, "mode " + std::string(config::wireName(settings_.mode)));
    auto fault = notifySettings();
    // Example: a change to the mode alone whose observer then fails logs the fault and answers
    // with no fault, while a change to the secret returns it.
    if (fault.empty() || controllerAsked)
        return {fault, dataPlane_.awaitedPorts()};
    events_.log(config::LogLevel::Error, fault);
    return {{}, dataPlane_.awaitedPorts()};
}

link::JsonText ControlPlane::proxies()
{
    return {groups_->proxiesText()};
}

std::string ControlPlane::changeProxy(const Json &data)
{
    const Json params = objectPayload(data, "changeProxy");
    const auto group = params.find("group-name");
    const auto proxy = params.find("proxy-name");
    // Both names must be strings; otherwise the call returns this text without touching the
    // groups.
    if (group == params.end() || !group->is_string() || proxy == params.end() || !proxy->is_string())
        return "changeProxy needs the texts \"group-name\" and \"proxy-name\"";
    auto selected = groups_->select(group->get_ref<const std::string &>(), proxy->get_ref<const std::string &>());
    if (!selected)
        return selected.fault();
    events_.log(config::LogLevel::Info,
                "group " + inQuotes(group->get<std::string>()) + " now uses " + inQuotes(proxy->get<std::string>()));
    return {};
}

boost::asio::awaitable<Json> ControlPlane::testDelay(std::string name, std::string url,
                                                     std::chrono::milliseconds timeout)
{
    // Holding the model keeps it alive across the co_await. If the model is replaced meanwhile,
    // the delay is recorded in the one that was current when the test began.
    auto groups = groups_;
    if (!groups->proxy(name) && !groups->group(name))
        throw std::invalid_argument("there is no proxy or group " + inQuotes(name));
    // An empty URL means the group's own test URL for a group, and the default test URL for a
    // proxy.
    if (url.empty())
        url = groups->group(name) ? groups->testUrlOf(name) : groups->defaultTestUrl();
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        throw std::invalid_argument("the test URL must be an http or https address, got " + inQuotes(url));
    auto measuring = dataPlane_.testDelay(name, url, timeout);
    int value = co_await std::move(measuring);
    // Zero and negative results are recorded and returned as -1.
    if (value <= 0)
        value = -1;
    groups->recordDelay(name, url, value);
    co_return Json{{"name", name}, {"url", url}, {"value", value}};
}

Json ControlPlane::providers() const
{
    Json list = Json::array();
    for (const auto &provider : config_->proxyProviders)
        list.push_back(*this->provider(provider.name));
    const auto figures = dataPlane_.ruleProviders();
    for (const auto &provider : config_->ruleProviders)
        list.push_back(describeRuleProvider(provider, figures));
    return list;
}

// Proxy providers are searched before rule providers. A proxy provider with no loaded content is
// described with an empty ProxyProviderContent.
std::optional<Json> ControlPlane::provider(std::string_view name) const
{
    for (const auto &provider : config_->proxyProviders) {
        if (provider.name != name)
            continue;
        const auto content = proxyProviders_.contents().find(name);
        return describeProxyProvider(provider, content == proxyProviders_.contents().end() ? ProxyProviderContent{}
                                                                                           : content->second);
    }
    for (const auto &provider : config_->ruleProviders)
        if (provider.name == name)
            return describeRuleProvider(provider, dataPlane_.ruleProviders());
    return std::nullopt;
}

boost::asio::awaitable<std::string> ControlPlane::updateProvider(std::string name)
{
    // A name is tried as a rule provider first; any other name is passed to proxyProviders_.
    for (const auto &provider : config_->ruleProviders) {
        if (provider.name != name)
            continue;
        auto updating = dataPlane_.updateRuleProvider(name);
        auto updated = co_await std::move(updating);
        co_return updated ? std::string{} : "rule provider " + inQuotes(name) + ": " + updated.fault();
    }
    auto updating = proxyProviders_.update(std::move(name));
    co_return co_await std::move(updating);
}

std::string ControlPlane::deleteFile(const Json &data)
{
    // Before initialize there is no home directory to delete from, so the call returns
    // notInitialized.
    if (!initialized_)
        return std::string(notInitialized);
    const auto path = textPayload(data, "deleteFile");
    auto removed = fs::removeInsideHome(home_, path);
    if (removed)
        return {};
    // A failed removal is logged as a warning and also returned to the caller.
    events_.log(config::LogLevel::Warning, removed.fault());
    return removed.fault();
}

} // namespace tamsk::control
