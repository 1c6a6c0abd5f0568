#pragma once

#include "net/io/read_buffer.h"
#include "net/outbound/chain_dialer.h"
#include "net/protocol/http_head.h"
#include "net/protocol/url.h"

namespace tamsk::net {

// A small HTTP/1.1 client over an outbound chain, for delay tests and rule-provider downloads.
class HttpClientConnection
{
public:
    // Dials the URL's host through `chain` (TLS for https, with certificate verification unless told not to).
    static awaitable<std::unique_ptr<HttpClientConnection>> open(const Url &url, const OutboundChain &chain,
                                                                 const DialContext &context, bool verifyTls = true);

    // The connection over a dialled stream, with TLS to `serverName` first (offering HTTP/1.1) when `tls`; the stream
    // is closed when the handshake fails.
    static awaitable<std::unique_ptr<HttpClientConnection>> over(StreamPtr stream, bool tls,
                                                                 const std::string &serverName, bool verifyTls);
    explicit HttpClientConnection(StreamPtr stream) : stream_(std::move(stream)) {}
    ~HttpClientConnection();

    // Sends one request and reads the response head (interim 1xx answers skipped).
    awaitable<HttpResponseHead> request(std::string_view method, const Url &url, const HttpHeaders &extra = {});
    // Reads the body of the last response (bounded); afterwards reusable() tells whether the connection can carry
    // another request.
    awaitable<std::string> readBody(const HttpResponseHead &head, std::string_view method, std::size_t maxSize);
    bool reusable() const
    {
        return reusable_;
    }

private:
    StreamPtr stream_;
    ReadBuffer buffer_;
    bool reusable_ = false;
};

struct HttpGetResult
{
    int status = 0;
    HttpHeaders headers;
    std::string body;
};

struct HttpGetOptions
{
    std::size_t maxBody = 64 * 1024 * 1024;
    Clock::duration timeout = std::chrono::seconds(30);
    int maxRedirects = 10; // as the application's own downloads; one more fails the download
    std::string userAgent = "TamskCore";
    bool verifyTls = true;
};

// GET with redirects; throws on transport errors, time-out, bodies over the bound, or more redirects than allowed.
awaitable<HttpGetResult> httpGet(const Url &url, const OutboundChain &chain, const DialContext &context,
                                 const HttpGetOptions &options = {});

} // namespace tamsk::net
