/*
 * The HTTP proxy hop. The constructor precomputes the Basic authorization value. connectOver
 * optionally wraps the server stream in TLS, sends a CONNECT for the target, and reads and checks
 * the proxy's response head. It returns the tunnel with any bytes already read past that head
 * replayed first.
 */
#include "net/outbound/http_outbound.h"

#include "net/io/net_error.h"
#include "net/io/prefixed_stream.h"
#include "net/io/read_buffer.h"
#include "net/io/tls_stream.h"
#include "net/protocol/base64.h"
#include "net/protocol/http_head.h"

namespace tamsk::net {

HttpOutbound::HttpOutbound(std::string name, Destination server, HttpProxySettings settings)
    : Outbound(std::move(name)), server_(std::move(server)), settings_(std::move(settings))
{
    if (settings_.credentials)
        authorization_ = "Basic " + base64Encode(settings_.credentials->first + ":" + settings_.credentials->second);
}

awaitable<StreamPtr> HttpOutbound::connectOver(StreamPtr toServer, const Destination &target, const DialContext &) const
{
    StreamPtr stream = std::move(toServer);
    if (settings_.tls) {
        TlsClientOptions options;
        // A configured SNI wins; otherwise the server's host text is used.
        options.serverName = settings_.sni.empty() ? server_.hostText() : settings_.sni;
        options.verifyCertificate = !settings_.skipCertVerify;
        options.alpn = {"http/1.1"};
        stream = co_await TlsStream::connect(std::move(stream), options);
    }

    HttpRequestHead request;
    request.method = "CONNECT";
    request.target = target.toString();
    request.headers.add("Host", request.target);
    if (!authorization_.empty())
        request.headers.add("Proxy-Authorization", authorization_);
    for (const auto &[name, value] : settings_.headers)
        request.headers.set(name, value);
    auto head = request.serialize();
    co_await writeAll(*stream, asio::buffer(head));

    ReadBuffer buffer;
    // The proxy's answer head may take at most 16 KiB.
    auto headSize = co_await readHttpHead(buffer, *stream, 16 * 1024);
    auto response = parseResponseHead(buffer.view().substr(0, headSize));
    if (!response)
        throwNetError(NetErrc::protocolError, "bad response from HTTP proxy");
    // 407 gets its own error so credential problems stand apart from other refusals; any other
    // status outside 200–299 becomes upstreamRefused.
    if (response->status == 407)
        throwNetError(NetErrc::authenticationFailed, "HTTP proxy wants authentication");
    if (response->status < 200 || response->status >= 300)
        throwNetError(NetErrc::upstreamRefused, "HTTP proxy answered " + std::to_string(response->status));
    buffer.consume(headSize);
    // Bytes the target sent right behind the proxy's answer belong to the tunnel.
    co_return PrefixedStream::wrap(std::move(stream), buffer.take());
}

} // namespace tamsk::net
