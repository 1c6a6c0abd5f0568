#include "external_controller/external_controller.h"

#include "control/event_hub.h"
#include "data_plane/data_plane.h"
#include "external_controller/controller_access.h"
#include "external_controller/controller_api.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <list>
#include <set>

namespace tamsk::external_controller {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t maxConnections = 64;
// Connections whose first request has not been let in yet (no secret seen): a few of the slots, briefly, the oldest
// giving way to newcomers, so that slow or silent clients never keep out one that has the secret.
constexpr std::size_t maxPendingConnections = 8;
constexpr auto pendingHeadTime = std::chrono::seconds(3);
constexpr std::size_t maxHeadBytes = 8 * 1024;
constexpr std::size_t maxBodyBytes = 64 * 1024;
constexpr auto requestTime = std::chrono::seconds(10);
// After an answer given before the request was read to its end, what the client still sends is read and dropped
// this long: closing on unread bytes resets the connection, and the client loses the answer.
constexpr auto lingerTime = std::chrono::seconds(2);
constexpr auto writeTime = std::chrono::seconds(10);
constexpr auto acceptBackOff = std::chrono::milliseconds(100);
// Log lines waiting for a slow reader; beyond this the newest are dropped.
constexpr std::size_t maxQueuedLogLines = 512;

constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

Response jsonResponse(const Request &request, int status, const Json &body)
{
    Response response{static_cast<http::status>(status), request.version()};
    response.set(http::field::server, "TamskCore");
    response.set(http::field::cache_control, "no-store");
    if (!body.is_null()) {
        response.set(http::field::content_type, "application/json");
        response.body() = dumpCompact(body);
    }
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

// Lets a page on this machine's loopback addresses read the answers (preflights included).
void allowOrigin(Response &response, std::string_view origin)
{
    if (origin.empty())
        return;
    response.set(http::field::access_control_allow_origin, origin);
    response.set(http::field::vary, "Origin");
}

} // namespace

struct ExternalController::State : std::enable_shared_from_this<State>
{
    State(asio::any_io_executor executorIn, control::ControlPlane &control, data_plane::DataPlane &dataPlaneIn,
          control::EventHub &eventsIn)
        : executor(std::move(executorIn)), api(control, dataPlaneIn), dataPlane(dataPlaneIn), events(eventsIn)
    {
    }

    asio::any_io_executor executor;
    ControllerApi api;
    data_plane::DataPlane &dataPlane;
    control::EventHub &events;

    std::string address; // as configured, empty while closed
    bool allowLan = false;
    std::string secret;
    std::shared_ptr<tcp::acceptor> acceptor;
    std::set<std::shared_ptr<beast::tcp_stream>> connections;
    struct PendingConnection
    {
        std::shared_ptr<beast::tcp_stream> connection;
        bool heard = false; // it has sent bytes, and they were read
    };
    std::list<PendingConnection> pending; // of `connections`, oldest first
    std::set<std::uint64_t> logWatches;
    bool stopped = false;

    void closeConnections()
    {
        for (const auto &connection : connections) {
            boost::system::error_code ignored;
            connection->socket().shutdown(tcp::socket::shutdown_both, ignored);
            connection->socket().close(ignored);
        }
        connections.clear();
        pending.clear();
        for (const auto id : logWatches)
            events.unwatchLogs(id);
        logWatches.clear();
    }

    void closeListener()
    {
        if (acceptor) {
            boost::system::error_code ignored;
            acceptor->close(ignored);
            acceptor.reset();
        }
    }

    static asio::awaitable<void> acceptLoop(std::shared_ptr<State> self, std::shared_ptr<tcp::acceptor> acceptor)
    {
        asio::steady_timer backOff(self->executor);
        while (acceptor->is_open()) {
            auto [error, socket] = co_await acceptor->async_accept(tuple);
            if (error == asio::error::operation_aborted || !acceptor->is_open())
                co_return;
            if (error) {
                // Out of descriptors, most likely: wait for some to be freed instead of spinning.
                backOff.expires_after(acceptBackOff);
                co_await backOff.async_wait(tuple);
                continue;
            }
            if (!self->makeRoom()) {
                boost::system::error_code ignored;
                socket.close(ignored);
                continue;
            }
            auto connection = std::make_shared<beast::tcp_stream>(std::move(socket));
            self->connections.insert(connection);
            self->pending.push_back({connection});
            asio::co_spawn(self->executor, serve(self, connection), asio::detached);
        }
    }

