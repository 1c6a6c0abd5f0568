#pragma once

#include "common/enums.h"
#include "common/json.h"

#include <boost/asio/awaitable.hpp>

#include <map>
#include <string>
#include <vector>

namespace tamsk::data_plane {
class DataPlane;
}
namespace tamsk::control {
class ControlPlane;
}

namespace tamsk::external_controller {

struct ApiRequest
{
    std::string method; // "GET", "PUT", ...
    std::string target; // path and query, as received
    std::string body;
};

struct ApiResponse
{
    enum class Stream
    {
        none,
        traffic, // {"up", "down"} every second
        logs,    // {"type", "payload"} per log line at or above `logLevel`
    };

    int status = 200;
    Json body; // null: no body (204)
    Stream stream = Stream::none;
    config::LogLevel logLevel = config::LogLevel::Info;
};

// The external controller's REST API over the control plane's own operations (the ones the link's requests
// use): proxies and groups, delay tests, the settings in force, connections and providers. Runs on the core's
// event loop. Failures answer {"message": text} with a 4xx or 5xx status.
class ControllerApi
{
public:
    ControllerApi(control::ControlPlane &control, data_plane::DataPlane &dataPlane)
        : control_(control), dataPlane_(dataPlane)
    {
    }

    boost::asio::awaitable<ApiResponse> handle(const ApiRequest &request);

private:
    using Segments = std::vector<std::string>;
    using Query = std::map<std::string, std::string>;

    boost::asio::awaitable<ApiResponse> proxies(const ApiRequest &request, const Segments &path, const Query &query);
    ApiResponse configs(const ApiRequest &request);
    ApiResponse connections(const ApiRequest &request, const Segments &path);
    boost::asio::awaitable<ApiResponse> providers(const ApiRequest &request, const Segments &path);

    control::ControlPlane &control_;
    data_plane::DataPlane &dataPlane_;
};

} // namespace tamsk::external_controller
