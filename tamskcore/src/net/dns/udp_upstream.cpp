#include "net/dns/dns_upstream.h"

#include "net/io/net_error.h"

#include <array>

namespace tamsk::net {

namespace {

// Plain DNS over UDP: one socket (a random source port) per query. Datagrams from elsewhere and replies that
// do not match the query are dropped while the real reply is awaited; a truncated reply is asked again over TCP.
class UdpUpstream final : public DnsUpstream
{
public:
    UdpUpstream(const UpstreamAddress &address, UpstreamTransport transport)
        : DnsUpstream(address, transport), overTcp_(makeStreamUpstream(streamAddress(address), transport))
    {
    }

protected:
    awaitable<dns::Answer> ask(const std::string &name, std::uint16_t type) override
    {
        const auto server = Destination::fromHost(address_.host, address_.port);
        bool direct = true;
        if (transport_.udpDirect)
            direct = co_await transport_.udpDirect(server);
        if (!direct) {
            auto overTcp = overTcp_->exchange(name, type);
            co_return co_await std::move(overTcp);
        }
        asio::ip::address ip = server.ip;
        if (server.isDomain()) {
            auto addresses = co_await transport_.addresses(server.host);
            ip = addresses.front();
        }
        const udp::endpoint endpoint(ip, server.port);
        auto [id, query] = makeQuery(name, type);
        udp::socket socket(co_await asio::this_coro::executor, endpoint.protocol());
        co_await socket.async_send_to(asio::buffer(query), endpoint, use_awaitable);
        std::array<std::uint8_t, dns::ednsUdpLimit + 1> buffer;
        for (;;) {
            udp::endpoint sender;
            auto size = co_await socket.async_receive_from(asio::buffer(buffer), sender, use_awaitable);
            if (sender != endpoint || size > dns::ednsUdpLimit)
                continue;
            auto answer = dns::parseAnswer(std::span(buffer.data(), size), id, name, type);
            if (!answer)
                continue;
            if (answer->truncated) {
                auto overTcp = overTcp_->exchange(name, type);
                co_return co_await std::move(overTcp);
            }
            co_return *answer;
        }
    }

private:
    static UpstreamAddress streamAddress(UpstreamAddress address)
    {
        address.kind = UpstreamKind::tcp;
        return address;
    }

    std::shared_ptr<DnsUpstream> overTcp_;
};

} // namespace

std::shared_ptr<DnsUpstream> makeUdpUpstream(const UpstreamAddress &address, UpstreamTransport transport)
{
    return std::make_shared<UdpUpstream>(address, std::move(transport));
}

} // namespace tamsk::net
