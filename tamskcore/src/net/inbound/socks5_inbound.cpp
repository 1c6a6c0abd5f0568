/*
 * Runs the server side of a SOCKS5 handshake over a client stream whose first bytes may already be
 * buffered, all within handshakeTimeout. The steps are method selection, then the user/password
 * sub-negotiation when the context requires credentials, then the request. handshake writes its
 * own refusals and returns nullopt, after which the client is shut down and closed. A CONNECT goes
 * to serveTunnel with a callback that writes the reply once the dial ends. A UDP ASSOCIATE builds
 * a UdpAssociation bound on the local address of this TCP connection, reports the association's
 * endpoint to the client and runs it until the association closes.
 */
#include "net/inbound/socks5_inbound.h"

#include "net/inbound/tunnel.h"
#include "net/inbound/udp_association.h"
#include "net/io/net_error.h"
#include "net/io/with_timeout.h"
#include "net/outbound/socks5_client.h"
#include "net/protocol/socks_address.h"

#include <algorithm>

namespace tamsk::net {

namespace {

std::uint8_t replyCode(TunnelFailure failure)
{
    // A value outside the listed failures falls through to the general failure code.
    switch (failure) {
    case TunnelFailure::none:
        return socks5::replySucceeded;
    case TunnelFailure::rejected:
        return socks5::replyNotAllowed;
    case TunnelFailure::timedOut:
        return socks5::replyTtlExpired;
    case TunnelFailure::refused:
        return socks5::replyConnectionRefused;
    case TunnelFailure::unreachable:
        return socks5::replyHostUnreachable;
    }
    return socks5::replyGeneralFailure;
}

std::vector<std::uint8_t> reply(std::uint8_t code, const Destination &bound)
{
    // The layout is VER, REP, RSV = 0, then the bound address in SOCKS form.
    std::vector<std::uint8_t> out{socks5::version, code, 0x00};
    appendSocksAddress(out, bound);
    return out;
}

const Destination unspecified = Destination::fromAddress(asio::ip::address_v4::any(), 0);

struct Request
{
    std::uint8_t command = 0;
    Destination destination;
};

// Reads until `size` bytes are buffered; throws at eof.
awaitable<void> need(Stream &client, ReadBuffer &buffer, std::size_t size)
{
    // Counts from the buffer's front, so callers must consume each earlier message first, as
    // handshake does after every step.
    while (buffer.size() < size)
        if (auto ec = co_await buffer.readMore(client, 512))
            throw system_error(ec);
}

const std::uint8_t *bytes(const ReadBuffer &buffer)
{
    return reinterpret_cast<const std::uint8_t *>(buffer.view().data());
}

// The user/password sub-negotiation (RFC 1929); false (after answering so) for wrong credentials.
awaitable<bool> checkCredentials(Stream &client, ReadBuffer &buffer, const InboundContext &context)
{
    // The message is VER ULEN UNAME PLEN PASSWD, and each length byte decides how much more to
    // wait for. With user "ab" and password "xyz": wait for 2 bytes, then 2 + 2 + 1 = 5, read PLEN
    // at index 4, then wait for 3 + 2 + 3 = 8.
    co_await need(client, buffer, 2);
    std::size_t userSize = bytes(buffer)[1];
    co_await need(client, buffer, 2 + userSize + 1);
    std::size_t passwordSize = bytes(buffer)[2 + userSize];
    co_await need(client, buffer, 3 + userSize + passwordSize);
    const auto view = buffer.view();
    // The version byte is judged only after the whole message has been read; a wrong version gets
    // the same failure status as wrong credentials.
    const bool admitted = bytes(buffer)[0] == 0x01 &&
                          context.credentials.admits(view.substr(2, userSize), view.substr(3 + userSize, passwordSize));
    buffer.consume(3 + userSize + passwordSize);
    std::uint8_t status[2] = {0x01, admitted ? std::uint8_t(0x00) : std::uint8_t(0x01)};
    co_await writeAll(client, asio::buffer(status));
    co_return admitted;
}

// Negotiation and request. Answers refusals itself and returns nullopt for them.
awaitable<std::optional<Request>> handshake(Stream &client, ReadBuffer &buffer, const InboundContext &context,
                                            const Metadata &base)
{
    co_await need(client, buffer, 2);
    // A wrong version is dropped without any answer.
    if (bytes(buffer)[0] != socks5::version)
        co_return std::nullopt;
    std::size_t methods = bytes(buffer)[1];
    co_await need(client, buffer, 2 + methods);
    const auto *offered = bytes(buffer) + 2;
    // Only one method is acceptable: user/password when credentials are required, otherwise no
    // authentication. A client offering only the other one gets methodNone, and zero offered
    // methods never agree.
    const std::uint8_t wanted = context.credentials.required() ? socks5::methodUserPass : socks5::methodNoAuth;
    const bool agreed = std::find(offered, offered + methods, wanted) != offered + methods;
    buffer.consume(2 + methods);
    std::uint8_t choice[2] = {socks5::version, agreed ? wanted : socks5::methodNone};
    co_await writeAll(client, asio::buffer(choice));
    const auto source = base.sourceIp.to_string() + ":" + std::to_string(base.sourcePort);
    if (!agreed) {
        if (context.credentials.required())
            context.write(config::LogLevel::Warning, "[SOCKS5] " + source + ": no user/password offered");
        co_return std::nullopt;
    }
    // checkCredentials runs only when user/password was the chosen method.
    if (wanted == socks5::methodUserPass && !co_await checkCredentials(client, buffer, context)) {
        context.write(config::LogLevel::Warning, "[SOCKS5] " + source + ": wrong proxy credentials");
        co_return std::nullopt;
    }

    // VER CMD RSV ATYP: an unknown address type is answered before waiting for anything more.
    co_await need(client, buffer, 4);
    Request request;
    if (bytes(buffer)[0] != socks5::version)
        co_return std::nullopt;
    request.command = bytes(buffer)[1];
    auto atyp = bytes(buffer)[3];
    // For the domain form, the fifth byte holds the name length, so it must be buffered before the
    // address can be sized; the other forms need only the type byte.
    if (atyp == socks_atyp::domain)
        co_await need(client, buffer, 5);
    auto addressSize = socksAddressSize({bytes(buffer) + 3, atyp == socks_atyp::domain ? 2u : 1u});
    // A size of zero is answered as an unsupported address type.
    if (addressSize == 0) {
        auto refusal = reply(socks5::replyAddressTypeNotSupported, unspecified);
        co_await writeAll(client, asio::buffer(refusal));
        co_return std::nullopt;
    }
    // The request is complete once the three leading bytes and addressSize bytes counted from ATYP
    // are buffered.
    co_await need(client, buffer, 3 + addressSize);
    auto parsed = parseSocksAddress({bytes(buffer) + 3, addressSize});
    // Consumed before the parse status is checked, so whatever remains in the buffer is data sent
    // after the request.
    buffer.consume(3 + addressSize);
    if (parsed.status != SocksAddressParse::Status::complete) {
        auto refusal = reply(socks5::replyGeneralFailure, unspecified);
        co_await writeAll(client, asio::buffer(refusal));
        co_return std::nullopt;
    }
    request.destination = parsed.destination;
    // The command is judged only after the full request is read; BIND and anything else get
    // commandNotSupported.
    if (request.command != socks5::commandConnect && request.command != socks5::commandUdpAssociate) {
        auto refusal = reply(socks5::replyCommandNotSupported, unspecified);
        co_await writeAll(client, asio::buffer(refusal));
        co_return std::nullopt;
    }
    co_return request;
}

} // namespace

awaitable<void> serveSocks5Client(const InboundContext &context, StreamPtr client, Metadata base, ReadBuffer buffered)
{
    std::optional<Request> request;
    try {
        // A timeout or read failure leaves `request` empty and is handled like a refusal.
        request = co_await withTimeout(handshake(*client, buffered, context, base), context.handshakeTimeout);
    } catch (const system_error &) {
    }
    if (!request) {
        client->shutdownWrite();
        client->close();
        co_return;
    }
    base.inboundType = "SOCKS5";

    if (request->command == socks5::commandConnect) {
        base.setDestination(request->destination);
        auto early = buffered.take();
        // Always reports the unspecified bound address. It returns true only for success whose
        // reply was written, so serveTunnel goes on to relay.
        std::function<awaitable<bool>(TunnelFailure)> answer = [client](TunnelFailure failure) -> awaitable<bool> {
            auto bytes = reply(replyCode(failure), unspecified);
            auto [ec, n] = co_await client->write(asio::buffer(bytes));
            co_return !ec && failure == TunnelFailure::none;
        };
        co_await serveTunnel(context, client, std::move(base), std::move(early), answer);
        co_return;
    }

    // UDP ASSOCIATE: the relay listens on the address the client reached us on.
    auto *socket = client->plainSocket();
    error_code ec;
    auto local = socket ? socket->local_endpoint(ec) : tcp::endpoint{};
    // Without a plain socket or its local endpoint there is no address to bind the relay on, and
    // the client is closed with no reply.
    if (!socket || ec) {
        client->close();
        co_return;
    }
    std::shared_ptr<UdpAssociation> association;
    try {
        // The constructor opens and binds a UDP socket on port 0 of that address, so the system
        // picks the port; a bind failure throws system_error.
        association = std::make_shared<UdpAssociation>(context, client, base, local.address());
    } catch (const system_error &) {
    }
    if (!association) {
        auto refusal = reply(socks5::replyGeneralFailure, unspecified);
        co_await client->write(asio::buffer(refusal));
        client->close();
        co_return;
    }
    auto bound = association->localEndpoint();
    // The success reply carries the picked address and port, where the client is to send its
    // datagrams.
    auto answer = reply(socks5::replySucceeded, Destination::fromAddress(bound.address(), bound.port()));
    auto [writeError, n] = co_await client->write(asio::buffer(answer));
    if (writeError) {
        // Closing the association also closes the control stream.
        association->close();
        co_return;
    }
    // Lasts until the TCP connection ends, the client loop ends or the idle timeout fires; the
    // association closes itself afterwards.
    co_await association->run();
}

} // namespace tamsk::net