    // Room for one more connection: the oldest pending one gives way when the pending hold their whole share, or
    // every slot. False when every slot is held by a connection that was let in.
    bool makeRoom()
    {
        if (!pending.empty() && (pending.size() >= maxPendingConnections || connections.size() >= maxConnections))
            drop(std::shared_ptr(oldestPendingToDrop()));
        return connections.size() < maxConnections;
    }

    // The pending connection that gives way. One whose bytes wait in its socket is not slow: its head has just not
    // been read yet, which a burst of newcomers accepted first can delay. Of the others, the oldest that stalled in
    // its head goes first, then the oldest not heard from yet (a preconnect, or a client its system has not run since
    // its connect); the oldest of all when every one has bytes waiting.
    const std::shared_ptr<beast::tcp_stream> &oldestPendingToDrop() const
    {
        const PendingConnection *silent = nullptr;
        for (const auto &candidate : pending) {
            boost::system::error_code error;
            if (candidate.connection->socket().available(error) != 0 && !error)
                continue;
            if (candidate.heard)
                return candidate.connection;
            if (!silent)
                silent = &candidate;
        }
        return (silent ? *silent : pending.front()).connection;
    }

    // The connection's entry among the pending; end() once it was let in or is gone.
    std::list<PendingConnection>::iterator findPending(const std::shared_ptr<beast::tcp_stream> &connection)
    {
        return std::find_if(pending.begin(), pending.end(),
                            [&](const PendingConnection &candidate) { return candidate.connection == connection; });
    }

    // No longer pending: let in, or gone.
    void leavePending(const std::shared_ptr<beast::tcp_stream> &connection)
    {
        if (auto entry = findPending(connection); entry != pending.end())
            pending.erase(entry);
    }

    void drop(const std::shared_ptr<beast::tcp_stream> &connection)
    {
        boost::system::error_code ignored;
        connection->socket().shutdown(tcp::socket::shutdown_both, ignored);
        connection->socket().close(ignored);
        connections.erase(connection);
        leavePending(connection);
    }

    // Who may ask: the Host header, the page's origin, the secret. A response when the request is refused
    // (or is a preflight, which needs no secret).
    std::optional<Response> refusal(const Request &request) const
    {
        const auto origin = std::string_view(request[http::field::origin]);
        if (request.count(http::field::host) > 1 || request.count(http::field::origin) > 1)
            return jsonResponse(request, 400, Json{{"message", "more than one Host or Origin header"}});
        if (!hostAllowed(request[http::field::host]))
            return jsonResponse(request, 403, Json{{"message", "the Host header must name an address"}});
        // Pages load images and scripts without an Origin; their browser still names the kind of site.
        const bool otherSite = origin.empty() && beast::iequals(request["Sec-Fetch-Site"], "cross-site");
        if (!originAllowed(origin) || otherSite)
            return jsonResponse(request, 403, Json{{"message", "requests from pages of other sites are refused"}});
        if (request.method() == http::verb::options) {
            auto response = jsonResponse(request, 204, Json());
            allowOrigin(response, origin);
            response.set(http::field::access_control_allow_methods, "GET, PUT, PATCH, DELETE");
            response.set(http::field::access_control_allow_headers, "Authorization, Content-Type");
            response.set(http::field::access_control_max_age, "600");
            return response;
        }
        if (!bearerAdmits(request[http::field::authorization], secret)) {
            auto response = jsonResponse(request, 401, Json{{"message", "unauthorized"}});
            response.set(http::field::www_authenticate, "Bearer");
            allowOrigin(response, origin);
            return response;
        }
        return std::nullopt;
    }

    static asio::awaitable<bool> write(beast::tcp_stream &connection, Response &response)
    {
        connection.expires_after(writeTime);
        auto [error, bytes] = co_await http::async_write(connection, response, tuple);
        co_return !error;
    }

