#include "net/outbound/trojan_packet_conn.h"

#include "net/io/net_error.h"
#include "net/protocol/trojan_codec.h"

#include <cstring>

namespace tamsk::net {

namespace {
// Room read at a time: the largest packet (a 255-byte name, 65,535 bytes of payload) fits in five reads.
constexpr std::size_t readRoom = 16 * 1024;
} // namespace

TrojanPacketConn::TrojanPacketConn(StreamPtr stream) : stream_(std::move(stream)) {}

TrojanPacketConn::~TrojanPacketConn()
{
    close();
}

awaitable<error_code> TrojanPacketConn::send(const Destination &to, std::span<const std::uint8_t> payload)
{
    if (payload.size() > 0xFFFF)
        co_return make_error_code(NetErrc::messageTooLarge);
    std::vector<std::uint8_t> packet;
    packet.reserve(payload.size() + 262);
    appendTrojanPacket(packet, to, payload);
    auto [ec, n] = co_await stream_->write(asio::buffer(packet));
    co_return ec;
}

awaitable<std::tuple<error_code, Destination, std::size_t>> TrojanPacketConn::receive(std::span<std::uint8_t> buffer)
{
    using Status = TrojanPacketParse::Status;
    for (;;) {
        if (failure_)
            co_return std::tuple{failure_, Destination{}, std::size_t{0}};
        auto parse = parseTrojanPacket({received_.data() + offset_, received_.size() - offset_});
        if (parse.status == Status::invalid) {
            // Whatever follows cannot be framed again: the session is lost.
            failure_ = make_error_code(NetErrc::protocolError);
            continue;
        }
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
        received_.resize(old + readRoom);
        auto [ec, n] = co_await stream_->readSome(asio::buffer(received_.data() + old, readRoom));
        received_.resize(old + n);
        if (ec)
            failure_ = ec;
    }
}

awaitable<error_code> TrojanPacketConn::waitReadable()
{
    // Buffered bytes, a whole packet or a part of one, are for receive() to take on from.
    if (failure_ || offset_ < received_.size())
        co_return failure_;
    if (auto ec = co_await stream_->waitReadable())
        failure_ = ec;
    co_return failure_;
}

void TrojanPacketConn::close()
{
    stream_->close();
}

} // namespace tamsk::net
