#include "control/proxy_providers.h"

#include "common/file_access.h"
#include "common/offload.h"
#include "common/text.h"
#include "config/profile_file.h"
#include "control/event_hub.h"
#include "system/process_memory.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tamsk::control {

namespace asio = boost::asio;

namespace {

constexpr auto downloadTimeout = std::chrono::seconds(60);
// After a failed update the next try comes sooner than a long interval.
constexpr auto retryAfterFailure = std::chrono::seconds(300);

std::string where(std::string_view name)
{
    return "proxy provider " + inQuotes(name);
}

// A usable list: its proxies, and notes on the entries that were left out.
struct ParsedList
{
    std::vector<config::ProxyConfig> proxies;
    std::vector<std::string> notes;
};

} // namespace

ProxyProviders::ProxyProviders(EventHub &events, data_plane::DataPlane &dataPlane, asio::any_io_executor executor,
                               asio::thread_pool &workers, NewProxies onNewProxies)
    : events_(events), dataPlane_(dataPlane), executor_(std::move(executor)), workers_(workers),
      onNewProxies_(std::move(onNewProxies))
{
}

ProxyProviders::~ProxyProviders()
{
    stop();
}

void ProxyProviders::stop()
{
    ++generation_;
    for (auto &weak : timers_)
        if (auto timer = weak.lock())
            timer->cancel();
    timers_.clear();
}

void ProxyProviders::start(std::shared_ptr<const config::CoreConfig> config, ProviderContents contents)
{
    stop();
    config_ = std::move(config);
    contents_ = std::move(contents);
    for (const auto &provider : config_->proxyProviders) {
        const bool fetched = provider.vehicle == config::ProviderVehicle::Http;
        const bool reread = provider.vehicle == config::ProviderVehicle::File && provider.intervalSeconds > 0;
        if (fetched || reread)
            asio::co_spawn(executor_, keepCurrent(provider.name, generation_), asio::detached);
    }
}

const config::ProxyProviderConfig *ProxyProviders::definition(std::string_view name) const
{
    if (!config_)
        return nullptr;
    for (const auto &provider : config_->proxyProviders)
        if (provider.name == name)
            return &provider;
    return nullptr;
}

std::vector<config::ProxyConfig> ProxyProviders::proxies() const
{
    std::vector<config::ProxyConfig> all;
    if (!config_)
        return all;
    for (const auto &provider : config_->proxyProviders)
        if (const auto content = contents_.find(provider.name); content != contents_.end())
            all.insert(all.end(), content->second.proxies.begin(), content->second.proxies.end());
    return all;
}

// The provider's content from its source: the downloaded answer (not yet written), or the file.
asio::awaitable<Result<data_plane::Download>> ProxyProviders::fetch(config::ProxyProviderConfig provider)
{
    if (provider.vehicle == config::ProviderVehicle::File) {
        // In an optional: what runs on the workers must have a default value.
        auto work = [path = provider.path]() -> std::optional<Result<data_plane::Download>> {
            try {
                return data_plane::Download{fs::readRegularFile(path, config::maxConfigFileBytes), {}};
            } catch (const std::exception &e) {
                return Fault{e.what()};
            }
        };
        co_return *co_await offload(workers_, std::move(work));
    }
    auto downloading =
        dataPlane_.download(provider.url, provider.proxy.empty() ? std::string("DIRECT") : provider.proxy,
                            downloadTimeout, config::maxConfigFileBytes);
    auto download = co_await std::move(downloading);
    if (!download)
        co_return Fault{"cannot download it: " + download.fault()};
    co_return std::move(*download);
}

