/*
 * Provides SOCKS5 as an outbound. TCP runs a CONNECT handshake over a stream that already reaches
 * the server. UDP opens its own TCP control connection, asks for UDP ASSOCIATE, and then exchanges
 * datagrams with the relay the server names. Socks5PacketConn holds both the control stream and
 * the UDP socket. A background coroutine watches the control stream and closes the UDP socket once
 * the stream ends, and close() shuts both.
 */
#include "net/outbound/socks5_outbound.h"

#include "net/io/net_error.h"
#include "net/io/socket_mark.h"
#include "net/io/tcp_stream.h"
#include "net/io/with_timeout.h"
#include "net/protocol/socks_address.h"

#include <cstring>

namespace tamsk::net {

namespace {

// Datagrams through the server's UDP relay, each with the SOCKS5 UDP header. The association lives as long
// as its TCP control connection: when the server closes that, the UDP side closes too.
class Socks5PacketConn final : public PacketConn
{
public:
    Socks5PacketConn(StreamPtr control, std::shared_ptr<udp::socket> socket)
        : control_(std::move(control)), socket_(std::move(socket))
    {
        // The watcher holds the control stream but only a weak reference to the socket, so it
        // never keeps the socket alive; bytes it reads are discarded, and any read error ends it.
        asio::co_spawn(
            socket_->get_executor(),
            [control = control_, socket = std::weak_ptr<udp::socket>(socket_)]() -> awaitable<void> {
                std::uint8_t byte;
                for (;;) {
                    auto [ec, n] = co_await control->readSome(asio::buffer(&byte, 1));
                    if (ec)
                        break;
                }
                if (auto s = socket.lock()) {
                    error_code ignored;
                    s->close(ignored);
                }
            },
            asio::detached);
    }

    ~Socks5PacketConn() override
    {
        // Destruction closes both sockets, so the association ends with the object.
        close();
    }

    awaitable<error_code> send(const Destination &to, std::span<const std::uint8_t> payload) override
    {
        // RSV as two zero bytes and FRAG 0, since datagrams are never fragmented. The reserve
        // covers this header and the longest address (1 + 1 + 255 + 2 bytes).
        std::vector<std::uint8_t> datagram{0x00, 0x00, 0x00};
        datagram.reserve(payload.size() + 262);
        appendSocksAddress(datagram, to);
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        auto [ec, n] = co_await socket_->async_send(asio::buffer(datagram), asTuple);
        co_return ec;
    }

    awaitable<std::tuple<error_code, Destination, std::size_t>> receive(std::span<std::uint8_t> buffer) override
    {
        for (;;) {
            auto [ec, n] = co_await socket_->async_receive(asio::buffer(buffer.data(), buffer.size()), asTuple);
            if (ec)
                co_return std::tuple{ec, Destination{}, std::size_t{0}};
            // RSV(2) FRAG(1) address; fragments are not supported and dropped.
            if (n < 4 || buffer[2] != 0x00)
                continue;
            // The address starts after the 3 header bytes; a datagram whose address does not parse
            // completely is dropped, and the next one is awaited.
            auto parsed = parseSocksAddress(buffer.subspan(3, n - 3));
            if (parsed.status != SocksAddressParse::Status::complete)
                continue;
            auto offset = 3 + parsed.size;
            // Moves the payload to the front of the caller's buffer. With an address of
            // parsed.size 7, say, offset is 10 and n - 10 bytes are returned.
            std::memmove(buffer.data(), buffer.data() + offset, n - offset);
            co_return std::tuple{error_code{}, parsed.destination, n - offset};
        }
    }

    awaitable<error_code> waitReadable() override
    {
        auto [ec] = co_await socket_->async_wait(udp::socket::wait_read, asTuple);
        co_return ec;
    }

    void close() override
    {
        error_code ignored;
        socket_->close(ignored);
        control_->close();
    }

private:
    StreamPtr control_;
    std::shared_ptr<udp::socket> socket_;
};

} // namespace

Socks5Outbound::Socks5Outbound(std::string name, Destination server, std::optional<Socks5Credentials> credentials,
                               bool udp)
    : Outbound(std::move(name)), server_(std::move(server)), credentials_(std::move(credentials)), udp_(udp)
{
}

awaitable<StreamPtr> Socks5Outbound::connectOver(StreamPtr toServer, const Destination &target,
                                                 const DialContext &) const
{
    co_await socks5Handshake(*toServer, credentials_, socks5::commandConnect, target);
    co_return toServer;
}

awaitable<std::unique_ptr<PacketConn>> Socks5Outbound::openPacketConn(const DialContext &context) const
{
    if (!udp_)
        throwNetError(NetErrc::udpNotSupported, name() + " has UDP off");
    // The control connection goes straight to the configured server, not over a stream handed in
    // as for TCP.
    auto socket = co_await dialTcp(*context.resolver, server_, context.options);
    auto serverAddress = socket.remote_endpoint().address();
    auto control = std::make_shared<TcpStream>(std::move(socket));
    const auto anyAddress = Destination::fromAddress(asio::ip::address_v4::any(), 0);
    // Only the handshake is bounded here; dialTcp applies its own time-out to the connection.
    auto relay = co_await withTimeout(socks5Handshake(*control, credentials_, socks5::commandUdpAssociate, anyAddress),
                                      context.options.timeout);
    asio::ip::address relayAddress = relay.ip;
    if (relay.isDomain()) {
        auto addresses = co_await context.resolver->resolve(relay.host);
        relayAddress = addresses.front();
    }
    // A relay given as the unspecified address means the server itself, taken from the control
    // connection's peer.
    if (relayAddress.is_unspecified())
        relayAddress = serverAddress;
    auto udpSocket = std::make_shared<udp::socket>(co_await asio::this_coro::executor);
    udp::endpoint relayEndpoint(normalizeAddress(relayAddress), relay.port);
    udpSocket->open(relayEndpoint.protocol());
    markOutgoing(udpSocket->native_handle());
    // Connecting fixes the relay as the only peer, so send and receive need no endpoint.
    udpSocket->connect(relayEndpoint);
    co_return std::make_unique<Socks5PacketConn>(std::move(control), std::move(udpSocket));
}

} // namespace tamsk::net
