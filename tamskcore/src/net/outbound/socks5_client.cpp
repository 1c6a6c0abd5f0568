/*
 * Runs the client half of a SOCKS5 exchange over a stream that already reaches the server, one
 * step at a time: the greeting with the offered methods, the server's choice, optional
 * username/password sub-negotiation, the request, then the reply. Each message is written or read
 * whole before the next step, so nothing else may use the stream meanwhile.
 */
#include "net/outbound/socks5_client.h"

#include "net/io/net_error.h"
#include "net/protocol/socks_address.h"

#include <array>

namespace tamsk::net {

namespace {

// Maps a failure reply to the nearest error; general failure (0x01) and any unknown code fall to
// upstreamRefused.
error_code replyError(std::uint8_t reply)
{
    switch (reply) {
    case socks5::replyNotAllowed:
        return make_error_code(NetErrc::rejected);
    case socks5::replyNetworkUnreachable:
        return asio::error::network_unreachable;
    case socks5::replyHostUnreachable:
        return asio::error::host_unreachable;
    case socks5::replyConnectionRefused:
        return asio::error::connection_refused;
    case socks5::replyTtlExpired:
        return make_error_code(NetErrc::timedOut);
    case socks5::replyCommandNotSupported:
        return make_error_code(NetErrc::unsupported);
    case socks5::replyAddressTypeNotSupported:
        return make_error_code(NetErrc::addressTypeNotSupported);
    default:
        return make_error_code(NetErrc::upstreamRefused);
    }
}

} // namespace

awaitable<Destination> socks5Handshake(Stream &stream, const std::optional<Socks5Credentials> &credentials,
                                       std::uint8_t command, const Destination &target)
{
    // A domain name travels with a one-byte length, so 256 bytes or more cannot be encoded.
    if (target.isDomain() && target.host.size() > 255)
        throwNetError(NetErrc::addressTypeNotSupported, "host name too long");
    std::vector<std::uint8_t> greeting{socks5::version, 1, socks5::methodNoAuth};
    if (credentials) {
        // Byte 1 counts the offered methods: no-auth alone, or no-auth and username/password when
        // credentials are given.
        greeting[1] = 2;
        greeting.push_back(socks5::methodUserPass);
    }
    co_await writeAll(stream, asio::buffer(greeting));

    std::array<std::uint8_t, 2> choice{};
    co_await readExactly(stream, asio::buffer(choice));
    if (choice[0] != socks5::version)
        throwNetError(NetErrc::protocolError, "not a SOCKS5 server");
    // Username/password is answered only if we offered it; any other choice but no-auth, 0xff
    // included, ends the handshake.
    if (choice[1] == socks5::methodUserPass && credentials) {
        const auto &user = credentials->username;
        const auto &pass = credentials->password;
        if (user.size() > 255 || pass.size() > 255)
            throwNetError(NetErrc::badConfiguration, "SOCKS5 credentials longer than 255 bytes");
        // Sub-negotiation version 1, then the length-prefixed username and password, hence the
        // 255-byte limit above.
        std::vector<std::uint8_t> auth{0x01, static_cast<std::uint8_t>(user.size())};
        auth.insert(auth.end(), user.begin(), user.end());
        auth.push_back(static_cast<std::uint8_t>(pass.size()));
        auth.insert(auth.end(), pass.begin(), pass.end());
        co_await writeAll(stream, asio::buffer(auth));
        std::array<std::uint8_t, 2> status{};
        co_await readExactly(stream, asio::buffer(status));
        // Only the status byte is checked; 0 means accepted.
        if (status[1] != 0x00)
            throwNetError(NetErrc::authenticationFailed);
    } else if (choice[1] != socks5::methodNoAuth) {
        throwNetError(NetErrc::authenticationFailed, "no acceptable SOCKS5 method");
    }

    std::vector<std::uint8_t> request{socks5::version, command, 0x00};
    appendSocksAddress(request, target);
    co_await writeAll(stream, asio::buffer(request));

    // Room for the longest reply: 3 header bytes, the address type, a length byte, a 255-byte name
    // and a 2-byte port, 262 in all.
    std::array<std::uint8_t, 4 + 256 + 2> reply{};
    // The first 5 bytes hold the header, the address type and the first address byte, enough to
    // learn how long the address is.
    co_await readExactly(stream, asio::buffer(reply.data(), 5));
    if (reply[0] != socks5::version)
        throwNetError(NetErrc::protocolError, "bad SOCKS5 reply");
    if (reply[1] != socks5::replySucceeded)
        throw system_error(replyError(reply[1]));
    std::span<const std::uint8_t> address(reply.data() + 3, 2);
    // The full address length comes from its first two bytes, or 0 when they make no sense; 2 are
    // already read, so a size of 7 reads 5 more.
    auto size = socksAddressSize(address);
    if (size == 0)
        throwNetError(NetErrc::protocolError, "bad SOCKS5 reply address");
    co_await readExactly(stream, asio::buffer(reply.data() + 5, size - 2));
    auto parsed = parseSocksAddress({reply.data() + 3, size});
    if (parsed.status != SocksAddressParse::Status::complete)
        throwNetError(NetErrc::protocolError, "bad SOCKS5 reply address");
    co_return parsed.destination;
}

} // namespace tamsk::net