    // Sends an answer given before the request was read to its end and ends the connection.
    static asio::awaitable<void> answerAndClose(beast::tcp_stream &connection, Response &response)
    {
        response.keep_alive(false);
        if (!co_await write(connection, response))
            co_return;
        boost::system::error_code ignored;
        connection.socket().shutdown(tcp::socket::shutdown_send, ignored);
        connection.expires_after(lingerTime);
        std::array<char, 16 * 1024> dropped;
        for (;;) {
            auto [error, bytes] = co_await connection.async_read_some(asio::buffer(dropped), tuple);
            if (error)
                break;
        }
    }

    static asio::awaitable<void> serve(std::shared_ptr<State> self, std::shared_ptr<beast::tcp_stream> connection)
    {
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.header_limit(maxHeadBytes);
            parser.body_limit(maxBodyBytes);
            const bool admitted = self->findPending(connection) == self->pending.end();
            connection->expires_after(admitted ? requestTime : pendingHeadTime);
            if (!admitted && buffer.size() == 0) {
                // The first bytes, read on their own: from then on the client has been heard from.
                auto [error, bytes] = co_await connection->async_read_some(buffer.prepare(maxHeadBytes), tuple);
                if (error)
                    break;
                buffer.commit(bytes);
                if (auto entry = self->findPending(connection); entry != self->pending.end())
                    entry->heard = true;
            }
            auto [error, bytes] = co_await http::async_read_header(*connection, buffer, parser, tuple);
            // The head decides who may ask; only then is the body read.
            if (!error) {
                if (auto refused = self->refusal(parser.get())) {
                    co_await answerAndClose(*connection, *refused);
                    break;
                }
                self->leavePending(connection);
                connection->expires_after(requestTime);
                auto [bodyError, bodyBytes] = co_await http::async_read(*connection, buffer, parser, tuple);
                error = bodyError;
            }
            if (error) {
                const int status = error == http::error::header_limit ? 431
                                   : error == http::error::body_limit ? 413
                                                                      : 0;
                if (status && !self->stopped) {
                    Request unread;
                    auto response = jsonResponse(unread, status, Json{{"message", "request too large"}});
                    co_await answerAndClose(*connection, response);
                }
                break;
            }
            auto request = parser.release();
            ApiRequest asked{std::string(request.method_string()), std::string(request.target()), request.body()};
            auto answering = self->api.handle(asked);
            auto answer = co_await std::move(answering);
            if (self->stopped || !connection->socket().is_open())
                break;
            if (answer.stream != ApiResponse::Stream::none) {
                co_await stream(self, connection, request, answer);
                break;
            }
            auto response = jsonResponse(request, answer.status, answer.body);
            allowOrigin(response, request[http::field::origin]);
            if (!co_await write(*connection, response) || !response.keep_alive())
                break;
        }
        if (!self->stopped)
            self->drop(connection);
    }

