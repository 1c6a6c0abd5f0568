/*
 * Frames vless UDP datagrams on the session stream as a two-byte big-endian length followed by the
 * payload.
 */
#include "net/outbound/vless_datagram_session.h"

#include "net/io/net_error.h"
#include "net/protocol/length_prefixed.h"

#include <algorithm>

namespace tamsk::net {

awaitable<error_code> VlessDatagramSession::send(std::span<const std::uint8_t> payload)
{
    if (payload.size() > 0xFFFF)
        co_return make_error_code(NetErrc::messageTooLarge);
    // The size check above keeps the length within the two-byte prefix.
    const std::vector<std::uint8_t> framed = lengthPrefixed(payload);
    auto [ec, n] = co_await stream_->write(asio::buffer(framed));
    co_return ec;
}

awaitable<IoResult> VlessDatagramSession::receive(std::span<std::uint8_t> buffer)
{
    std::uint8_t length[2];
    try {
        co_await readExactly(*stream_, asio::buffer(length));
        // For example, length bytes 0x01 0x02 give 258.
        const std::size_t size = (std::size_t(length[0]) << 8) | length[1];
        if (size <= buffer.size()) {
            co_await readExactly(*stream_, asio::buffer(buffer.data(), size));
            co_return IoResult{error_code{}, size};
        }
        // A payload longer than the caller's buffer is still read whole, so the next length prefix
        // is found in the right place; only the first buffer.size() bytes are handed out.
        std::vector<std::uint8_t> payload(size);
        co_await readExactly(*stream_, asio::buffer(payload));
        std::copy_n(payload.begin(), buffer.size(), buffer.begin());
        co_return IoResult{error_code{}, buffer.size()};
    } catch (const system_error &e) {
        co_return IoResult{e.code(), 0};
    }
}

void VlessDatagramSession::close()
{
    stream_->close();
}

} // namespace tamsk::net
