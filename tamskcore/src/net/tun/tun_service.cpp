/*
 * Drives TUN mode as a whole. apply compares the request with the active one: when device, routes,
 * IPv6 and fake-IP range match it hands the new settings to the running stack, and otherwise it
 * stops everything and starts again. start opens the device, gives it its networks, writes the
 * route record before marking the core's sockets and installing the routes, then starts the stack;
 * stop undoes these in reverse order. tunNetworks derives the device's addresses from the fake-IP
 * range, with a default range when it does not fit.
 */
#include "net/tun/tun_service.h"

#include "common/enums.h"
#include "net/io/net_error.h"
#include "net/io/socket_mark.h"
#include "net/tun/tun_routes.h"

#include <cerrno>

namespace tamsk::net {

namespace {

// Large packets: a fraction of the per-packet work of 1500 for the same bytes.
constexpr unsigned tunMtu = 65535;
constexpr std::string_view defaultFakeIpRange = "198.18.0.1/16";
constexpr std::string_view ipv6Network = "fdfe:dcba:9876::1/126";

// The fields that decide whether the device must be rebuilt; all other settings reach a running
// stack through update.
bool sameDevice(const TunRequest &a, const TunRequest &b)
{
    return a.tun.device == b.tun.device && a.tun.autoRoute == b.tun.autoRoute &&
           a.tun.routeAddress == b.tun.routeAddress && a.ipv6 == b.ipv6 && a.fakeIpRange == b.fakeIpRange;
}

std::string faultText(const std::exception &e)
{
    std::string text = "TUN: " + userText(e);
    // Only EPERM or EACCES gets the hint about the missing capability.
    if (const auto *failure = dynamic_cast<const system_error *>(&e);
        failure && (failure->code().value() == EPERM || failure->code().value() == EACCES))
        text += " (the core needs CAP_NET_ADMIN for TUN: start it through the helper service; the proxy ports "
                "keep working)";
    return text;
}

} // namespace

std::vector<netlink::Prefix> tunNetworks(const std::string &fakeIpRange, bool ipv6)
{
    auto range = netlink::Prefix::parse(fakeIpRange);
    // The range is replaced by the default when it does not parse, is not IPv4 or is longer than
    // /30.
    if (!range || !range->address.is_v4() || range->length > 30)
        range = netlink::Prefix::parse(defaultFakeIpRange);
    // The device takes the range's first address.
    const auto first = range->address.to_v4().to_uint() & (range->length == 0 ? 0 : ~0U << (32 - range->length));
    if (range->address.to_v4().to_uint() == first)
        range->address = asio::ip::address_v4(first + 1);
    std::vector<netlink::Prefix> networks{*range};
    if (ipv6)
        networks.push_back(*netlink::Prefix::parse(ipv6Network));
    return networks;
}

TunService::TunService(LogSink log) : log_(std::move(log)) {}

TunService::~TunService()
{
    stop();
}

void TunService::setRecordFile(const std::filesystem::path &file)
{
    // Replaces any earlier record location.
    record_.emplace(file);
    // Skipped while TUN is active: the record then describes this run's own live routes.
    if (!active_ && record_->cleanUpLeftovers() && log_)
        log_(config::LogLevel::Info, "[TUN] removed the routes a previous run left behind");
}

bool TunService::running() const
{
    return stack_ != nullptr;
}

Result<void> TunService::apply(const TunRequest &request, const asio::any_io_executor &executor,
                               TunStackSettings settings)
{
    if (!request.tun.enable) {
        stop();
        return {};
    }
    settings.networks = tunNetworks(request.fakeIpRange, request.ipv6);
    // A running stack keeps its device and connections and only takes the new settings; any other
    // change goes through stop and start.
    if (active_ && stack_ && sameDevice(*active_, request)) {
        stack_->update(std::move(settings));
        active_ = request;
        return {};
    }
    // start begins from nothing, and when it throws, the second stop removes whatever it had done
    // up to then.
    stop();
    try {
        start(request, executor, std::move(settings));
    } catch (const std::exception &e) {
        stop();
        auto text = faultText(e);
        if (log_)
            log_(config::LogLevel::Error, text);
        return failure(text);
    }
    return {};
}

void TunService::start(const TunRequest &request, const asio::any_io_executor &executor, TunStackSettings settings)
{
    if (log_)
        log_(config::LogLevel::Info, "[TUN] stack \"" + std::string(config::wireName(request.tun.stack)) +
                                         "\": packets are carried by the core's own user-space stack");
    const auto name = request.tun.device.empty() ? std::string("Orvane") : request.tun.device;
    // Throws on failure, before active_ or anything else is set.
    device_ = openTunDevice(executor, name, tunMtu);
    // Set early so that stop, called after a later failure, logs the stop.
    active_ = request;
    for (const auto &network : settings.networks)
        netlink::addAddress(device_->interfaceIndex(), network);
    if (request.tun.autoRoute) {
        auto routes = TunRoutes::plan(device_->interfaceIndex(), request.ipv6, request.tun.routeAddress);
        // Recorded first: a core killed in the middle still has its changes undone at the next start.
        if (record_)
            record_->write(routes);
        // Mark set before the rules exist, so the core's own sockets never follow the new rules
        // into the device; stop sets it back to 0.
        setOutgoingMark(tunSocketMark);
        // Kept before install: when install fails it rolls itself back and rethrows, and stop's
        // remove then only meets errors it ignores, then erases the record.
        routes_ = routes;
        routes.install();
    }
    // The stack shares the device with the service.
    stack_ = std::make_shared<TunStack>(device_, executor, std::move(settings));
    stack_->start();
    if (log_)
        log_(config::LogLevel::Info,
             "[TUN] device " + device_->name() + " up" + (request.tun.autoRoute ? ", traffic routed through it" : ""));
}

void TunService::stop()
{
    // TunStack::stop blocks until the stack has shut down on its executor, so nothing of it
    // touches the device afterwards.
    if (stack_)
        stack_->stop();
    stack_.reset();
    if (routes_) {
        routes_->remove();
        routes_.reset();
        if (record_)
            record_->erase();
    }
    // Reset every time, whether or not routes were installed.
    setOutgoingMark(0);
    // The stack has already closed the device; coroutines holding a copy keep the object alive
    // until they end.
    device_.reset();
    if (active_ && log_)
        log_(config::LogLevel::Info, "[TUN] stopped");
    active_.reset();
}

} // namespace tamsk::net