    // Chunked JSON lines until the client goes (anything it sends, or its close, ends the stream) or a write
    // does not finish in time.
    static asio::awaitable<void> stream(std::shared_ptr<State> self, std::shared_ptr<beast::tcp_stream> connection,
                                        const Request &request, const ApiResponse &answer)
    {
        http::response<http::empty_body> head{http::status::ok, request.version()};
        head.set(http::field::server, "TamskCore");
        head.set(http::field::content_type, "application/json");
        head.set(http::field::cache_control, "no-store");
        if (const auto origin = request[http::field::origin]; !origin.empty()) {
            head.set(http::field::access_control_allow_origin, origin);
            head.set(http::field::vary, "Origin");
        }
        head.chunked(true);
        http::response_serializer<http::empty_body> serializer{head};
        connection->expires_after(writeTime);
        if (auto [error, bytes] = co_await http::async_write_header(*connection, serializer, tuple); error)
            co_return;

        struct Feed
        {
            std::deque<std::string> lines;
            bool ended = false;
        };
        auto feed = std::make_shared<Feed>();
        auto wake = std::make_shared<asio::steady_timer>(self->executor, asio::steady_timer::time_point::max());

        // The client is not meant to send anything more: a read that completes means it left.
        asio::co_spawn(
            self->executor,
            [connection, feed, wake]() -> asio::awaitable<void> {
                char byte = 0;
                co_await connection->socket().async_read_some(asio::buffer(&byte, 1), tuple);
                feed->ended = true;
                wake->cancel();
            },
            asio::detached);

        std::optional<std::uint64_t> watch;
        if (answer.stream == ApiResponse::Stream::logs) {
            const auto level = answer.logLevel;
            watch = self->events.watchLogs([feed, wake, level](config::LogLevel lineLevel, const std::string &text) {
                if (!config::passes(lineLevel, level) || feed->lines.size() >= maxQueuedLogLines)
                    return;
                feed->lines.push_back(dumpCompact(Json{{"type", config::wireName(lineLevel)}, {"payload", text}}) +
                                      "\n");
                wake->cancel();
            });
            self->logWatches.insert(*watch);
        }

        while (!feed->ended && !self->stopped) {
            if (answer.stream == ApiResponse::Stream::traffic) {
                const auto sample = self->dataPlane.traffic(false);
                feed->lines.push_back(dumpCompact(Json{{"up", sample.up}, {"down", sample.down}}) + "\n");
            }
            while (!feed->lines.empty() && !feed->ended) {
                const auto line = std::move(feed->lines.front());
                feed->lines.pop_front();
                connection->expires_after(writeTime);
                auto [error, bytes] =
                    co_await asio::async_write(*connection, http::make_chunk(asio::buffer(line)), tuple);
                if (error)
                    feed->ended = true;
            }
            if (feed->ended || self->stopped)
                break;
            wake->expires_after(answer.stream == ApiResponse::Stream::traffic ? std::chrono::seconds(1)
                                                                              : std::chrono::hours(24));
            co_await wake->async_wait(tuple);
        }
        if (watch && !self->stopped) {
            self->events.unwatchLogs(*watch);
            self->logWatches.erase(*watch);
        }
    }
};

ExternalController::ExternalController(asio::any_io_executor executor, control::ControlPlane &control,
                                       data_plane::DataPlane &dataPlane, control::EventHub &events)
    : state_(std::make_shared<State>(std::move(executor), control, dataPlane, events))
{
}

ExternalController::~ExternalController()
{
    stop();
}

void ExternalController::stop()
{
    state_->stopped = true;
    state_->closeListener();
    state_->closeConnections();
    state_->address.clear();
}

std::string ExternalController::follow(const config::RuntimeSettings &settings)
{
    auto &state = *state_;
    if (settings.externalController.empty()) {
        if (!state.address.empty())
            state.events.log(config::LogLevel::Info, "external controller closed");
        state.closeListener();
        state.closeConnections();
        state.address.clear();
        return {};
    }
    const bool sameSecret = settings.secret == state.secret;
    if (settings.externalController == state.address && settings.allowLan == state.allowLan && sameSecret)
        return {};

    state.closeListener();
    state.closeConnections();
    state.address.clear();
    state.secret = settings.secret;
    state.allowLan = settings.allowLan;
    const auto address = listenAddress(settings.externalController, settings.allowLan);
    if (!address)
        return address.fault();
    try {
        auto acceptor = std::make_shared<tcp::acceptor>(state.executor);
        const tcp::endpoint endpoint(asio::ip::make_address(address->host), address->port);
        acceptor->open(endpoint.protocol());
#ifndef _WIN32
        // Rebinding a port this core just served; on Windows the option would let another program take it.
        acceptor->set_option(asio::socket_base::reuse_address(true));
#endif
        acceptor->bind(endpoint);
        acceptor->listen();
        state.acceptor = acceptor;
        asio::co_spawn(state.executor, State::acceptLoop(state_, acceptor), asio::detached);
    } catch (const boost::system::system_error &e) {
        return "external-controller " + settings.externalController + ": " + e.code().message();
    }
    state.address = settings.externalController;
    state.stopped = false;
    state.events.log(config::LogLevel::Info, "external controller listening on " + state.address +
                                                 (state.secret.empty() ? "" : " (a secret is required)"));
    return {};
}

} // namespace tamsk::external_controller
