#include "net/dns/dns_upstream.h"

#include "net/dns/idle_connections.h"

#include "net/io/net_error.h"
#include "net/outbound/http_client.h"
#include "net/protocol/base64.h"

namespace tamsk::net {

namespace {

// RFC 8484's GET form carries the query as unpadded base64url.
std::string base64Url(std::span<const std::uint8_t> bytes)
{
    auto text = base64Encode(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    for (auto &c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// DNS over HTTPS (HTTP/1.1, GET with the query in the "dns" parameter). Idle connections are kept for the
// next queries; a kept connection the server closed meanwhile is replaced once.
class HttpsUpstream final : public DnsUpstream
{
public:
    HttpsUpstream(const UpstreamAddress &address, UpstreamTransport transport)
        : DnsUpstream(address, std::move(transport))
    {
        url_.https = true;
        url_.host = address_.host;
        url_.port = address_.port;
    }

protected:
    awaitable<dns::Answer> ask(const std::string &name, std::uint16_t type) override
    {
        auto [id, query] = makeQuery(name, type);
        auto url = url_;
        url.target =
            address_.path + (address_.path.find('?') == std::string::npos ? "?dns=" : "&dns=") + base64Url(query);
        // Named locals rather than temporaries inside the co_await expression (see asio_types.h).
        IdleConnections<HttpClientConnection>::Open open = [this] { return this->open(); };
        IdleConnections<HttpClientConnection>::Use<dns::Answer> use =
            [&url, id = id, &name, type](HttpClientConnection &connection) -> awaitable<dns::Answer> {
            HttpHeaders headers;
            headers.add("Accept", "application/dns-message");
            auto head = co_await connection.request("GET", url, headers);
            auto body = co_await connection.readBody(head, "GET", dns::streamLimit);
            if (head.status != 200)
                throwNetError(NetErrc::upstreamRefused, "DNS over HTTPS answered " + std::to_string(head.status));
            co_return checkedAnswer(std::span(reinterpret_cast<const std::uint8_t *>(body.data()), body.size()), id,
                                    name, type);
        };
        co_return co_await idle_.run(std::move(open), std::move(use));
    }

private:
    awaitable<std::unique_ptr<HttpClientConnection>> open()
    {
        const auto server = Destination::fromHost(address_.host, address_.port);
        co_return co_await HttpClientConnection::over(co_await transport_.dial(server), true, address_.host, true);
    }

    Url url_;
    IdleConnections<HttpClientConnection> idle_;
};

} // namespace

std::shared_ptr<DnsUpstream> makeHttpsUpstream(const UpstreamAddress &address, UpstreamTransport transport)
{
    return std::make_shared<HttpsUpstream>(address, std::move(transport));
}

} // namespace tamsk::net
