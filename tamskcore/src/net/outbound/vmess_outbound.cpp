/*
 * Connects through a vmess server using VmessStream for both TCP and UDP. The uuid is turned into
 * the command key once, in the constructor, and every request built from it is fresh. UDP goes
 * through a SessionPacketConn whose factory opens one VmessStream per destination with the UDP
 * command. A VmessDatagramSession maps one datagram onto one chunk: send refuses payloads beyond
 * one chunk, and the stream's reads on a UDP session return a single chunk.
 */
#include "net/outbound/vmess_outbound.h"

#include "net/io/net_error.h"
#include "net/outbound/answer_stream.h"
#include "net/outbound/session_packet_conn.h"
#include "net/outbound/vmess_stream.h"

namespace tamsk::net {

namespace {

// One datagram per chunk.
class VmessDatagramSession final : public DatagramSession
{
public:
    explicit VmessDatagramSession(std::shared_ptr<VmessStream> stream) : stream_(std::move(stream)) {}

    awaitable<error_code> send(std::span<const std::uint8_t> payload) override
    {
        // VmessStream::write splits at maxPayload, so this limit is what keeps a datagram in
        // exactly one chunk; anything larger would reach the server as several datagrams.
        if (payload.size() > VmessChunkCipher::maxPayload)
            co_return make_error_code(NetErrc::messageTooLarge);
        auto [ec, n] = co_await stream_->write(asio::buffer(payload.data(), payload.size()));
        co_return ec;
    }
    awaitable<IoResult> receive(std::span<std::uint8_t> buffer) override
    {
        // With the UDP command, VmessStream::readSome does not merge chunks, so each result is one
        // datagram, cut to the buffer if it is longer.
        return stream_->readSome(asio::buffer(buffer.data(), buffer.size()));
    }
    void close() override
    {
        stream_->close();
    }

private:
    std::shared_ptr<VmessStream> stream_;
};

class VmessSessionFactory final : public DatagramSessionFactory
{
public:
    VmessSessionFactory(DialContext context, Destination server, TransportSettings transport, VmessKey commandKey,
                        VmessSecurity security)
        : context_(std::move(context)), server_(std::move(server)), transport_(std::move(transport)),
          commandKey_(commandKey), security_(security)
    {
    }

    awaitable<std::unique_ptr<DatagramSession>> open(const Destination &destination) override
    {
        auto inner = co_await dialThroughTransport(context_, server_, transport_);
        // The request names the destination, which ties this session to it.
        auto request = VmessRequest::fresh(commandKey_, security_, vmess_command::udp, destination);
        auto stream = std::make_shared<VmessStream>(std::move(inner), request, nullptr);
        // The header, sealed with the current time, is written before the session is handed out,
        // so the server connects at once.
        co_await stream->start(unixSeconds());
        co_return std::make_unique<VmessDatagramSession>(std::move(stream));
    }

private:
    DialContext context_;
    Destination server_;
    TransportSettings transport_;
    VmessKey commandKey_;
    VmessSecurity security_;
};

} // namespace

VmessOutbound::VmessOutbound(std::string name, Destination server, TransportSettings transport, const Uuid &uuid,
                             VmessSecurity security, bool udp)
    : TransportedOutbound(std::move(name), std::move(server), std::move(transport), udp),
      commandKey_(vmessCommandKey(uuid)), security_(security)
{
}

awaitable<StreamPtr> VmessOutbound::connectOver(StreamPtr toServer, const Destination &target,
                                                const DialContext &context) const
{
    auto inner = co_await openTransport(std::move(toServer), transport());
    // Unlike UDP sessions, the TCP stream gets a warning callback for a server that closes without
    // answering.
    auto request = VmessRequest::fresh(commandKey_, security_, vmess_command::tcp, target);
    auto stream =
        std::make_shared<VmessStream>(std::move(inner), request, noAnswerWarning(context, name(), target, "uuid"));
    // The request header goes out now rather than with the first write, because the server may be
    // the one to speak first.
    co_await stream->start(unixSeconds());
    co_return stream;
}

awaitable<std::unique_ptr<PacketConn>> VmessOutbound::openPacketConn(const DialContext &context) const
{
    // Throws before anything is dialled when the definition leaves UDP off.
    if (!supportsUdp())
        throwNetError(NetErrc::udpNotSupported, name() + " has UDP off");
    auto factory = std::make_shared<VmessSessionFactory>(context, *server(), transport(), commandKey_, security_);
    auto executor = co_await asio::this_coro::executor;
    co_return std::make_unique<SessionPacketConn>(std::move(executor), std::move(factory));
}

} // namespace tamsk::net
