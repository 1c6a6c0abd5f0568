#include "net/outbound/trojan_packet_conn.h"

#include "net/io/net_error.h"
#include "net/protocol/trojan_codec.h"

#include <cstring>

namespace tamsk::net {

namespace {
// Room read at a time: the largest packet (a 255-byte name, 65,535 bytes of payload) fits in five reads.
constexpr std::size_t readRoom = 16 * 1024;
} // namespace

TrojanPacketConn::TrojanPacketConn(StreamPtr stream, SessionOpener openSession, std::string line, LogSink log)
    : stream_(std::move(stream)), openSession_(std::move(openSession)), line_(std::move(line)), log_(std::move(log)),
      sessionOpened_(stream_->executor()), readRoom_(readRoom)
{
}

TrojanPacketConn::~TrojanPacketConn()
{
    close();
}

void TrojanPacketConn::warn(const std::string &text) const
{
    if (log_)
        log_(config::LogLevel::Warning, "[UDP] " + line_ + ": " + text);
}

void TrojanPacketConn::loseSession(const error_code &why)
{
    warn("the server ended the UDP session (" + why.message() +
         "); what it carried is lost, the next datagram opens a new one");
    stream_->close();
    stream_.reset();
    received_.clear();
    offset_ = 0;
}

awaitable<void> TrojanPacketConn::awaitSession()
{
    sessionOpened_.expires_at(asio::steady_timer::time_point::max());
    co_await sessionOpened_.async_wait(asTuple);
}

awaitable<error_code> TrojanPacketConn::send(const Destination &to, std::span<const std::uint8_t> payload)
{
    if (payload.size() > 0xFFFF)
        co_return make_error_code(NetErrc::messageTooLarge);
    std::vector<std::uint8_t> packet;
    packet.reserve(payload.size() + 262);
    appendTrojanPacket(packet, to, payload);
    error_code failure;
    // A session the server has closed (unnoticed so far) fails the write: the datagram goes once more on a new one.
    for (int attempt = 0; attempt < 2 && !closed_; ++attempt) {
        if (!stream_) {
            try {
                auto opened = co_await openSession_();
                if (closed_) {
                    opened->close();
                    break;
                }
                stream_ = std::move(opened);
                openFailureTold_ = false;
                sessionOpened_.cancel();
            } catch (const system_error &e) {
                if (!std::exchange(openFailureTold_, true))
                    warn("a new UDP session cannot be opened: " + userText(e));
                co_return e.code();
            }
        }
        auto stream = stream_;
        auto [ec, n] = co_await stream->write(asio::buffer(packet));
        if (!ec)
            co_return ec;
        failure = ec;
        if (stream == stream_)
            loseSession(ec);
    }
    co_return closed_ ? error_code(asio::error::operation_aborted) : failure;
}

awaitable<std::tuple<error_code, Destination, std::size_t>> TrojanPacketConn::receive(std::span<std::uint8_t> buffer)
{
    using Status = TrojanPacketParse::Status;
    for (;;) {
        if (closed_)
            co_return std::tuple{error_code(asio::error::operation_aborted), Destination{}, std::size_t{0}};
        if (!stream_) {
            co_await awaitSession();
            continue;
        }
        auto parse = parseTrojanPacket({received_.data() + offset_, received_.size() - offset_});
        if (parse.status == Status::invalid) {
            // Whatever follows cannot be framed again: this session is lost.
            const auto lost = make_error_code(NetErrc::protocolError);
            loseSession(lost);
            co_return std::tuple{lost, Destination{}, std::size_t{0}};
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
        auto stream = stream_;
        auto [ec, n] = co_await stream->readSome(asio::buffer(readRoom_));
        if (stream != stream_)
            continue; // a session lost meanwhile: its bytes go with it
        if (ec) {
            loseSession(ec);
            co_return std::tuple{ec, Destination{}, std::size_t{0}};
        }
        received_.insert(received_.end(), readRoom_.begin(), readRoom_.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

awaitable<error_code> TrojanPacketConn::waitReadable()
{
    for (;;) {
        if (closed_)
            co_return error_code(asio::error::operation_aborted);
        if (!stream_) {
            co_await awaitSession();
            continue;
        }
        // Buffered bytes, a whole packet or a part of one, are for receive() to take on from.
        if (offset_ < received_.size())
            co_return error_code{};
        auto stream = stream_;
        co_await stream->waitReadable();
        // Readable, or failed: receive() tells which (and loses the session); one replaced meanwhile is waited on.
        if (stream == stream_)
            co_return error_code{};
    }
}

void TrojanPacketConn::close()
{
    closed_ = true;
    if (stream_)
        stream_->close();
    sessionOpened_.cancel();
}

} // namespace tamsk::net
