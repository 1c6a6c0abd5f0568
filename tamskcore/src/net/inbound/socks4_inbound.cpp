/*
 * Reads a SOCKS4 or SOCKS4a request from the bytes already buffered plus whatever more the client
 * sends, all within the context's handshake timeout. It then either refuses the request with an
 * eight-byte reply or hands the destination to serveTunnel. readRequest parses the fixed
 * eight-byte head, then the NUL-terminated user id and, for 4a, a host name through readField. It
 * consumes the whole request from the buffer, so only bytes sent after it remain as early data.
 * For a request it accepts, the grant or refusal is written by the callback that serveTunnel calls
 * once the dial outcome is known.
 */
#include "net/inbound/socks4_inbound.h"

#include "net/inbound/tunnel.h"
#include "net/io/with_timeout.h"

#include <optional>

namespace tamsk::net {

namespace {

constexpr std::uint8_t version = 0x04;
constexpr std::uint8_t commandConnect = 0x01;
constexpr std::uint8_t granted = 0x5a;
constexpr std::uint8_t rejected = 0x5b;
// A user id or 4a host name longer than this is not a request.
constexpr std::size_t maxFieldSize = 255;

// Reads a NUL-terminated field starting at `from`; returns its size (without the NUL). Throws at eof.
awaitable<std::optional<std::size_t>> readField(Stream &client, ReadBuffer &buffer, std::size_t from)
{
    for (;;) {
        const auto view = buffer.view();
        // Searches only from `from` onward, and each pass after readMore scans the whole tail
        // again. A field that runs past maxFieldSize bytes without a NUL gives nullopt instead of
        // reading on: with from = 8 and 300 bytes buffered, 292 > 255.
        if (view.size() > from) {
            const auto end = view.find('\0', from);
            if (end != std::string_view::npos)
                co_return end - from;
            if (view.size() - from > maxFieldSize)
                co_return std::nullopt;
        }
        // Any read error, end of stream included, is thrown as system_error; serveSocks4Client
        // catches it and closes without a reply.
        if (auto ec = co_await buffer.readMore(client, 512))
            throw system_error(ec);
    }
}

// The request's destination; nullopt for a request to refuse.
awaitable<std::optional<Destination>> readRequest(Stream &client, ReadBuffer &buffer)
{
    while (buffer.size() < 8)
        if (auto ec = co_await buffer.readMore(client, 512))
            throw system_error(ec);
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(buffer.view().data());
    const bool connect = bytes[0] == version && bytes[1] == commandConnect;
    // The port is big-endian: bytes 0x1F, 0x90 give 8080.
    const std::uint16_t port = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    const asio::ip::address_v4 address({bytes[4], bytes[5], bytes[6], bytes[7]});
    // The user id is only skipped, never compared; credentials are handled by refusing outright in
    // serveSocks4Client.
    auto userSize = co_await readField(client, buffer, 8);
    if (!userSize)
        co_return std::nullopt;
    // Covers the head, the user id and its NUL: for a user id "bob", 8 + 3 + 1 = 12.
    std::size_t consumed = 8 + *userSize + 1;
    std::optional<Destination> destination;
    // SOCKS4a: 0.0.0.x (x not 0) says a host name follows the user id.
    const auto raw = address.to_bytes();
    if (raw[0] == 0 && raw[1] == 0 && raw[2] == 0 && raw[3] != 0) {
        auto nameSize = co_await readField(client, buffer, consumed);
        // An empty host name is refused as well.
        if (!nameSize || *nameSize == 0)
            co_return std::nullopt;
        destination = Destination::fromHost(std::string(buffer.view().substr(consumed, *nameSize)), port);
        consumed += *nameSize + 1;
    } else {
        destination = Destination::fromAddress(address, port);
    }
    // The whole request is consumed before the version, command and port are judged, so a BIND or
    // port-0 request is still read through its last NUL.
    buffer.consume(consumed);
    if (!connect || port == 0)
        co_return std::nullopt;
    co_return destination;
}

std::array<std::uint8_t, 8> reply(std::uint8_t code)
{
    return {0x00, code, 0, 0, 0, 0, 0, 0};
}

} // namespace

awaitable<void> serveSocks4Client(const InboundContext &context, StreamPtr client, Metadata base, ReadBuffer buffered)
{
    std::optional<Destination> destination;
    try {
        // A timeout, a read failure or an oversized field ends here with the client closed and no
        // reply.
        destination = co_await withTimeout(readRequest(*client, buffered), context.handshakeTimeout);
    } catch (const system_error &) {
        client->close();
        co_return;
    }
    if (destination && context.credentials.required()) {
        context.write(config::LogLevel::Warning, "[SOCKS4] " + base.sourceIp.to_string() + ":" +
                                                     std::to_string(base.sourcePort) +
                                                     ": refused, the port asks for a password SOCKS4 cannot carry");
        destination.reset();
    }
    if (!destination) {
        auto refusal = reply(rejected);
        co_await client->write(asio::buffer(refusal));
        client->close();
        co_return;
    }
    base.inboundType = "SOCKS4";
    base.setDestination(*destination);
    auto early = buffered.take();
    // Writes granted only for TunnelFailure::none. It returns true only when that write succeeded,
    // which serveTunnel uses to decide whether to relay or close the remote.
    std::function<awaitable<bool>(TunnelFailure)> answer = [client](TunnelFailure failure) -> awaitable<bool> {
        auto bytes = reply(failure == TunnelFailure::none ? granted : rejected);
        auto [ec, n] = co_await client->write(asio::buffer(bytes));
        co_return !ec && failure == TunnelFailure::none;
    };
    co_await serveTunnel(context, client, std::move(base), std::move(early), answer);
}

} // namespace tamsk::net