asio::awaitable<std::string> ProxyProviders::update(std::string name)
{
    const auto *provider = definition(name);
    if (!provider)
        co_return "there is no proxy provider " + inQuotes(name);
    if (provider->vehicle == config::ProviderVehicle::Inline)
        co_return std::string{};
    const auto generation = generation_;
    auto definitionCopy = *provider; // the configuration may be replaced while this waits
    // The list in use stays, and the log and the answer say so.
    const auto keepLastGood = [&](const std::string &why) {
        const auto content = contents_.find(name);
        const auto count = content == contents_.end() ? 0 : content->second.proxies.size();
        auto fault = where(name) + ": " + why + "; keeping the last good list of " + counted(count, "proxy", "proxies");
        events_.log(config::LogLevel::Warning, fault);
        return fault;
    };

    const bool downloaded = definitionCopy.vehicle == config::ProviderVehicle::Http;
    // A download (up to 32 MiB) and its parse leave much freed heap: handed back once the update is over, whatever
    // it came to.
    struct ReleaseAtEnd
    {
        bool active;
        ~ReleaseAtEnd()
        {
            if (active)
                sys::releaseFreeMemory();
        }
    } releaseAtEnd{downloaded};
    // A file's time is taken before it is read: a change made while it is read shows at the next look.
    const auto fileTime = downloaded ? std::nullopt : fs::lastWriteTime(definitionCopy.path);
    auto fetching = fetch(definitionCopy);
    auto fetched = co_await std::move(fetching);
    if (generation != generation_)
        co_return std::string("the configuration was replaced meanwhile");
    if (!fetched)
        co_return keepLastGood(fetched.fault());
    Json subscriptionInfo;
    if (const auto header = fetched->headers.find("subscription-userinfo"); header != fetched->headers.end())
        subscriptionInfo = subscriptionInfoFrom(header->second);
    auto body = std::move(fetched->body);

    // Parsed, and a download written to the provider's path, only when it is a usable list. The text goes when the
    // work ends, before its result reaches the caller: the closure itself lives on a while on the worker.
    auto work = [definitionCopy, text = std::move(body), downloaded]() mutable -> std::optional<Result<ParsedList>> {
        const auto body = std::move(text);
        ParsedList list;
        auto proxies = readProviderProxies(definitionCopy, body, list.notes);
        if (!proxies)
            return Fault{(downloaded ? "the download is not a usable proxy list: "
                                     : "the file is not a usable "
                                       "proxy list: ") +
                         proxies.fault()};
        list.proxies = std::move(*proxies);
        if (downloaded) {
            try {
                std::error_code ignored; // a missing folder shows as the write's own failure
                std::filesystem::create_directories(definitionCopy.path.parent_path(), ignored);
                fs::replaceFileAtomically(definitionCopy.path, body);
            } catch (const std::exception &e) {
                list.notes.push_back(std::string("cannot keep the download: ") + e.what());
            }
        }
        return list;
    };
    auto parsed = std::move(*co_await offload(workers_, std::move(work)));
    if (generation != generation_)
        co_return std::string("the configuration was replaced meanwhile");
    if (!parsed)
        co_return keepLastGood(parsed.fault());
    for (const auto &note : parsed->notes)
        events_.log(config::LogLevel::Warning, where(name) + ": " + note);

    auto &content = contents_[name];
    content.proxies = std::move(parsed->proxies);
    content.updatedAt = fileTime ? *fileTime : std::chrono::system_clock::now();
    if (downloaded)
        content.subscriptionInfo = std::move(subscriptionInfo);
    events_.log(config::LogLevel::Info, where(name) + ": " + counted(content.proxies.size(), "proxy", "proxies") +
                                            (downloaded ? " downloaded" : " read"));
    onNewProxies_(name);
    events_.providerLoaded(name);
    co_return std::string{};
}

asio::awaitable<void> ProxyProviders::keepCurrent(std::string name, std::uint64_t generation)
{
    const auto *provider = definition(name);
    if (!provider)
        co_return;
    const auto interval = std::chrono::seconds(provider->intervalSeconds);
    const bool downloaded = provider->vehicle == config::ProviderVehicle::Http;
    std::optional<std::chrono::steady_clock::duration> wait;
    const auto content = contents_.find(name);
    const auto loadedAt =
        content == contents_.end() ? std::nullopt : content->second.updatedAt; // the file's time, from disk
    if (!downloaded) {
        wait = interval;
    } else if (!loadedAt) {
        wait = std::chrono::steady_clock::duration::zero();
    } else if (interval.count() > 0) {
        const auto age = std::max(std::chrono::system_clock::now() - *loadedAt, std::chrono::system_clock::duration{});
        wait = age < interval ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(interval - age)
                              : std::chrono::steady_clock::duration::zero();
    }

    auto timer = std::make_shared<asio::steady_timer>(executor_);
    timers_.push_back(timer);
    while (wait && generation == generation_) {
        timer->expires_after(*wait);
        boost::system::error_code error;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (error || generation != generation_)
            co_return;
        if (!downloaded && fs::lastWriteTime(provider->path) == contents_[name].updatedAt)
            continue; // the file has not changed since it was read
        auto updating = update(name);
        const auto fault = co_await std::move(updating);
        if (generation != generation_)
            co_return;
        if (!fault.empty())
            wait = interval.count() > 0 ? std::min<std::chrono::steady_clock::duration>(interval, retryAfterFailure)
                                        : std::chrono::steady_clock::duration(retryAfterFailure);
        else if (interval.count() > 0)
            wait = interval;
        else
            wait.reset();
    }
}

} // namespace tamsk::control
