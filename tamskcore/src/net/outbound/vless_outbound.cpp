/*
 * Connects through a vless server, for TCP over an already dialled stream and for UDP through a
 * SessionPacketConn. The server's answer header is recognised by vlessAnswer, which the
 * AnswerStream wrapping each stream is given. For UDP, each destination gets its own session: the
 * factory dials the server through the transport, writes a UDP request naming that destination,
 * and wraps the stream in a VlessDatagramSession.
 */
#include "net/outbound/vless_outbound.h"

#include "net/io/net_error.h"
#include "net/outbound/answer_stream.h"
#include "net/outbound/session_packet_conn.h"
#include "net/outbound/vless_datagram_session.h"
#include "net/protocol/vless_codec.h"

namespace tamsk::net {

namespace {

// Maps the codec's parse onto the AnswerParse form; every status other than complete or incomplete
// counts as invalid. Only a complete answer reports its size.
AnswerParse vlessAnswer(std::span<const std::uint8_t> bytes)
{
    auto parse = parseVlessResponse(bytes);
    switch (parse.status) {
    case VlessResponseParse::Status::complete:
        return {AnswerParse::Status::complete, parse.size};
    case VlessResponseParse::Status::incomplete:
        return {AnswerParse::Status::incomplete, 0};
    default:
        return {AnswerParse::Status::invalid, 0};
    }
}

class VlessSessionFactory final : public DatagramSessionFactory
{
public:
    // The factory keeps its own copies of the dial context, server and transport, so sessions can
    // be opened after the outbound call has returned.
    VlessSessionFactory(DialContext context, Destination server, TransportSettings transport, const Uuid &uuid)
        : context_(std::move(context)), server_(std::move(server)), transport_(std::move(transport)), uuid_(uuid)
    {
    }

    awaitable<std::unique_ptr<DatagramSession>> open(const Destination &destination) override
    {
        auto inner = co_await dialThroughTransport(context_, server_, transport_);
        auto request = vlessRequest(uuid_, vless_command::udp, destination);
        co_await writeAll(*inner, asio::buffer(request));
        // No warning callback: a UDP session whose server never answers is not reported here.
        StreamPtr stream = std::make_shared<AnswerStream>(std::move(inner), vlessAnswer, nullptr);
        co_return std::make_unique<VlessDatagramSession>(std::move(stream));
    }

private:
    DialContext context_;
    Destination server_;
    TransportSettings transport_;
    Uuid uuid_;
};

} // namespace

VlessOutbound::VlessOutbound(std::string name, Destination server, TransportSettings transport, const Uuid &uuid,
                             bool udp)
    : TransportedOutbound(std::move(name), std::move(server), std::move(transport), udp), uuid_(uuid)
{
}

awaitable<StreamPtr> VlessOutbound::connectOver(StreamPtr toServer, const Destination &target,
                                                const DialContext &context) const
{
    auto stream = co_await openTransport(std::move(toServer), transport());
    auto request = vlessRequest(uuid_, vless_command::tcp, target);
    // The request goes out before the stream is returned, so the server can connect to the target
    // at once.
    co_await writeAll(*stream, asio::buffer(request));
    co_return std::make_shared<AnswerStream>(std::move(stream), vlessAnswer,
                                             noAnswerWarning(context, name(), target, "uuid"));
}

awaitable<std::unique_ptr<PacketConn>> VlessOutbound::openPacketConn(const DialContext &context) const
{
    // Throws before anything is dialled when the definition leaves UDP off.
    if (!supportsUdp())
        throwNetError(NetErrc::udpNotSupported, name() + " has UDP off");
    auto factory = std::make_shared<VlessSessionFactory>(context, *server(), transport(), uuid_);
    auto executor = co_await asio::this_coro::executor;
    co_return std::make_unique<SessionPacketConn>(std::move(executor), std::move(factory));
}

} // namespace tamsk::net
