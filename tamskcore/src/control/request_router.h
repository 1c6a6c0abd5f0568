#pragma once

#include "common/json.h"
#include "config/profile_cache.h"
#include "link/messages.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tamsk::data_plane {
class DataPlane;
}
namespace tamsk::link {
class CoreLink;
}

namespace tamsk::control {

class ControlPlane;
class EventHub;

// Answers the application's requests: one reply per request, with its id and method. Requests are
// handled in the order they arrive, except delay tests and downloads (geo-data, providers), which run beside the
// others. A request that fails gets a reply with code -1 and the reason; methods whose reply is a text
// (validateConfig, updateConfig, setupConfig, changeProxy, deleteFile, updateGeoData, updateExternalProvider) report
// failure as that text with code 0, which is how the application reads them. Parsing runs on `workers` so that a large
// profile does not stall the event loop.
class RequestRouter
{
public:
    // `endCore(code, abrupt)` ends the process: after a shutdown request, or abruptly after a crash request.
    RequestRouter(link::CoreLink &link, EventHub &events, ControlPlane &control, data_plane::DataPlane &dataPlane,
                  boost::asio::thread_pool &workers, std::function<void(int, bool)> endCore);

    boost::asio::awaitable<void> handleLine(std::string line);

private:
    struct Reply
    {
        std::variant<Json, link::JsonText> data;
        bool success = true;
    };
    using Handler = boost::asio::awaitable<Reply> (RequestRouter::*)(const Json &);

    boost::asio::awaitable<void> answer(link::Request request);
    // Gives the heap a load freed back to the system once no further load has come for a moment.
    void releaseMemoryWhenLoadsPause();
    // Once the parsed profiles have gone unused for their keeping time, forgets them and gives the memory back.
    void forgetProfilesLater();

    boost::asio::awaitable<Reply> initKelvo(const Json &data);
    boost::asio::awaitable<Reply> getIsInit(const Json &data);
    boost::asio::awaitable<Reply> forceGc(const Json &data);
    boost::asio::awaitable<Reply> shutdown(const Json &data);
    boost::asio::awaitable<Reply> validateConfig(const Json &data);
    boost::asio::awaitable<Reply> updateConfig(const Json &data);
    boost::asio::awaitable<Reply> getConfig(const Json &data);
    boost::asio::awaitable<Reply> getProxies(const Json &data);
    boost::asio::awaitable<Reply> changeProxy(const Json &data);
    boost::asio::awaitable<Reply> getTraffic(const Json &data);
    boost::asio::awaitable<Reply> getTotalTraffic(const Json &data);
    boost::asio::awaitable<Reply> resetTraffic(const Json &data);
    boost::asio::awaitable<Reply> asyncTestDelay(const Json &data);
    boost::asio::awaitable<Reply> getConnections(const Json &data);
    boost::asio::awaitable<Reply> closeConnections(const Json &data);
    boost::asio::awaitable<Reply> resetConnections(const Json &data);
    boost::asio::awaitable<Reply> closeConnection(const Json &data);
    boost::asio::awaitable<Reply> getExternalProviders(const Json &data);
    boost::asio::awaitable<Reply> getExternalProvider(const Json &data);
    boost::asio::awaitable<Reply> updateExternalProvider(const Json &data);
    boost::asio::awaitable<Reply> updateGeoData(const Json &data);
    boost::asio::awaitable<Reply> startLog(const Json &data);
    boost::asio::awaitable<Reply> stopLog(const Json &data);
    boost::asio::awaitable<Reply> startListener(const Json &data);
    boost::asio::awaitable<Reply> stopListener(const Json &data);
    boost::asio::awaitable<Reply> getMemory(const Json &data);
    boost::asio::awaitable<Reply> setupConfig(const Json &data);
    boost::asio::awaitable<Reply> deleteFile(const Json &data);
    boost::asio::awaitable<Reply> crash(const Json &data);

    link::CoreLink &link_;
    EventHub &events_;
    ControlPlane &control_;
    data_plane::DataPlane &dataPlane_;
    boost::asio::thread_pool &workers_;
    std::function<void(int, bool)> endCore_;
    std::map<std::string, Handler, std::less<>> handlers_;
    // Set by shutdown and crash: the process ends once their reply is out, a crash (abrupt) after its event.
    std::optional<std::pair<int, bool>> endAfterReply_;
    // Shared with the parses on the worker threads, which may outlive the router when the core ends.
    std::shared_ptr<config::ProfileCache> profiles_;
    boost::asio::steady_timer releaseAfterLoad_;
    boost::asio::steady_timer forgetProfiles_;
};

} // namespace tamsk::control
