#pragma once

#include "common/result.h"
#include "config/core_config.h"
#include "net/tun/tun_routes.h"
#include "net/tun/tun_stack.h"

#include <filesystem>
#include <mutex>

namespace tamsk::net {

// What TUN mode is asked to be, from the configuration and the live settings.
struct TunRequest
{
    config::TunConfig tun;
    bool ipv6 = false;
    std::string fakeIpRange; // the DNS section's; the device takes its first address
};

// TUN mode as a whole: the device, its address, the routes and rules of auto-route with their record on
// disk, and the stack that carries the packets. Called by the engine under its apply lock.
class TunService
{
public:
    explicit TunService(LogSink log);
    ~TunService();
    TunService(const TunService &) = delete;
    TunService &operator=(const TunService &) = delete;

    // Where the record of our routes is kept; removes what a previous run recorded and left behind.
    void setRecordFile(const std::filesystem::path &file);

    // Starts, changes or stops TUN to match `request` (a changed device, address or routes restarts it).
    // The fault says why it cannot run; nothing of it is left then.
    Result<void> apply(const TunRequest &request, const asio::any_io_executor &executor, TunStackSettings settings);
    void stop();
    bool running() const;

private:
    void start(const TunRequest &request, const asio::any_io_executor &executor, TunStackSettings settings);

    LogSink log_;
    std::optional<TunRouteRecord> record_;
    std::optional<TunRequest> active_;
    std::shared_ptr<TunStack> stack_;
    std::optional<TunRoutes> routes_;
    std::shared_ptr<TunDevice> device_;
};

// The device's networks for a fake-IP range ("198.18.0.1/16" by default) and, with `ipv6`, a small ULA network.
std::vector<netlink::Prefix> tunNetworks(const std::string &fakeIpRange, bool ipv6);

} // namespace tamsk::net
