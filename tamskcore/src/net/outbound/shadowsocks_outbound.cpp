/*
 * Implements the Shadowsocks AEAD client. For streams, it wraps an already open server connection
 * in a ShadowsocksStream that first sends the target address. For UDP, it uses a connected socket
 * whose datagrams are each sealed and opened on their own. The master key is derived once from the
 * password in the constructor and shared by pointer with every stream and packet connection.
 */
#include "net/outbound/shadowsocks_outbound.h"

#include "net/io/net_error.h"
#include "net/io/socket_mark.h"
#include "net/outbound/shadowsocks_packet.h"
#include "net/outbound/shadowsocks_stream.h"
#include "net/outbound/udp_packet_conn.h"

#include <cstring>

namespace tamsk::net {

namespace {

class ShadowsocksPacketConn final : public UdpPacketConn
{
public:
    ShadowsocksPacketConn(udp::socket socket, const AeadSuite &suite,
                          std::shared_ptr<const std::vector<std::uint8_t>> key)
        : UdpPacketConn(std::move(socket)), suite_(suite), key_(std::move(key))
    {
    }

    awaitable<error_code> send(const Destination &to, std::span<const std::uint8_t> payload) override
    {
        // Every datagram carries its target inside the sealed part, under a fresh salt. The socket
        // itself only ever talks to the server.
        auto datagram = sealShadowsocksPacket(suite_, *key_, to, payload);
        auto [ec, n] = co_await socket().async_send(asio::buffer(datagram), asTuple);
        co_return ec;
    }

    awaitable<std::tuple<error_code, Destination, std::size_t>> receive(std::span<std::uint8_t> buffer) override
    {
        for (;;) {
            // Receives the sealed datagram into the caller's buffer, opens it into plain_, then
            // copies the payload back over the start of that same buffer.
            auto [ec, n] = co_await socket().async_receive(asio::buffer(buffer.data(), buffer.size()), asTuple);
            if (ec)
                co_return std::tuple{ec, Destination{}, std::size_t{0}};
            auto opened = openShadowsocksPacket(suite_, *key_, buffer.first(n), plain_);
            // Retries the receive in a loop, so a datagram that fails to open is never returned as
            // an error.
            if (!opened)
                continue; // forged or foreign datagrams are dropped
            std::memcpy(buffer.data(), opened->payload.data(), opened->payload.size());
            // The returned address is the reply's source as the server sealed it, not the socket's
            // peer.
            co_return std::tuple{error_code{}, opened->address, opened->payload.size()};
        }
    }

private:
    AeadSuite suite_;
    std::shared_ptr<const std::vector<std::uint8_t>> key_;
    std::vector<std::uint8_t> plain_;
};

} // namespace

ShadowsocksOutbound::ShadowsocksOutbound(std::string name, Destination server, AeadSuite suite,
                                         std::string_view password, bool udp)
    : Outbound(std::move(name)), server_(std::move(server)), suite_(suite),
      masterKey_(std::make_shared<const std::vector<std::uint8_t>>(deriveMasterKey(password, suite.keySize))), udp_(udp)
{
}

awaitable<StreamPtr> ShadowsocksOutbound::connectOver(StreamPtr toServer, const Destination &target,
                                                      const DialContext &) const
{
    auto stream = std::make_shared<ShadowsocksStream>(std::move(toServer), suite_, masterKey_);
    co_await stream->start(target);
    co_return stream;
}

awaitable<std::unique_ptr<PacketConn>> ShadowsocksOutbound::openPacketConn(const DialContext &context) const
{
    // Refused when UDP is off, matching what supportsUdp reports.
    if (!udp_)
        throwNetError(NetErrc::udpNotSupported, name() + " has UDP off");
    asio::ip::address address = server_.ip;
    if (server_.isDomain()) {
        // A domain server is resolved each time a packet connection opens, and the first address
        // is used.
        auto addresses = co_await context.resolver->resolve(server_.host);
        address = addresses.front();
    }
    udp::endpoint endpoint(normalizeAddress(address), server_.port);
    udp::socket socket(co_await asio::this_coro::executor);
    socket.open(endpoint.protocol());
    markOutgoing(socket.native_handle());
    // A connected UDP socket sends only to the server and receives only from it.
    socket.connect(endpoint);
    co_return std::make_unique<ShadowsocksPacketConn>(std::move(socket), suite_, masterKey_);
}

} // namespace tamsk::net
