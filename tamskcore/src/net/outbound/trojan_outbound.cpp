/*
 * Implements the trojan outbound. For TCP, it builds the transport over the server stream, writes
 * a request holding the password hash, the command and the target, and returns a stream that
 * passes the target's bytes through. For UDP, it opens its own session with a UDP ASSOCIATE
 * request. It then hands that session to TrojanPacketConn, along with a function that opens more
 * sessions.
 */
#include "net/outbound/trojan_outbound.h"

#include "net/outbound/answer_stream.h"
#include "net/outbound/trojan_packet_conn.h"
#include "net/protocol/trojan_codec.h"

namespace tamsk::net {

namespace {

// The server sends nothing of its own: any first byte is the target's.
AnswerParse targetSpoke(std::span<const std::uint8_t>)
{
    // Size 0: nothing is stripped from the first answer.
    return {AnswerParse::Status::complete, 0};
}

} // namespace

TrojanOutbound::TrojanOutbound(std::string name, Destination server, TransportSettings transport,
                               std::string_view password, bool udp)
    : TransportedOutbound(std::move(name), std::move(server), std::move(transport), udp),
      passwordHash_(trojanPasswordHash(password))
{
}

awaitable<StreamPtr> TrojanOutbound::connectOver(StreamPtr toServer, const Destination &target,
                                                 const DialContext &context) const
{
    auto stream = co_await openTransport(std::move(toServer), transport());
    auto request = trojanRequest(passwordHash_, trojan_command::connect, target);
    // The answer is not awaited, so the stream is returned before the server has replied.
    co_await writeAll(*stream, asio::buffer(request));
    co_return std::make_shared<AnswerStream>(std::move(stream), targetSpoke,
                                             noAnswerWarning(context, name(), target, "password"));
}

awaitable<std::unique_ptr<PacketConn>> TrojanOutbound::openPacketConn(const DialContext &context) const
{
    auto stream = co_await dialServer(context);
    const auto anyAddress = Destination::fromAddress(asio::ip::address_v4::any(), 0);
    auto request = trojanRequest(passwordHash_, trojan_command::udpAssociate, anyAddress);
    co_await writeAll(*stream, asio::buffer(request));
    // Later sessions of the connection: it may outlive this outbound (a configuration loaded meanwhile).
    auto openSession = [context, server = *server(), transport = transport(),
                        request = std::move(request)]() -> awaitable<StreamPtr> {
        auto session = co_await dialThroughTransport(context, server, transport);
        co_await writeAll(*session, asio::buffer(request));
        co_return session;
    };
    co_return std::make_unique<TrojanPacketConn>(std::move(stream), std::move(openSession), name(), context.log);
}

} // namespace tamsk::net
