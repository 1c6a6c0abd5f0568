/*
 * Gives DIRECT its UDP path. DirectPacketConn opens one local socket, preferring a dual-stack IPv6
 * socket and falling back to IPv4. On each send it resolves domain destinations and refuses those
 * that are the core's own listeners. On each receive it reports the datagram's sender.
 * openPacketConn builds it on the calling coroutine's executor.
 */
#include "net/outbound/direct_outbound.h"

#include "net/io/net_error.h"
#include "net/io/socket_mark.h"
#include "net/outbound/udp_packet_conn.h"

namespace tamsk::net {

namespace {

// One dual-stack UDP socket (IPv4 targets as mapped addresses); an IPv4 socket where IPv6 is unavailable.
class DirectPacketConn final : public UdpPacketConn
{
public:
    DirectPacketConn(const asio::any_io_executor &executor, const DialContext &context)
        : UdpPacketConn(udp::socket(executor)), resolver_(*context.resolver), ownListeners_(context.ownListeners),
          log_(context.log)
    {
        error_code ec;
        // The IPv6 steps use error-code overloads, so a host without IPv6 falls through to the
        // IPv4 setup instead of throwing.
        socket().open(udp::v6(), ec);
        if (!ec) {
            socket().set_option(asio::ip::v6_only(false), ec);
            if (!ec)
                socket().bind(udp::endpoint(udp::v6(), 0), ec);
            if (!ec) {
                dualStack_ = true;
                markOutgoing(socket().native_handle());
                return;
            }
            // Closing the half-set-up IPv6 socket lets the same socket object be reopened as IPv4;
            // the IPv4 calls below throw on failure, so the constructor fails then.
            socket().close(ec);
        }
        socket().open(udp::v4());
        markOutgoing(socket().native_handle());
        socket().bind(udp::endpoint(udp::v4(), 0));
    }

    awaitable<error_code> send(const Destination &to, std::span<const std::uint8_t> payload) override
    {
        asio::ip::address address = to.ip;
        if (to.isDomain()) {
            auto addresses = co_await resolver_.resolve(to.host);
            // Only the first resolved address is used.
            address = addresses.front();
        }
        address = normalizeAddress(address);
        if (auto refusal = ownListenerRefusal(ownListeners_.get(), to, tcp::endpoint(address, to.port))) {
            if (log_ && !refusalLogged_)
                log_(config::LogLevel::Warning, "[UDP] " + *refusal);
            refusalLogged_ = true; // once: a client may send many
            co_return make_error_code(NetErrc::rejected);
        }
        if (dualStack_ && address.is_v4())
            address = asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4());
        else if (!dualStack_ && address.is_v6())
            co_return make_error_code(asio::error::address_family_not_supported);
        auto [ec, n] = co_await socket().async_send_to(asio::buffer(payload.data(), payload.size()),
                                                       udp::endpoint(address, to.port), asTuple);
        co_return ec;
    }

    awaitable<std::tuple<error_code, Destination, std::size_t>> receive(std::span<std::uint8_t> buffer) override
    {
        udp::endpoint sender;
        auto [ec, n] =
            co_await socket().async_receive_from(asio::buffer(buffer.data(), buffer.size()), sender, asTuple);
        co_return std::tuple{ec, Destination::fromAddress(sender.address(), sender.port()), n};
    }

private:
    HostResolver &resolver_;
    std::shared_ptr<const OwnListeners> ownListeners_;
    LogSink log_;
    bool refusalLogged_ = false;
    // Set only once the IPv6 socket was opened, made dual-stack and bound.
    bool dualStack_ = false;
};

} // namespace

awaitable<std::unique_ptr<PacketConn>> DirectOutbound::openPacketConn(const DialContext &context) const
{
    co_return std::make_unique<DirectPacketConn>(co_await asio::this_coro::executor, context);
}

} // namespace tamsk::net
