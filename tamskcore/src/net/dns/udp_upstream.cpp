/*
 * Asks a nameserver over plain UDP. The same server is asked over TCP instead when the routing
 * check says UDP is not sent direct, and when a UDP reply comes back truncated. A server given by
 * name is first looked up, and its first address is used. The query then goes to the UdpQueryPorts
 * kept for the calling executor and that endpoint, which is created on first use under a mutex.
 * When the upstream is destroyed, each set of ports is closed on its own executor.
 */
#include "net/dns/dns_upstream.h"

#include "net/dns/udp_query_ports.h"
#include "net/io/net_error.h"
#include "net/io/with_timeout.h"

#include <mutex>

namespace tamsk::net {

namespace {

// Plain DNS over UDP: queries leave from sockets shared by a few queries each (UdpQueryPorts), one set per
// executor that asks, so no thread waits for another; a truncated reply is asked again over TCP.
class UdpUpstream final : public DnsUpstream
{
public:
    UdpUpstream(const UpstreamAddress &address, UpstreamTransport transport)
        : DnsUpstream(address, transport), server_(Destination::fromHost(address.host, address.port)),
          overTcp_(makeStreamUpstream(streamAddress(address), transport))
    {
    }
    ~UdpUpstream() override
    {
        // The sockets belong to their executors' threads.
        for (auto &ports : ports_)
            asio::post(ports->executor(), [ports] { ports->close(); });
    }

protected:
    bool asksInTime() const override
    {
        return true;
    }

    awaitable<dns::Answer> ask(const std::string &name, std::uint16_t type) override
    {
        // A single deadline covers both the name lookup and the UDP exchange.
        const auto deadline = Clock::now() + transport_.timeout;
        const auto &server = server_;
        bool direct = true;
        // When no udpDirect check is supplied, the query goes direct.
        if (transport_.udpDirect)
            direct = co_await transport_.udpDirect(server);
        if (!direct) {
            // The whole query goes to the TCP upstream; no UDP is sent.
            auto overTcp = overTcp_->exchange(name, type);
            co_return co_await std::move(overTcp);
        }
        asio::ip::address ip = server.ip;
        if (server.isDomain()) {
            // The lookup gets only the time left before the shared deadline.
            auto lookup = withTimeout(transport_.addresses(server.host), deadline - Clock::now());
            auto addresses = co_await std::move(lookup);
            ip = addresses.front();
        }
        const auto executor = co_await asio::this_coro::executor;
        // Ports are kept per executor and endpoint, so each socket is only ever touched by one
        // thread.
        const auto ports = portsFor(executor, udp::endpoint(ip, server.port));
        auto exchange = ports->exchange(name, type, deadline);
        auto answer = co_await std::move(exchange);
        // A truncated UDP reply is thrown away, and the TCP upstream's answer is returned instead.
        if (answer.truncated) {
            auto overTcp = overTcp_->exchange(name, type);
            co_return co_await std::move(overTcp);
        }
        co_return answer;
    }

private:
    static UpstreamAddress streamAddress(UpstreamAddress address)
    {
        // The same host, port and suffix, with only the kind changed to TCP.
        address.kind = UpstreamKind::tcp;
        return address;
    }

    std::shared_ptr<UdpQueryPorts> portsFor(const asio::any_io_executor &executor, const udp::endpoint &server)
    {
        // ask runs on several executors at once, so the list is searched and extended under the
        // lock.
        std::lock_guard lock(mutex_);
        for (const auto &ports : ports_)
            if (ports->executor() == executor && ports->server() == server)
                return ports;
        return ports_.emplace_back(std::make_shared<UdpQueryPorts>(executor, server));
    }

    const Destination server_;
    std::shared_ptr<DnsUpstream> overTcp_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<UdpQueryPorts>> ports_;
};

} // namespace

std::shared_ptr<DnsUpstream> makeUdpUpstream(const UpstreamAddress &address, UpstreamTransport transport)
{
    return std::make_shared<UdpUpstream>(address, std::move(transport));
}

} // namespace tamsk::net
