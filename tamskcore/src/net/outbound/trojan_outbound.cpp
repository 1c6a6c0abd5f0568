#include "net/outbound/trojan_outbound.h"

#include "net/io/net_error.h"
#include "net/outbound/answer_stream.h"
#include "net/protocol/trojan_codec.h"

#include <cstring>

namespace tamsk::net {

namespace {

// The server sends nothing of its own: any first byte is the target's.
AnswerParse targetSpoke(std::span<const std::uint8_t>)
{
    return {AnswerParse::Status::complete, 0};
}

// Datagrams to any destination through one trojan session.
class TrojanPacketConn final : public PacketConn
{
public:
    explicit TrojanPacketConn(StreamPtr stream) : stream_(std::move(stream)) {}
    ~TrojanPacketConn() override
    {
        close();
    }

    awaitable<error_code> send(const Destination &to, std::span<const std::uint8_t> payload) override
    {
        if (payload.size() > 0xFFFF)
            co_return make_error_code(NetErrc::messageTooLarge);
        std::vector<std::uint8_t> packet;
        packet.reserve(payload.size() + 262);
        appendTrojanPacket(packet, to, payload);
        auto [ec, n] = co_await stream_->write(asio::buffer(packet));
        co_return ec;
    }

    awaitable<std::tuple<error_code, Destination, std::size_t>> receive(std::span<std::uint8_t> buffer) override
    {
        using Status = TrojanPacketParse::Status;
        for (;;) {
            auto parse = parseTrojanPacket({received_.data() + offset_, received_.size() - offset_});
            if (parse.status == Status::invalid)
                co_return std::tuple{make_error_code(NetErrc::protocolError), Destination{}, std::size_t{0}};
            if (parse.status == Status::complete) {
                auto n = std::min(parse.payloadSize, buffer.size());
                std::memcpy(buffer.data(), received_.data() + offset_ + parse.payloadOffset, n);
                offset_ += parse.payloadOffset + parse.payloadSize;
                co_return std::tuple{error_code{}, parse.address, n};
            }
            if (offset_ > 0) {
                received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(offset_));
                offset_ = 0;
            }
            auto old = received_.size();
            received_.resize(old + 16 * 1024);
            auto [ec, n] = co_await stream_->readSome(asio::buffer(received_.data() + old, 16 * 1024));
            received_.resize(old + n);
            if (ec)
                co_return std::tuple{ec, Destination{}, std::size_t{0}};
        }
    }

    awaitable<error_code> waitReadable() override
    {
        if (offset_ < received_.size())
            co_return error_code{};
        co_return co_await stream_->waitReadable();
    }

    void close() override
    {
        stream_->close();
    }

private:
    StreamPtr stream_;
    std::vector<std::uint8_t> received_;
    std::size_t offset_ = 0;
};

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
    co_await writeAll(*stream, asio::buffer(request));
    co_return std::make_shared<AnswerStream>(std::move(stream), targetSpoke,
                                             noAnswerWarning(context, name(), target, "a wrong password"));
}

awaitable<std::unique_ptr<PacketConn>> TrojanOutbound::openPacketConn(const DialContext &context) const
{
    auto stream = co_await dialServer(context);
    const auto anyAddress = Destination::fromAddress(asio::ip::address_v4::any(), 0);
    auto request = trojanRequest(passwordHash_, trojan_command::udpAssociate, anyAddress);
    co_await writeAll(*stream, asio::buffer(request));
    co_return std::make_unique<TrojanPacketConn>(std::move(stream));
}

} // namespace tamsk::net
