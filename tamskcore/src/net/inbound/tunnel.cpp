#include "net/inbound/tunnel.h"

#include "net/io/net_error.h"
#include "net/io/with_timeout.h"
#include "net/outbound/chain_dialer.h"
#include "net/relay/first_reply_watch.h"

namespace tamsk::net {

TunnelFailure classifyFailure(const error_code &error)
{
    if (error == NetErrc::rejected)
        return TunnelFailure::rejected;
    if (error == NetErrc::timedOut || error == asio::error::timed_out)
        return TunnelFailure::timedOut;
    if (error == asio::error::connection_refused)
        return TunnelFailure::refused;
    return TunnelFailure::unreachable;
}

awaitable<void> serveTunnel(const InboundContext &context, StreamPtr client, Metadata metadata,
                            std::vector<std::uint8_t> early, const std::function<awaitable<bool>(TunnelFailure)> &reply,
                            const asio::any_io_executor &bulkWriter)
{
    RouteDecision route;
    StreamPtr remote;
    error_code failure;
    std::string reason;
    tcp::endpoint firstHop;
    try {
        route = co_await withTimeout(context.router->route(metadata), context.dial.options.timeout);
        if (chainRejects(route.chain)) {
            failure = make_error_code(NetErrc::rejected);
            reason = chainRefusal(route.chain);
        } else {
            remote = co_await dialChain(route.chain, metadata.destination(), context.dial, &firstHop);
        }
    } catch (const system_error &e) {
        failure = e.code();
        reason = userText(e);
    }
    if (failure) {
        // A rule's REJECT is routine; everything else is a failure the user may have to act on.
        const bool routine = failure == NetErrc::rejected && reason.empty();
        context.write(routine ? config::LogLevel::Debug : config::LogLevel::Warning,
                      "[TCP] " + metadata.destination().toString() + " via " +
                          (route.chains.empty() ? std::string("?") : route.chains.front()) + ": " +
                          (reason.empty() ? failure.message() : reason));
        co_await reply(classifyFailure(failure));
        co_return;
    }
    if (firstHop.port() != 0)
        metadata.remoteDestination = Destination::fromAddress(firstHop.address(), firstHop.port()).toString();
    auto executor = client->executor();
    std::weak_ptr<Stream> weakClient = client;
    std::weak_ptr<Stream> weakRemote = remote;
    auto closer = [executor, weakClient, weakRemote] {
        asio::post(executor, [weakClient, weakRemote] {
            if (auto c = weakClient.lock())
                c->close();
            if (auto r = weakRemote.lock())
                r->close();
        });
    };
    // For a warning that rarely comes: put together only then.
    auto destination = metadata.destination();
    auto via = route.chains.empty() ? std::string("?") : route.chains.front();
    if (context.writes(config::LogLevel::Info))
        context.write(config::LogLevel::Info,
                      "[TCP] " + metadata.sourceIp.to_string() + ":" + std::to_string(metadata.sourcePort) + " --> " +
                          metadata.destination().toString() + " match " + route.rule +
                          (route.rulePayload.empty() ? "" : "(" + route.rulePayload + ")") + " using " +
                          (route.chains.empty() ? std::string() : route.chains.front()));
    auto registration =
        std::make_shared<ConnectionTracker::Registration>(context.tracker->open(std::move(metadata), route, closer));
    auto &meter = (*registration)->meter();
    // Recorded before the client hears of success, so that a client acting on the reply finds its connection
    // listed; a client gone by then takes the record with it.
    if (!co_await reply(TunnelFailure::none)) {
        remote->close();
        co_return;
    }
    if (!early.empty()) {
        auto [ec, n] = co_await remote->write(asio::buffer(early));
        if (ec) {
            remote->close();
            client->close();
            co_return;
        }
        meter.addUp(early.size());
    }
    // A remote that stays silent is reported, not cut: long polls and uploads answered at their end are ordinary.
    watchFirstReply(executor, registration, context.firstReplyTimeout,
                    [log = context.log, subject = "[TCP] " + destination.toString(), via = std::move(via),
                     direct = chainIsDirect(route.chain),
                     limit = context.firstReplyTimeout] { reportSilence(log, subject, via, direct, limit); });
    // The relay takes the connection over; this coroutine and its callers end and free their frames.
    auto options = context.relay;
    options.holdClientEnd = chainHoldsClientEnd(route.chain);
    if (bulkWriter)
        options.bulkWriter = bulkWriter;
    startRelay(std::move(client), std::move(remote), meter, options, std::move(registration));
}

} // namespace tamsk::net
