#include "net/dns/dns_upstream.h"

#include "net/io/net_error.h"
#include "net/io/tls_stream.h"

#include <array>

namespace tamsk::net {

namespace {

// DNS over TCP and over TLS: one connection per query, the query and the reply each behind a two-byte length.
class StreamUpstream final : public DnsUpstream
{
public:
    using DnsUpstream::DnsUpstream;

protected:
    awaitable<dns::Answer> ask(const std::string &name, std::uint16_t type) override
    {
        const auto server = Destination::fromHost(address_.host, address_.port);
        auto stream = co_await transport_.dial(server);
        struct Closer
        {
            StreamPtr &stream;
            ~Closer()
            {
                stream->close();
            }
        } closer{stream};
        if (address_.kind == UpstreamKind::tls) {
            TlsClientOptions options;
            options.serverName = address_.host;
            stream = co_await TlsStream::connect(stream, options);
        }
        auto [id, query] = makeQuery(name, type);
        std::vector<std::uint8_t> framed{static_cast<std::uint8_t>(query.size() >> 8),
                                         static_cast<std::uint8_t>(query.size())};
        framed.insert(framed.end(), query.begin(), query.end());
        co_await writeAll(*stream, asio::buffer(framed));
        std::array<std::uint8_t, 2> length{};
        co_await readExactly(*stream, asio::buffer(length));
        std::vector<std::uint8_t> reply(std::size_t(length[0]) << 8 | length[1]);
        co_await readExactly(*stream, asio::buffer(reply));
        co_return checkedAnswer(reply, id, name, type);
    }
};

} // namespace

std::shared_ptr<DnsUpstream> makeStreamUpstream(const UpstreamAddress &address, UpstreamTransport transport)
{
    return std::make_shared<StreamUpstream>(address, std::move(transport));
}

} // namespace tamsk::net
