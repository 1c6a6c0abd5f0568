#include "net/dns/dns_upstream.h"

#include "net/dns/idle_connections.h"
#include "net/io/net_error.h"
#include "net/io/tls_stream.h"
#include "net/protocol/length_prefixed.h"

#include <array>

namespace tamsk::net {

namespace {

// One open connection to the server; closed when dropped.
struct StreamConnection
{
    StreamPtr stream;
    bool reusable() const
    {
        return true;
    }
    ~StreamConnection()
    {
        if (stream)
            stream->close();
    }
};

// DNS over TCP and over TLS: the query and the reply each behind a two-byte length, one query at a time per
// connection. Idle connections are kept for the next queries; a kept connection the server closed meanwhile
// is replaced once.
class StreamUpstream final : public DnsUpstream
{
public:
    using DnsUpstream::DnsUpstream;

protected:
    awaitable<dns::Answer> ask(const std::string &name, std::uint16_t type) override
    {
        auto [id, query] = makeQuery(name, type);
        const std::vector<std::uint8_t> framed = lengthPrefixed(query);
        // Named locals rather than temporaries inside the co_await expression (see asio_types.h).
        IdleConnections<StreamConnection>::Open open = [this] { return this->open(); };
        IdleConnections<StreamConnection>::Use<dns::Answer> use =
            [&framed, id = id, &name, type](StreamConnection &connection) -> awaitable<dns::Answer> {
            auto &stream = *connection.stream;
            co_await writeAll(stream, asio::buffer(framed));
            std::array<std::uint8_t, 2> length{};
            co_await readExactly(stream, asio::buffer(length));
            std::vector<std::uint8_t> reply(std::size_t(length[0]) << 8 | length[1]);
            co_await readExactly(stream, asio::buffer(reply));
            co_return checkedAnswer(reply, id, name, type);
        };
        co_return co_await idle_.run(std::move(open), std::move(use));
    }

private:
    awaitable<std::unique_ptr<StreamConnection>> open()
    {
        const auto server = Destination::fromHost(address_.host, address_.port);
        auto connection = std::make_unique<StreamConnection>();
        connection->stream = co_await transport_.dial(server);
        if (address_.kind == UpstreamKind::tls) {
            TlsClientOptions options;
            options.serverName = address_.host;
            connection->stream = co_await TlsStream::connect(connection->stream, options);
        }
        co_return connection;
    }

    IdleConnections<StreamConnection> idle_;
};

} // namespace

std::shared_ptr<DnsUpstream> makeStreamUpstream(const UpstreamAddress &address, UpstreamTransport transport)
{
    return std::make_shared<StreamUpstream>(address, std::move(transport));
}

} // namespace tamsk::net
