#pragma once

#include "common/log.h"
#include "net/io/asio_types.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tamsk::net {

// DNS queries that programs send through the TUN device to a `dns-hijack` address are answered by the
// core's own resolver instead of the server they were meant for, over UDP and over TCP. The addresses in
// the answers are remembered with their names, so that connections to them are routed by name (domain
// rules).
class DnsHijack
{
public:
    // How a query reaches the core's resolver: its reply, empty when it gets none.
    using Ask = std::function<awaitable<std::vector<std::uint8_t>>(std::vector<std::uint8_t> query)>;

    // Reads "any:53", "198.18.0.2:53", "[::1]:53" (UDP and TCP), "udp://any:53" (UDP only) and
    // "tcp://any:53" (TCP only); faulty entries are left out with a warning in `log`.
    DnsHijack(const std::vector<std::string> &targets, const LogSink &log);

    bool matches(const asio::ip::address &address, std::uint16_t port, bool overTcp) const;

    // The reply of the core's resolver, asked through `ask`, to one query; nullopt when it must not be
    // answered here: the query repeats one the resolver is working on, which means the resolver's own
    // lookup came back through the device.
    awaitable<std::optional<std::vector<std::uint8_t>>> answer(std::vector<std::uint8_t> query, Ask ask);
    // Asks the DNS listener at `resolver` over UDP.
    static Ask listenerAt(udp::endpoint resolver);

    // The name an address was given for in a hijacked answer.
    std::optional<std::string> hostFor(const asio::ip::address &address) const;

private:
    void remember(const std::string &host, std::span<const std::uint8_t> reply);

    struct Target
    {
        std::optional<asio::ip::address> address; // nullopt: any address
        std::uint16_t port = 53;
        bool udp = true;
        bool tcp = true;
    };
    std::vector<Target> targets_;
    mutable std::mutex mutex_;
    std::map<asio::ip::address, std::string> hosts_;
    std::set<std::string> inFlight_; // query names with their type
};

// The A and AAAA addresses of a DNS reply, whatever name they were recorded under.
std::vector<asio::ip::address> replyAddresses(std::span<const std::uint8_t> reply);

} // namespace tamsk::net
