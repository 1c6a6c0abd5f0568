/*
 * Dials TCP connections. dialTcp resolves a destination, alternates the address families, drops
 * addresses that reach this core's own listeners, and passes the rest to connectFirst under one
 * time-out. connectFirst starts one attempt per endpoint, each after a head start or at once when
 * the previous attempt fails, and returns the first socket that connects. The attempts and the
 * dialing loop share a Race; attempts report by setting its fields and cancelling its timer, which
 * wakes the loop.
 */
#include "net/outbound/tcp_dialer.h"

#include "net/io/socket_mark.h"

#include "net/io/net_error.h"
#include "net/io/tcp_stream.h"
#include "net/io/with_timeout.h"

#include <optional>

namespace tamsk::net {

namespace {

// Shared by the dialing coroutine and its connection attempts.
struct Race
{
    explicit Race(const asio::any_io_executor &executor) : wake(executor) {}

    asio::steady_timer wake; // cancelled by an attempt to wake the dialer
    // Tells the dialer that a cancelled wait came from an attempt, not from outside.
    bool signalled = false;
    // Set when an attempt fails, so the dialer starts the next endpoint at once instead of waiting
    // out the delay.
    bool attemptFailed = false;
    // Set once the dialer has returned or thrown; attempts that end later then do nothing.
    bool finished = false;
    std::size_t running = 0;
    // The error of the latest failed attempt, thrown once all have failed.
    error_code lastError = asio::error::host_unreachable;
    // Set by the first attempt that connects; a later success leaves it alone, and its socket is
    // closed with the losers.
    std::optional<tcp::socket> winner;
    tcp::endpoint winnerEndpoint;
    // Every attempt's socket, kept so the dialer can close them on any exit.
    std::vector<std::shared_ptr<tcp::socket>> sockets;
};

// A socket for `endpoint`, marked for routing and in non-blocking mode (set once here: the relay needs it,
// and Asio then skips setting it for itself).
void openOutgoing(tcp::socket &socket, const tcp::endpoint &endpoint, error_code &ec)
{
    socket.open(endpoint.protocol(), ec);
    if (ec)
        return;
    markOutgoing(socket.native_handle());
    socket.non_blocking(true, ec);
}

void startAttempt(const std::shared_ptr<Race> &race, const tcp::endpoint &endpoint)
{
    auto executor = race->wake.get_executor();
    auto socket = std::make_shared<tcp::socket>(executor);
    error_code openError;
    openOutgoing(*socket, endpoint, openError);
    // Recorded and counted before the coroutine starts, so the dialer's running count is right at
    // its next check.
    race->sockets.push_back(socket);
    ++race->running;
    asio::co_spawn(
        executor,
        [race, socket, endpoint]() -> awaitable<void> {
            auto [ec] = co_await socket->async_connect(endpoint, asTuple);
            --race->running;
            if (race->finished)
                co_return;
            // The socket is moved out, leaving the shared_ptr in sockets with an emptied socket
            // that closing cannot harm.
            if (!ec && !race->winner) {
                race->winner.emplace(std::move(*socket));
                race->winnerEndpoint = endpoint;
            } else if (ec) {
                race->lastError = ec;
                race->attemptFailed = true;
            }
            // Cancelling the timer ends the dialer's wait; signalled lets the dialer tell this
            // from a cancellation from outside.
            race->signalled = true;
            race->wake.cancel();
        },
        asio::detached);
}

} // namespace

std::vector<asio::ip::address> interleaveFamilies(const std::vector<asio::ip::address> &addresses)
{
    if (addresses.empty())
        return {};
    std::vector<asio::ip::address> first;
    std::vector<asio::ip::address> second;
    // The first address decides which family leads. For v6a, v6b, v4a the result is v6a, v4a, v6b,
    // with the rest of the longer family kept in order at the end.
    bool firstIsV6 = addresses.front().is_v6();
    for (const auto &address : addresses)
        (address.is_v6() == firstIsV6 ? first : second).push_back(address);
    std::vector<asio::ip::address> ordered;
    for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size())
            ordered.push_back(first[i]);
        if (i < second.size())
            ordered.push_back(second[i]);
    }
    return ordered;
}

