#include "net/inbound/mixed_inbound.h"

#include "net/inbound/http_inbound.h"
#include "net/inbound/socks4_inbound.h"
#include "net/inbound/socks5_inbound.h"
#include "net/io/read_buffer.h"
#include "net/io/tcp_stream.h"
#include "net/io/with_timeout.h"

namespace tamsk::net {

awaitable<void> serveMixedClient(std::shared_ptr<const InboundContext> context, tcp::socket socket, tcp::endpoint peer,
                                 std::uint16_t inboundPort, InboundProtocols protocols)
{
    // Set once here: the relay needs it, and Asio then skips setting it for itself.
    error_code ec;
    socket.non_blocking(true, ec);
    if (ec)
        co_return;
    // The exact parameter type of the protocol handlers: no converted temporary in their co_await expressions.
    StreamPtr client = std::make_shared<TcpStream>(std::move(socket));

    Metadata base;
    base.sourceIp = normalizeAddress(peer.address());
    base.sourcePort = peer.port();
    base.inboundPort = inboundPort;

    try {
        ReadBuffer buffered;
        auto readError = co_await withTimeout(buffered.readMore(*client, 4096), context->handshakeTimeout);
        if (readError || buffered.empty()) {
            client->close();
            co_return;
        }
        const auto first = static_cast<std::uint8_t>(buffered.view().front());
        const bool socks = first == 0x05 || first == 0x04;
        if (first == 0x05 && protocols != InboundProtocols::httpOnly)
            co_await serveSocks5Client(*context, client, std::move(base), std::move(buffered));
        else if (first == 0x04 && protocols != InboundProtocols::httpOnly)
            co_await serveSocks4Client(*context, client, std::move(base), std::move(buffered));
        else if (!socks && protocols != InboundProtocols::socksOnly)
            co_await serveHttpClient(*context, client, std::move(base), std::move(buffered));
    } catch (const std::exception &e) {
        context->write(config::LogLevel::Debug, std::string("[Inbound] connection ended: ") + e.what());
    }
    // No explicit close: a relay may own the connection now; otherwise the last reference closes it.
}

} // namespace tamsk::net
