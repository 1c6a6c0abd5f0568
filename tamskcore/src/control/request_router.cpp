/*
 * Turns each request line from the core link into a handler call and sends exactly one reply line
 * back. handleLine parses the line; methods that wait on the network are spawned detached on the
 * link's executor, while every other method is awaited in turn, so those run in arrival order.
 * answer looks the method up in handlers_, turns any exception into a failing reply, then, after a
 * configuration load, re-arms two timers: one returns freed heap to the system and one drops
 * unused cached profiles. Heavy parsing and file writes go to the workers pool; shutdown and crash
 * only set endAfterReply_, which answer acts on once the reply is flushed.
 */
#include "control/request_router.h"

#include "common/diagnostics.h"
#include "common/file_access.h"
#include "common/offload.h"
#include "common/text.h"
#include "config/fields.h"
#include "config/profile_file.h"
#include "control/control_plane.h"
#include "control/event_hub.h"
#include "control/payloads.h"
#include "control/provider_files.h"
#include "data_plane/data_plane.h"
#include "geo/geo_data.h"
#include "link/core_link.h"
#include "system/process_memory.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <stdexcept>

namespace tamsk::control {

namespace asio = boost::asio;

namespace {

// Used when asyncTestDelay gives no "timeout"; a given timeout must lie between 1 and the maximum
// below, in milliseconds.
constexpr auto defaultDelayTimeout = std::chrono::milliseconds(5000);
constexpr auto maxDelayTimeout = std::chrono::milliseconds(60000);
constexpr auto geoDownloadTimeout = std::chrono::seconds(120);
// 256 << 20 bytes is 256 MiB, the cap on a geo-data download.
constexpr std::size_t maxGeoFileBytes = 256u << 20;
// answer waits at most this long for the link to flush its lines before ending the core.
constexpr auto flushLimitBeforeExit = std::chrono::milliseconds(2000);
// getConfig, validateConfig and setupConfig of one profile come within moments of each other.
constexpr auto keepParsedProfiles = std::chrono::seconds(5);
// Parsing a profile takes far more memory than its result keeps. The freed heap goes back to the system once
// the load has been quiet this long, not after each of its steps: the next step reuses the pages the last one
// freed, where after a purge it faults every page in afresh (a third of a large load's time).
constexpr auto quietBeforeReleasingALoad = std::chrono::seconds(1);

// These three share the profile cache, and after their reply answer restarts the release and
// forget timers.
bool loadsAConfiguration(std::string_view method)
{
    return method == "validateConfig" || method == "getConfig" || method == "setupConfig";
}

// Requests that wait on the network run beside the others instead of holding up the queue.
bool runsBeside(std::string_view method)
{
    return method == "asyncTestDelay" || method == "updateGeoData" || method == "updateExternalProvider";
}

bool isHttpUrl(std::string_view url)
{
    return url.starts_with("http://") || url.starts_with("https://");
}

Json trafficText(const data_plane::TrafficSample &sample)
{
    // The reply is the compact JSON text of {"up", "down"}, not a JSON value.
    return dumpCompact(Json{{"up", sample.up}, {"down", sample.down}});
}

} // namespace

// Both timers run on the link's executor, so their callbacks share the loop with the handlers.
// profiles_ is shared so that closures running on the workers hold their own reference to the
// cache.
RequestRouter::RequestRouter(link::CoreLink &link, EventHub &events, ControlPlane &control,
                             data_plane::DataPlane &dataPlane, asio::thread_pool &workers,
                             std::function<void(int, bool)> endCore)
    : link_(link), events_(events), control_(control), dataPlane_(dataPlane), workers_(workers),
      endCore_(std::move(endCore)), profiles_(std::make_shared<config::ProfileCache>(keepParsedProfiles)),
      releaseAfterLoad_(link.executor()), forgetProfiles_(link.executor())
{
    // answer finds a method here by its exact name; any name missing from this table gets a "not
    // supported" reply instead of an error.
    handlers_ = {
        {"initKelvo", &RequestRouter::initKelvo},
        {"getIsInit", &RequestRouter::getIsInit},
        {"forceGc", &RequestRouter::forceGc},
        {"shutdown", &RequestRouter::shutdown},
        {"validateConfig", &RequestRouter::validateConfig},
        {"updateConfig", &RequestRouter::updateConfig},
        {"getConfig", &RequestRouter::getConfig},
        {"getProxies", &RequestRouter::getProxies},
        {"changeProxy", &RequestRouter::changeProxy},
        {"getTraffic", &RequestRouter::getTraffic},
        {"getTotalTraffic", &RequestRouter::getTotalTraffic},
        {"resetTraffic", &RequestRouter::resetTraffic},
        {"asyncTestDelay", &RequestRouter::asyncTestDelay},
        {"getConnections", &RequestRouter::getConnections},
        {"closeConnections", &RequestRouter::closeConnections},
        {"resetConnections", &RequestRouter::resetConnections},
        {"closeConnection", &RequestRouter::closeConnection},
        {"getExternalProviders", &RequestRouter::getExternalProviders},
        {"getExternalProvider", &RequestRouter::getExternalProvider},
        {"updateExternalProvider", &RequestRouter::updateExternalProvider},
        {"updateGeoData", &RequestRouter::updateGeoData},
        {"startLog", &RequestRouter::startLog},
        {"stopLog", &RequestRouter::stopLog},
        {"startListener", &RequestRouter::startListener},
        {"stopListener", &RequestRouter::stopListener},
        {"getMemory", &RequestRouter::getMemory},
        {"setupConfig", &RequestRouter::setupConfig},
        {"deleteFile", &RequestRouter::deleteFile},
        {"crash", &RequestRouter::crash},
    };
}

asio::awaitable<void> RequestRouter::handleLine(std::string line)
{
    // The result holds either a Request or a Rejection.
    auto parsed = link::parseRequestLine(line);
    if (auto *rejection = std::get_if<link::Rejection>(&parsed)) {
        // Without an id there is no request to answer, so the line is only noted as a diagnostic.
        if (rejection->id)
            link_.sendLine(link::replyLine(rejection->method, rejection->reason, *rejection->id, false));
        else
            diagnostic("dropped a line: " + rejection->reason);
        co_return;
    }
    auto &request = std::get<link::Request>(parsed);
    // A spawned answer may reply after requests that arrived later; every other method holds up
    // the next line until its reply is sent.
    if (runsBeside(request.method))
        asio::co_spawn(link_.executor(), answer(std::move(request)), asio::detached);
    else
        co_await answer(std::move(request));
}

asio::awaitable<void> RequestRouter::answer(link::Request request)
{
    {
        // The enclosing block ends the reply's life before the timers, the flush and any exit
        // below.
        Reply reply;
        try {
            const auto handler = handlers_.find(request.method);
            if (handler == handlers_.end()) {
                reply = Reply{request.method + " is not supported by this core", false};
            } else {
                // The handler's awaitable is created through the member pointer and then awaited
                // here, so its exceptions reach the catches below.
                auto handling = (this->*(handler->second))(request.data);
                reply = co_await std::move(handling);
            }
        } catch (const std::exception &e) {
            // An invalid_argument thrown by asyncTestDelay lands here too, and its message becomes
            // the failing reply.
            reply = Reply{std::string(e.what()), false};
        } catch (...) {
            reply = Reply{"internal error", false};
        }
        // Whichever alternative reply.data holds is moved into the reply line, together with the
        // success flag.
        std::visit(
            [&](auto &data) {
                link_.sendLine(link::replyLine(request.method, std::move(data), request.id, reply.success));
            },
            reply.data);
    }
    // This also runs when the load failed, because its parse still took memory and may have filled
    // the cache.
    if (loadsAConfiguration(request.method)) {
        releaseMemoryWhenLoadsPause();
        forgetProfilesLater();
    }
    // shutdown sets this to (0, not abrupt) and crash sets it to (1, abrupt). It is acted on only
    // here, after the reply was sent.
    if (endAfterReply_) {
        const auto [code, abrupt] = *endAfterReply_;
        if (abrupt)
            events_.crash("the core was asked to crash");
        // The wait is bounded, so a stalled link delays the exit by at most 2 s.
        co_await link_.flush(flushLimitBeforeExit);
        endCore_(code, abrupt);
    }
}

void RequestRouter::releaseMemoryWhenLoadsPause()
{
    // Setting the expiry again cancels the pending wait, which then completes with an error. Loads
    // at 0 s, 0.4 s and 0.9 s therefore bring a single release, at 1.9 s.
    releaseAfterLoad_.expires_after(quietBeforeReleasingALoad);
    releaseAfterLoad_.async_wait([](boost::system::error_code error) {
        if (!error) // else set again by a later load, or the core is ending
            sys::releaseFreeMemory();
    });
}

void RequestRouter::forgetProfilesLater()
{
    // This uses the same re-arming pattern as the release timer, with the cache's own keep time (5
    // s as constructed): a last load at 10 s drops unused profiles at 15 s.
    forgetProfiles_.expires_after(profiles_->keepFor());
    forgetProfiles_.async_wait([this](boost::system::error_code error) {
        if (error)
            return; // set again by a later load, or the core is ending
        // Heap is returned only when something was actually dropped.
        if (profiles_->dropUnused())
            sys::releaseFreeMemory();
    });
}

asio::awaitable<RequestRouter::Reply> RequestRouter::initKelvo(const Json &data)
{
    co_return Reply{control_.initialize(data)};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::getIsInit(const Json &)
{
    co_return Reply{control_.initialized()};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::forceGc(const Json &)
{
    sys::releaseFreeMemory();
    co_return Reply{true};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::shutdown(const Json &)
{
    // Exit code 0, ended in the normal way after the flush.
    endAfterReply_ = std::pair{0, false};
    co_return Reply{true};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::crash(const Json &)
{
    // The crash event follows the reply (in answer): the application ends every pending request once it hears of a
    // crash, this one included.
    endAfterReply_ = std::pair{1, true};
    co_return Reply{true};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::validateConfig(const Json &data)
{
    std::filesystem::path path;
    try {
        // fileForApplication throws for a path it refuses, and the message then goes back as the
        // reply's text.
        path = control_.fileForApplication(textPayload(data, "validateConfig"));
    } catch (const std::exception &e) {
        co_return Reply{std::string(e.what())};
    }
    config::BuildOptions options;
    // The home folder is passed only once the core is initialized; before that the file is
    // validated without it.
    if (control_.initialized())
        options.home = control_.home();
    // Each proxy is checked against the data plane, which says why it could not carry it.
    options.whyNotCarried = [&dataPlane = dataPlane_](const config::ProxyConfig &proxy) {
        return dataPlane.whyNotCarried(proxy);
    };
    // The path and options are copied into the closure because it runs on a worker after this
    // frame has moved on.
    auto work = [profiles = profiles_, path, options] { return config::validateConfigFile(*profiles, path, options); };
    auto faults = co_await offload(workers_, std::move(work));
    co_return Reply{std::move(faults)};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::getConfig(const Json &data)
{
    const auto path = control_.fileForApplication(textPayload(data, "getConfig"));
    auto work = [profiles = profiles_, path] {
        std::error_code unknown;
        // The error_code overload does not throw; an unreadable size is passed on as 0.
        const auto fileBytes = std::filesystem::file_size(path, unknown);
        // The document comes from the shared cache, so a validateConfig of the same file within
        // the keep time can reuse it.
        return config::documentTextForApplication(*profiles->document(path), unknown ? 0 : fileBytes);
    };
    auto document = co_await offload(workers_, std::move(work));
    co_return Reply{link::JsonText{std::move(document)}};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::setupConfig(const Json &data)
{
    // notInitialized is the reply's text when the core has no home folder yet.
    if (!control_.initialized())
        co_return Reply{std::string(notInitialized)};
    SetupRequest request;
    try {
        request = parseSetupRequest(data);
        // Only the throw matters here: this checks that home/config.yaml is acceptable before any
        // work is offloaded.
        control_.fileForApplication((control_.home() / "config.yaml").string());
    } catch (const std::exception &e) {
        co_return Reply{std::string(e.what())};
    }
    auto work = [profiles = profiles_, home = control_.home(), request] {
        return prepareConfig(*profiles, home, request);
    };
    auto prepared = co_await offload(workers_, std::move(work));
    // Preparation runs on the workers, and the commit then runs back on the event loop.
    co_return Reply{control_.commit(std::move(prepared))};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::updateConfig(const Json &data)
{
    // Settings that were taken are applied, also while a port they name is awaited (the data plane logs that
    // wait as a warning): the link's reply is empty then, as for any success, and the application's push succeeds.
    co_return Reply{control_.updateSettings(data).fault};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::getProxies(const Json &)
{
    co_return Reply{control_.proxies()};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::changeProxy(const Json &data)
{
    try {
        // A refusal from changeProxy becomes the reply's text instead of reaching answer as an
        // exception.
        co_return Reply{control_.changeProxy(data)};
    } catch (const std::exception &e) {
        co_return Reply{std::string(e.what())};
    }
}

asio::awaitable<RequestRouter::Reply> RequestRouter::getTraffic(const Json &data)
{
    // The payload's flag is passed to the data plane as given.
    co_return Reply{trafficText(dataPlane_.traffic(flagPayload(data, "getTraffic")))};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::getTotalTraffic(const Json &data)
{
    co_return Reply{trafficText(dataPlane_.totalTraffic(flagPayload(data, "getTotalTraffic")))};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::resetTraffic(const Json &)
{
    dataPlane_.resetTraffic();
    co_return Reply{true};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::asyncTestDelay(const Json &data)
{
    // Fields collects faults instead of throwing, and only the first one is thrown below.
    const Json params = objectPayload(data, "asyncTestDelay");
    config::Faults faults;
    config::Fields fields(params, "asyncTestDelay", faults);
    const auto name = fields.text("proxy-name");
    auto url = fields.text("test-url").value_or("");
    // The timeout is bounded to 1..60000 ms; when it is absent, 5000 ms is used.
    const auto timeout = fields.integer("timeout", 1, maxDelayTimeout.count());
    if (!faults.empty())
        throw std::invalid_argument(faults.list().front());
    if (!name || name->empty())
        throw std::invalid_argument("asyncTestDelay: \"proxy-name\" is missing");
    Json delay;
    try {
        auto measuring = control_.testDelay(*name, std::move(url),
                                            timeout ? std::chrono::milliseconds(*timeout) : defaultDelayTimeout);
        delay = co_await std::move(measuring);
    } catch (const std::invalid_argument &e) {
        throw std::invalid_argument(std::string("asyncTestDelay: ") + e.what());
    }
    co_return Reply{dumpCompact(delay)};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::getConnections(const Json &)
{
    co_return Reply{dumpCompact(dataPlane_.connections())};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::closeConnections(const Json &)
{
    dataPlane_.closeConnections();
    co_return Reply{true};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::resetConnections(const Json &)
{
    dataPlane_.resetConnections();
    co_return Reply{true};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::closeConnection(const Json &data)
{
    co_return Reply{dataPlane_.closeConnection(textPayload(data, "closeConnection"))};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::getExternalProviders(const Json &)
{
    co_return Reply{dumpCompact(control_.providers())};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::getExternalProvider(const Json &data)
{
    const auto provider = control_.provider(textPayload(data, "getExternalProvider"));
    // An unknown provider gives an empty text, not a failure.
    co_return Reply{provider ? dumpCompact(*provider) : std::string{}};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::updateExternalProvider(const Json &data)
{
    std::string name;
    try {
        name = textPayload(data, "updateExternalProvider");
    } catch (const std::exception &e) {
        co_return Reply{std::string(e.what())};
    }
    // The fault is empty on success; otherwise it says why the last good list stays.
    auto updating = control_.updateProvider(std::move(name));
    auto fault = co_await std::move(updating);
    co_return Reply{std::move(fault)};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::updateGeoData(const Json &data)
{
    if (!control_.initialized())
        co_return Reply{std::string(notInitialized)};
    std::string type;
    std::string name;
    try {
        const Json params = objectPayload(data, "updateGeoData");
        type = params.value("geo-type", std::string{});
        name = params.value("geo-name", std::string{});
    } catch (const std::exception &e) {
        co_return Reply{std::string(e.what())};
    }
    // The type selects the file, and the given name must equal that file's exact name.
    const auto file = geo::geoFileOf(type);
    if (!file)
        co_return Reply{"unknown geo-data type " + inQuotes(type) + " (GEOIP, GEOSITE, MMDB or ASN)"};
    if (name != file->fileName)
        co_return Reply{"the " + type + " file is named " + std::string(file->fileName) + ", not " + inQuotes(name)};
    // The address is derived from the configuration's geox-url; an empty result means none is
    // configured for this type.
    const auto url = geo::downloadUrl(*file, control_.config()->geoxUrl);
    if (url.empty())
        co_return Reply{"the configuration gives no download address for " + type + " (geox-url)"};
    if (!isHttpUrl(url))
        co_return Reply{"the download address for " + type + " must be http or https, got " + inQuotes(url)};

    // Directly: geo-data must not depend on the proxies it helps to choose.
    auto downloading = dataPlane_.download(url, "DIRECT", geoDownloadTimeout, maxGeoFileBytes);
    auto download = co_await std::move(downloading);
    if (!download)
        co_return Reply{"cannot download " + std::string(file->fileName) + ": " + download.fault()};
    // The content is checked before anything is written, so a bad download leaves the current file
    // in place.
    if (auto checked = geo::checkContent(*file, download->body); !checked)
        co_return Reply{checked.fault()};
    const auto target = control_.home() / file->fileName;
    try {
        auto work = [target, body = std::move(download->body)] {
            // The write runs on a worker; the catch below turns a thrown failure into the reply.
            fs::replaceFileAtomically(target, body);
            return true;
        };
        co_await offload(workers_, std::move(work));
    } catch (const std::exception &e) {
        co_return Reply{std::string(e.what())};
    }
    // The data plane reloads only after the file has been replaced, so it reads the new content.
    dataPlane_.reloadGeoData();
    events_.log(config::LogLevel::Info, std::string(file->fileName) + " updated from " + urlForLog(url));
    co_return Reply{std::string{}};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::startLog(const Json &)
{
    events_.setStreaming(true);
    co_return Reply{true};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::stopLog(const Json &)
{
    events_.setStreaming(false);
    co_return Reply{true};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::startListener(const Json &)
{
    co_return Reply{dataPlane_.startListener()};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::stopListener(const Json &)
{
    co_return Reply{dataPlane_.stopListener()};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::getMemory(const Json &)
{
    // The resident size is sent as decimal text.
    co_return Reply{std::to_string(sys::residentBytes())};
}

asio::awaitable<RequestRouter::Reply> RequestRouter::deleteFile(const Json &data)
{
    try {
        // A refusal from deleteFile becomes the reply's text.
        co_return Reply{control_.deleteFile(data)};
    } catch (const std::exception &e) {
        co_return Reply{std::string(e.what())};
    }
}

} // namespace tamsk::control
