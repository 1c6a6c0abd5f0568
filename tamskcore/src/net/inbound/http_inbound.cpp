#include "net/inbound/http_inbound.h"

#include "net/inbound/tunnel.h"
#include "net/io/net_error.h"
#include "net/io/with_timeout.h"
#include "net/outbound/chain_dialer.h"
#include "net/protocol/http_body.h"
#include "net/protocol/http_head.h"
#include "net/relay/first_reply_watch.h"
#include "net/relay/idle_watch.h"

namespace tamsk::net {

namespace {

std::string_view statusLine(TunnelFailure failure)
{
    switch (failure) {
    case TunnelFailure::none:
        return "200 Connection established";
    case TunnelFailure::rejected:
        return "403 Forbidden";
    case TunnelFailure::timedOut:
        return "504 Gateway Timeout";
    case TunnelFailure::refused:
    case TunnelFailure::unreachable:
        return "502 Bad Gateway";
    }
    return "502 Bad Gateway";
}

bool isIdempotent(std::string_view method)
{
    return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE" || method == "PUT" ||
           method == "DELETE";
}

std::string errorResponse(std::string_view status)
{
    return "HTTP/1.1 " + std::string(status) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

awaitable<void> sendError(Stream &client, std::string_view status)
{
    auto text = errorResponse(status);
    co_await client.write(asio::buffer(text));
    client.shutdownWrite();
}

awaitable<void> askForCredentials(Stream &client)
{
    const std::string text = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                             "Proxy-Authenticate: Basic realm=\"TamskCore\"\r\n"
                             "Connection: close\r\nContent-Length: 0\r\n\r\n";
    co_await client.write(asio::buffer(text));
    client.shutdownWrite();
}

// The upstream of a kept-alive plain HTTP connection: one target at a time.
struct Upstream
{
    std::string key;  // "host:port" it serves
    std::string line; // the outbound it goes through, and whether that is DIRECT, for the silence report
    bool direct = false;
    bool holdsClientEnd = false; // once the connection is a tunnel (see RelayOptions::holdClientEnd)
    StreamPtr stream;
    ReadBuffer buffer;
    ConnectionTracker::Registration registration;

    void reset()
    {
        if (stream)
            stream->close();
        stream.reset();
        buffer = ReadBuffer{};
        registration = {};
        key.clear();
    }
};

class HttpSession
{
public:
    HttpSession(const InboundContext &context, StreamPtr client, Metadata base, ReadBuffer buffered)
        : context_(context), client_(std::move(client)), base_(std::move(base)), buffer_(std::move(buffered))
    {
    }

    awaitable<void> run()
    {
        using namespace asio::experimental::awaitable_operators;
        try {
            // Plain requests run under an idle watch; a tunnel (CONNECT, or a protocol switch) has the relay's.
            std::function<void()> onIdle = [this] { closeAll(); };
            auto outcome = co_await (serveRequests() || watchIdle(activity_, context_.relay.idleTimeout, onIdle));
            if (outcome.index() == 0) {
                // A tunnel hands the client to a relay of its own (or has answered with an error): nothing is
                // left to close here.
                auto next = std::get<0>(outcome);
                if (next == Next::connect) {
                    co_await connect(*pendingConnect_);
                    co_return;
                }
                if (next == Next::switchProtocols) {
                    co_await switchProtocols();
                    co_return;
                }
            }
        } catch (const system_error &) {
            // The client or the upstream went away mid-message; nothing more to say to either.
        }
        closeAll();
        upstream_.reset();
    }

private:
    enum class Next
    {
        close,
        connect,
        switchProtocols
    };

    // Closes without destroying: a coroutine may still be suspended on either stream.
    void closeAll()
    {
        client_->close();
        if (upstream_.stream)
            upstream_.stream->close();
    }

    awaitable<Next> serveRequests()
    {
        try {
            for (bool first = true;; first = false) {
                if (!first && buffer_.empty() && !co_await waitForNextRequest())
                    co_return Next::close;
                if (!couldBeRequestLine(buffer_.view())) {
                    co_await sendError(*client_, "400 Bad Request");
                    co_return Next::close;
                }
                std::size_t headSize = 0;
                error_code headError;
                try {
                    headSize = co_await withTimeout(readHttpHead(buffer_, *client_, maxHttpHeadSize),
                                                    context_.handshakeTimeout);
                } catch (const system_error &e) {
                    headError = e.code();
                }
                if (headError) {
                    if (headError == NetErrc::messageTooLarge)
                        co_await sendError(*client_, "431 Request Header Fields Too Large");
                    co_return Next::close;
                }
                activity_.touch();
                auto request = parseRequestHead(buffer_.view().substr(0, headSize));
                if (!request) {
                    co_await sendError(*client_, "400 Bad Request");
                    co_return Next::close;
                }
                buffer_.consume(headSize);
                if (!admitted(*request)) {
                    co_await askForCredentials(*client_);
                    co_return Next::close;
                }
                if (request->method == "CONNECT") {
                    pendingConnect_ = std::move(request);
                    co_return Next::connect;
                }
                auto next = co_await forward(*request);
                if (next)
                    co_return *next;
            }
        } catch (const system_error &) {
            co_return Next::close;
        }
    }

    // Every request of a connection carries the credentials when the profile names users.
    bool admitted(const HttpRequestHead &request) const
    {
        if (!context_.credentials.required())
            return true;
        const auto *offered = request.headers.find("Proxy-Authorization");
        if (offered && context_.credentials.admitsProxyAuthorization(*offered))
            return true;
        context_.write(config::LogLevel::Warning,
                       "[HTTP] " + base_.sourceIp.to_string() + ":" + std::to_string(base_.sourcePort) +
                           (offered ? ": wrong proxy credentials" : ": no proxy credentials"));
        return false;
    }

    // Between requests: waits for the client's next one without holding anything but the sockets, and drops a
    // kept upstream that closes meanwhile (an origin's own keep-alive time-out) so that the next request does
    // not go to a dead connection. False when the client closes or stays silent too long.
    awaitable<bool> waitForNextRequest()
    {
        using namespace asio::experimental::awaitable_operators;
        const auto deadline = Clock::now() + context_.httpKeepAliveTimeout;
        for (;;) {
            const auto remaining = deadline - Clock::now();
            if (remaining <= Clock::duration::zero())
                co_return false;
            if (!upstream_.stream)
                co_return co_await withTimeoutQuiet(client_->waitReadable(), remaining);
            auto upstream = upstream_.stream;
            auto outcome = co_await (withTimeoutQuiet(client_->waitReadable(), remaining) || upstream->waitReadable());
            if (outcome.index() == 0)
                co_return std::get<0>(outcome);
            // An upstream that speaks out of turn is closing (or sending what no request asked for): either
            // way it serves no further request.
            context_.write(config::LogLevel::Debug, "[HTTP] " + upstream_.key + ": kept upstream connection closed");
            upstream_.reset();
        }
    }

    // Completes only when the client has gone (closed or reset) while its response is awaited; bytes it sends
    // meanwhile (a pipelined request) are kept for later.
    awaitable<void> clientGone()
    {
        while (buffer_.size() < maxHttpHeadSize)
            if (co_await buffer_.readMore(*client_, 4096))
                co_return;
        asio::steady_timer never(co_await asio::this_coro::executor, Clock::time_point::max());
        co_await never.async_wait(asTuple);
    }

    struct ResponseHead
    {
        std::size_t size = 0;
        error_code upstreamError; // the upstream failed or stayed silent before the head was complete
        std::string reason;       // upstreamError in words
        bool clientGone = false;
    };

    // Waits for the upstream's response head while watching the client. A fresh upstream silent past the
    // first-reply limit is reported, and still waited for.
    awaitable<ResponseHead> awaitResponseHead(bool fresh)
    {
        using namespace asio::experimental::awaitable_operators;
        // Both sides complete without throwing: `||` waits for the first to succeed, not for the first to end.
        auto outcome = co_await (readResponseHead(fresh) || clientGone());
        if (outcome.index() == 0)
            co_return std::get<0>(outcome);
        ResponseHead gone;
        gone.clientGone = true;
        co_return gone;
    }

    awaitable<ResponseHead> readResponseHead(bool fresh)
    {
        auto upstream = upstream_.stream;
        ResponseHead head;
        auto silence = std::make_shared<asio::steady_timer>(upstream->executor(), context_.firstReplyTimeout);
        if (fresh)
            silence->async_wait([log = context_.log, subject = "[HTTP] " + upstream_.key, line = upstream_.line,
                                 direct = upstream_.direct, limit = context_.firstReplyTimeout](error_code ec) {
                if (!ec)
                    reportSilence(log, subject, line, direct, limit);
            });
        try {
            head.size = co_await readHttpHead(upstream_.buffer, *upstream, maxHttpHeadSize);
        } catch (const system_error &e) {
            head.upstreamError = e.code();
            head.reason = userText(e);
        }
        silence->cancel();
        co_return head;
    }

    // Awaits `operation` for at most `timeout`; false on time-out or error.
    static awaitable<bool> withTimeoutQuiet(awaitable<error_code> operation, Clock::duration timeout)
    {
        try {
            auto ec = co_await withTimeout(std::move(operation), timeout);
            co_return !ec;
        } catch (const system_error &) {
            co_return false;
        }
    }

    awaitable<void> connect(const HttpRequestHead &request)
    {
        upstream_.reset();
        auto target = Destination::parseHostPort(request.target);
        if (!target || target->port == 0) {
            co_await sendError(*client_, "400 Bad Request");
            co_return;
        }
        auto metadata = base_;
        metadata.inboundType = "HTTPS";
        metadata.setDestination(*target);
        auto client = client_;
        // Named locals rather than temporaries inside the co_await expression (see asio_types.h).
        auto early = buffer_.take();
        std::function<awaitable<bool>(TunnelFailure)> reply = [client](TunnelFailure failure) -> awaitable<bool> {
            auto text = failure == TunnelFailure::none ? std::string("HTTP/1.1 200 Connection established\r\n\r\n")
                                                       : errorResponse(statusLine(failure));
            auto [ec, n] = co_await client->write(asio::buffer(text));
            co_return !ec && failure == TunnelFailure::none;
        };
        co_await serveTunnel(context_, client_, std::move(metadata), std::move(early), reply);
    }

    // Opens the upstream for `target` unless the current one already serves it; false after an error answer.
    awaitable<bool> openUpstream(const Destination &target)
    {
        auto key = target.toString();
        if (upstream_.stream && upstream_.key == key)
            co_return true;
        upstream_.reset();
        auto metadata = base_;
        metadata.inboundType = "HTTP";
        metadata.setDestination(target);
        RouteDecision route;
        error_code failure;
        std::string reason;
        tcp::endpoint firstHop;
        try {
            route = co_await withTimeout(context_.router->route(metadata), context_.dial.options.timeout);
            if (chainRejects(route.chain)) {
                failure = make_error_code(NetErrc::rejected);
                reason = chainRefusal(route.chain);
            } else {
                // The routed destination: a fake address has become its name.
                const auto routed = metadata.destination();
                upstream_.stream = co_await dialChain(route.chain, routed, context_.dial, &firstHop);
            }
        } catch (const system_error &e) {
            failure = e.code();
            reason = userText(e);
        }
        if (failure) {
            context_.write(config::LogLevel::Warning,
                           "[HTTP] " + key + ": " + (reason.empty() ? failure.message() : reason));
            co_await sendError(*client_, statusLine(classifyFailure(failure)));
            co_return false;
        }
        if (firstHop.port() != 0)
            metadata.remoteDestination = Destination::fromAddress(firstHop.address(), firstHop.port()).toString();
        auto executor = client_->executor();
        std::weak_ptr<Stream> weakClient = client_;
        std::weak_ptr<Stream> weakUpstream = upstream_.stream;
        upstream_.registration =
            context_.tracker->open(std::move(metadata), route, [executor, weakClient, weakUpstream] {
                asio::post(executor, [weakClient, weakUpstream] {
                    if (auto c = weakClient.lock())
                        c->close();
                    if (auto u = weakUpstream.lock())
                        u->close();
                });
            });
        upstream_.key = key;
        upstream_.line = route.chains.empty() ? std::string("?") : route.chains.front();
        upstream_.direct = chainIsDirect(route.chain);
        upstream_.holdsClientEnd = chainHoldsClientEnd(route.chain);
        co_return true;
    }

    // One request and its response; what comes next, or nullopt to read the next request.
    awaitable<std::optional<Next>> forward(HttpRequestHead request)
    {
        auto target = parseAbsoluteTarget(request.target);
        auto framing = requestFraming(request);
        if (!target || !framing) {
            co_await sendError(*client_, "400 Bad Request");
            co_return Next::close;
        }
        // The client's wish about the connection, which it may have addressed to the proxy.
        bool clientKeepsAlive = keepsAlive(request.versionMinor, request.headers);
        if (auto *proxyConnection = request.headers.find("Proxy-Connection")) {
            if (!request.headers.find("Connection"))
                request.headers.set("Connection", *proxyConnection);
            clientKeepsAlive = keepsAlive(request.versionMinor, request.headers);
        }
        request.headers.remove("Proxy-Authorization");
        // A WebSocket (or other protocol switch) passes through: its Upgrade goes on.
        const bool upgrade = request.headers.hasToken("Connection", "upgrade") && request.headers.find("Upgrade");
        removeHopByHopFields(request.headers, upgrade);
        // The proxy answers "100 Continue" itself: a client waiting for it would otherwise hold its body back
        // while the proxy waits for the body before it reads the upstream's answer.
        bool continueFirst = request.headers.hasToken("Expect", "100-continue") && framing->kind != BodyKind::none;
        if (continueFirst)
            request.headers.remove("Expect");
        // The target's own name for itself, whatever the client put in Host (RFC 9112, 3.2.2).
        request.headers.set("Host", target->authority);
        request.target = target->originForm;

        auto destination = Destination::fromHost(target->host, target->port);
        const auto key = destination.toString();
        // Only a request without a body can be sent again: its body has been passed on already.
        const bool replayable = isIdempotent(request.method) && framing->kind == BodyKind::none;
        auto head = request.serialize();
        std::function<void(std::size_t)> countUp = [this](std::size_t n) {
            upstream_.registration->meter().addUp(n);
            activity_.touch();
        };
        std::function<void(std::size_t)> countDown = [this](std::size_t n) {
            upstream_.registration->meter().addDown(n);
            activity_.touch();
        };
        ResponseHead responseHead;
        for (bool retried = false;; retried = true) {
            const bool reused = upstream_.stream && upstream_.key == key;
            responseHead = {};
            if (!co_await openUpstream(destination))
                co_return Next::close;
            try {
                co_await writeAll(*upstream_.stream, asio::buffer(head));
            } catch (const system_error &e) {
                responseHead = {0, e.code(), userText(e), false};
            }
            if (!responseHead.upstreamError) {
                countUp(head.size());
                if (continueFirst) {
                    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
                    co_await writeAll(*client_, asio::buffer(interim));
                }
                co_await forwardBody(*client_, buffer_, *upstream_.stream, *framing, countUp);
                responseHead = co_await awaitResponseHead(!reused);
            }
            if (responseHead.clientGone) {
                context_.write(config::LogLevel::Debug, "[HTTP] " + key + ": the client left before the answer");
                co_return Next::close;
            }
            if (!responseHead.upstreamError)
                break;
            // A kept connection the origin closed just as the request went out: once more on a fresh one.
            if (reused && replayable && !retried && upstream_.buffer.empty()) {
                context_.write(config::LogLevel::Debug, "[HTTP] " + key + ": kept upstream connection failed (" +
                                                            responseHead.reason + "); retrying");
                upstream_.reset();
                continue;
            }
            context_.write(config::LogLevel::Warning, "[HTTP] " + key + ": " + responseHead.reason);
            upstream_.reset();
            co_await sendError(*client_, "502 Bad Gateway");
            co_return Next::close;
        }

        for (auto headSize = responseHead.size;;) {
            auto response = parseResponseHead(upstream_.buffer.view().substr(0, headSize));
            if (!response) {
                co_await sendError(*client_, "502 Bad Gateway");
                co_return Next::close;
            }
            upstream_.buffer.consume(headSize);
            removeHopByHopFields(response->headers, response->status == 101);
            // Both framings: the transfer coding is the one followed here, and a client that took the length instead
            // would end the answer elsewhere (RFC 9112, 6.3).
            if (response->headers.find("Transfer-Encoding"))
                response->headers.remove("Content-Length");
            const auto forwardedHead = response->serialize();
            co_await writeAll(*client_, asio::buffer(forwardedHead));
            countDown(forwardedHead.size());
            if (response->status == 101)
                co_return Next::switchProtocols;
            if (response->status >= 100 && response->status < 200) {
                // Interim answers (100 Continue) precede the real one.
                headSize = co_await readHttpHead(upstream_.buffer, *upstream_.stream, maxHttpHeadSize);
                continue;
            }
            auto responseBody = responseFraming(*response, request.method);
            if (!responseBody)
                co_return Next::close;
            co_await forwardBody(*upstream_.stream, upstream_.buffer, *client_, *responseBody, countDown);
            bool upstreamKeepsAlive =
                keepsAlive(response->versionMinor, response->headers) && responseBody->kind != BodyKind::untilClose;
            if (!upstreamKeepsAlive)
                upstream_.reset();
            if (clientKeepsAlive && upstreamKeepsAlive)
                co_return std::nullopt;
            co_return Next::close;
        }
    }

    // After "101 Switching Protocols" the connection is a plain tunnel in both directions.
    awaitable<void> switchProtocols()
    {
        auto registration = std::make_shared<ConnectionTracker::Registration>(std::move(upstream_.registration));
        auto &meter = (*registration)->meter();
        auto fromUpstream = upstream_.buffer.take();
        if (!fromUpstream.empty()) {
            co_await writeAll(*client_, asio::buffer(fromUpstream));
            meter.addDown(fromUpstream.size());
        }
        auto fromClient = buffer_.take();
        if (!fromClient.empty()) {
            co_await writeAll(*upstream_.stream, asio::buffer(fromClient));
            meter.addUp(fromClient.size());
        }
        auto options = context_.relay;
        options.holdClientEnd = upstream_.holdsClientEnd;
        auto upstream = std::move(upstream_.stream);
        upstream_.reset();
        startRelay(client_, std::move(upstream), meter, options, std::move(registration));
    }

    const InboundContext &context_;
    StreamPtr client_;
    Metadata base_;
    ReadBuffer buffer_;
    Upstream upstream_;
    Activity activity_;
    std::optional<HttpRequestHead> pendingConnect_;
};

} // namespace

awaitable<void> serveHttpClient(const InboundContext &context, StreamPtr client, Metadata base, ReadBuffer buffered)
{
    HttpSession session(context, std::move(client), std::move(base), std::move(buffered));
    co_await session.run();
}

} // namespace tamsk::net
