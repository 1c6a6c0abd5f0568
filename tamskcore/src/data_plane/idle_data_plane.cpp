/*
 * Fills in each pure member of DataPlane without carrying traffic. Configurations and settings are
 * accepted unchanged, delay tests give -1, traffic and connections read as zero or empty, and
 * downloads and rule provider updates fail with a reason. The only state is whether the listener
 * counts as started, which decides when the warning is logged.
 */
#include "data_plane/idle_data_plane.h"

namespace tamsk::data_plane {

IdleDataPlane::IdleDataPlane(const DataPlaneHost &host) : events_(host.events) {}

Result<void> IdleDataPlane::applyConfig(std::shared_ptr<const config::CoreConfig>, std::shared_ptr<proxy::GroupModel>)
{
    return {};
}

Result<void> IdleDataPlane::applySettings(const config::RuntimeSettings &)
{
    return {};
}

bool IdleDataPlane::startListener()
{
    // The warning is logged once per start: a second startListener with no stopListener in between
    // logs nothing, since listening_ is already set.
    if (!listening_)
        events_.log(config::LogLevel::Warning, "this core carries no traffic yet: the listener is not opened");
    listening_ = true;
    return true;
}

bool IdleDataPlane::stopListener()
{
    listening_ = false;
    return true;
}

boost::asio::awaitable<int> IdleDataPlane::testDelay(std::string, std::string, std::chrono::milliseconds)
{
    co_return -1;
}

TrafficSample IdleDataPlane::traffic(bool)
{
    return {};
}
TrafficSample IdleDataPlane::totalTraffic(bool)
{
    return {};
}
void IdleDataPlane::resetTraffic() {}
void IdleDataPlane::closeConnections() {}
void IdleDataPlane::resetConnections() {}

Json IdleDataPlane::connections()
{
    // Keeps the shape the DataPlane contract names, with zero totals and an empty connection list.
    return Json{{"downloadTotal", 0}, {"uploadTotal", 0}, {"connections", Json::array()}};
}

bool IdleDataPlane::closeConnection(std::string_view)
{
    return false;
}

boost::asio::awaitable<Result<Download>> IdleDataPlane::download(std::string, std::string, std::chrono::milliseconds,
                                                                 std::size_t)
{
    co_return failure("this core has no network engine yet to download with");
}

boost::asio::awaitable<Result<void>> IdleDataPlane::updateRuleProvider(std::string)
{
    co_return failure("this core has no network engine yet to update rule providers with");
}

void IdleDataPlane::runProviderHealthCheck(const std::string &) {}

void IdleDataPlane::shutdown()
{
    listening_ = false;
}

} // namespace tamsk::data_plane
