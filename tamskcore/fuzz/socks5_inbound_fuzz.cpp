// The SOCKS5 inbound: a client's greeting, user/password and request, served by the real handshake over a stream
// that hands out the input in pieces. Every request is routed to REJECT, so nothing is dialled.

#include "net/inbound/socks5_inbound.h"
#include "net/outbound/direct_outbound.h"
#include "support/scripted_stream.h"

#include <cstdint>

namespace {

using namespace tamsk::net;

class RejectingRouter final : public Router
{
public:
    awaitable<RouteDecision> route(Metadata &) override
    {
        co_return RouteDecision{.chain = {std::make_shared<RejectOutbound>("REJECT")}, .chains = {"REJECT"}};
    }
};

awaitable<void> serveClient(const InboundContext &context, StreamPtr client)
{
    Metadata base;
    base.sourceIp = asio::ip::make_address("127.0.0.1");
    co_await serveSocks5Client(context, client, base, ReadBuffer{});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: whether users are configured (bit 0), and the size of the pieces the client's bytes arrive in.
    const bool withUsers = data[0] & 1;
    const std::size_t pieceSize = 1 + (data[0] >> 1);
    const std::string_view input(reinterpret_cast<const char *>(data) + 1, size - 1);

    InboundContext context;
    context.router = std::make_shared<RejectingRouter>();
    if (withUsers)
        context.credentials = InboundCredentials(std::vector<tamsk::config::Credential>{{"user", "secret"}});
    tamsk::fuzz::runToCompletion([&](asio::any_io_executor executor) {
        return serveClient(context, std::make_shared<tamsk::fuzz::ScriptedStream>(executor, input, pieceSize));
    });
    return 0;
}