awaitable<tcp::socket> connectFirst(std::vector<tcp::endpoint> endpoints, const DialOptions &options,
                                    tcp::endpoint *connected)
{
    if (endpoints.empty())
        throw system_error(asio::error::host_unreachable);
    if (endpoints.size() == 1) {
        // Nothing to race: no attempt coroutine, no shared state, no timer.
        tcp::socket socket(co_await asio::this_coro::executor);
        error_code ec;
        openOutgoing(socket, endpoints.front(), ec);
        if (!ec)
            std::tie(ec) = co_await socket.async_connect(endpoints.front(), asTuple);
        if (ec)
            throw system_error(ec);
        if (connected)
            *connected = endpoints.front();
        co_return socket;
    }
    // Shared with every attempt, so it stays alive while attempts are still pending after this
    // coroutine ends.
    auto race = std::make_shared<Race>(co_await asio::this_coro::executor);
    struct CloseLosers
    {
        Race &race;
        // Runs on every exit (return, throw or destruction of the coroutine) and closes all
        // sockets; the winner's socket was already moved out.
        ~CloseLosers()
        {
            race.finished = true;
            error_code ignored;
            for (auto &socket : race.sockets)
                socket->close(ignored);
        }
    } closeLosers{*race};

    std::size_t next = 0;
    bool headStartOver = false;
    for (;;) {
        if (race->winner) {
            if (connected)
                *connected = race->winnerEndpoint;
            co_return std::move(*race->winner);
        }
        // A new attempt starts on the first pass, after a failed attempt, or when the head start
        // has run out; the flags are reset so each event starts one attempt.
        bool startNext = next == 0 || race->attemptFailed || headStartOver;
        race->attemptFailed = false;
        headStartOver = false;
        if (startNext && next < endpoints.size())
            startAttempt(race, endpoints[next++]);
        // No attempt is pending: try the next endpoint if one is left, else report the last error.
        if (race->running == 0) {
            if (next < endpoints.size())
                continue;
            throw system_error(race->lastError);
        }
        // The wait ends at the next head start, or, once every endpoint has been started, only
        // when an attempt signals: attemptDelay (250 ms by default) in concurrent mode,
        // sequentialFallback (3 s) otherwise.
        if (next < endpoints.size())
            race->wake.expires_after(options.concurrent ? options.attemptDelay : options.sequentialFallback);
        else
            race->wake.expires_at(Clock::time_point::max());
        race->signalled = false;
        // A timer that expires means the head start has run out; a cancellation without signalled
        // came from outside and aborts the dial.
        auto [ec] = co_await race->wake.async_wait(asTuple);
        if (!ec)
            headStartOver = true;
        else if (!race->signalled)
            throw system_error(asio::error::operation_aborted);
    }
}

std::optional<std::string> ownListenerRefusal(const OwnListeners *listeners, const Destination &target,
                                              const tcp::endpoint &endpoint)
{
    if (listeners == nullptr)
        return std::nullopt;
    // A role means the endpoint reaches one of the listeners; it is named in the message.
    const std::optional<std::string> role = listeners->reachedBy(endpoint);
    if (!role)
        return std::nullopt;
    return target.toString() + " leads to " + *role + ", which the core never dials for a client";
}

awaitable<tcp::socket> dialTcp(HostResolver &resolver, const Destination &destination, const DialOptions &options,
                               tcp::endpoint *connected, const OwnListeners *refused)
{
    // Resolution and connection run together under options.timeout; the socket is tuned only after
    // success.
    auto dial = [&]() -> awaitable<tcp::socket> {
        std::vector<asio::ip::address> addresses;
        if (destination.isDomain())
            addresses = interleaveFamilies(co_await resolver.resolve(destination.host));
        else
            addresses.push_back(destination.ip);
        std::vector<tcp::endpoint> endpoints;
        std::optional<std::string> refusal;
        for (const auto &address : addresses) {
            const tcp::endpoint endpoint(address, destination.port);
            // Endpoints that reach the core's own listeners are dropped; the refusal is thrown
            // only if no endpoint remains, otherwise the others are tried.
            if (auto why = ownListenerRefusal(refused, destination, endpoint))
                refusal = std::move(why);
            else
                endpoints.push_back(endpoint);
        }
        if (endpoints.empty() && refusal)
            throwNetError(NetErrc::rejected, *refusal);
        // An empty list without a refusal makes connectFirst throw host_unreachable.
        co_return co_await connectFirst(std::move(endpoints), options, connected);
    };
    auto socket = co_await withTimeout(dial(), options.timeout);
    tuneTcpSocket(socket, options.keepAliveSeconds);
    co_return socket;
}

} // namespace tamsk::net
