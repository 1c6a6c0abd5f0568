/*
 * The small HTTP/1.1 client. open dials the URL's host through a chain, and over adds TLS. request
 * writes one head and returns the first non-interim response; readBody then reads that response's
 * body and decides reuse. Leftover bytes wait in buffer_ between head and body, so request and
 * readBody must be called in that order on the same object. httpGet adds redirects on top, opening
 * a fresh connection for every hop and bounding the whole exchange, redirects included, by one
 * timeout.
 */
#include "net/outbound/http_client.h"

#include "net/io/net_error.h"
#include "net/io/tls_stream.h"
#include "net/io/with_timeout.h"
#include "net/protocol/http_body.h"

namespace tamsk::net {

awaitable<std::unique_ptr<HttpClientConnection>> HttpClientConnection::open(const Url &url, const OutboundChain &chain,
                                                                            const DialContext &context, bool verifyTls)
{
    const auto target = Destination::fromHost(url.host, url.port);
    // The TLS server name is the URL's host, not the resolved address.
    co_return co_await over(co_await dialChain(chain, target, context), url.https, url.host, verifyTls);
}

awaitable<std::unique_ptr<HttpClientConnection>>
HttpClientConnection::over(StreamPtr stream, bool tls, const std::string &serverName, bool verifyTls)
{
    if (tls) {
        TlsClientOptions options;
        options.serverName = serverName;
        options.verifyCertificate = verifyTls;
        options.alpn = {"http/1.1"};
        try {
            stream = co_await TlsStream::connect(stream, options);
        } catch (...) {
            // Closes the dialled stream before rethrowing the handshake error.
            stream->close();
            throw;
        }
    }
    co_return std::make_unique<HttpClientConnection>(std::move(stream));
}

HttpClientConnection::~HttpClientConnection()
{
    // Closing in the destructor ends the stream whenever the connection object goes away,
    // including when an exception unwinds past it.
    stream_->close();
}

awaitable<HttpResponseHead> HttpClientConnection::request(std::string_view method, const Url &url,
                                                          const HttpHeaders &extra)
{
    HttpRequestHead request;
    request.method = std::string(method);
    request.target = url.target;
    request.headers.add("Host", url.hostHeader());
    for (const auto &header : extra.list())
        request.headers.set(header.name, header.value);
    if (!request.headers.find("Connection"))
        request.headers.add("Connection", "keep-alive");
    auto head = request.serialize();
    // Stays false until readBody finishes, so an exchange that fails or is abandoned midway leaves
    // the connection not reusable.
    reusable_ = false;
    co_await writeAll(*stream_, asio::buffer(head));
    for (;;) {
        auto size = co_await readHttpHead(buffer_, *stream_, maxHttpHeadSize);
        auto response = parseResponseHead(buffer_.view().substr(0, size));
        buffer_.consume(size);
        if (!response)
            throwNetError(NetErrc::protocolError, "bad HTTP response");
        // A 1xx answer such as 100 Continue is followed by the real response, so the loop reads
        // another head; 101 is returned as it is.
        if (response->status >= 100 && response->status < 200 && response->status != 101)
            continue;
        co_return *response;
    }
}

awaitable<std::string> HttpClientConnection::readBody(const HttpResponseHead &head, std::string_view method,
                                                      std::size_t maxSize)
{
    auto framing = responseFraming(head, method);
    if (!framing)
        throwNetError(NetErrc::protocolError, "ambiguous response length");
    auto body = co_await tamsk::net::readBody(*stream_, buffer_, *framing, maxSize);
    // A close-delimited body uses up the connection, so it is never reusable; otherwise the
    // response's keep-alive rules decide.
    reusable_ = framing->kind != BodyKind::untilClose && keepsAlive(head.versionMinor, head.headers);
    co_return body;
}

awaitable<HttpGetResult> httpGet(const Url &url, const OutboundChain &chain, const DialContext &context,
                                 const HttpGetOptions &options)
{
    // The lambda captures by reference and is awaited before httpGet returns, so url, chain,
    // context and options outlive it.
    auto fetch = [&]() -> awaitable<HttpGetResult> {
        auto current = url;
        for (int redirects = 0;; ++redirects) {
            auto connection = co_await HttpClientConnection::open(current, chain, context, options.verifyTls);
            HttpHeaders headers;
            headers.add("User-Agent", options.userAgent);
            headers.add("Accept", "*/*");
            headers.add("Connection", "close");
            auto head = co_await connection->request("GET", current, headers);
            bool redirect = head.status == 301 || head.status == 302 || head.status == 303 || head.status == 307 ||
                            head.status == 308;
            // A redirect without a Location that resolves is treated as the final response, and
            // its body is returned.
            if (redirect) {
                if (auto *location = head.headers.find("Location"))
                    if (auto next = current.resolve(*location)) {
                        // With maxRedirects 10, ten redirects are followed (counter 0 through 9),
                        // and a redirect seen with the counter at 10 throws.
                        if (redirects == options.maxRedirects)
                            throwNetError(NetErrc::protocolError, "too many redirects (more than " +
                                                                      std::to_string(options.maxRedirects) + ")");
                        current = *next;
                        continue;
                    }
            }
            HttpGetResult result;
            result.status = head.status;
            // The body is read before the headers are moved out, since readBody works from the
            // head.
            result.body = co_await connection->readBody(head, "GET", options.maxBody);
            result.headers = std::move(head.headers);
            co_return result;
        }
    };
    co_return co_await withTimeout(fetch(), options.timeout);
}

} // namespace tamsk::net
