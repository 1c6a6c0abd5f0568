/*
 * Runs the fixture HTTP server on one asio io_context. An accept loop spawns one coroutine per
 * connection; each reads a request with Beast, converts it to a FixtureRequest, asks the handler
 * for a FixtureAction and carries it out. The handler is called without suspending and the context
 * runs on one thread, so requests reach it one at a time, while delays, holds and drips of
 * different connections overlap. `holds`, one map shared by every connection, pairs answers kept
 * back under a name with the Release that lets them go.
 */
#include "fixture_http_server.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

namespace fixture {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

// Completions come back as (error, result) tuples instead of exceptions, so each failed read or
// write is checked where it happens.
constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);

FixtureRequest toFixtureRequest(const http::request<http::string_body> &request)
{
    FixtureRequest converted;
    converted.method = std::string(request.method_string());
    const std::string target(request.target());
    const size_t question = target.find('?');
    converted.path = target.substr(0, question);
    if (question != std::string::npos)
        converted.query = target.substr(question + 1);
    for (const auto &field : request) {
        std::string name(field.name_string());
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // Names are lowered to match FixtureRequest::header; a repeated header keeps only its last
        // value.
        converted.headers[name] = std::string(field.value());
    }
    converted.body = request.body();
    return converted;
}

// The answers held under one name until a request releases them.
struct Hold
{
    // Both timers expire at the end of time, so a wait on them ends only when they are cancelled;
    // they act as one-shot events.
    explicit Hold(const asio::any_io_executor &executor)
        : opened(executor, asio::steady_timer::time_point::max()),
          written(executor, asio::steady_timer::time_point::max())
    {
    }
    asio::steady_timer opened;
    asio::steady_timer written; // cancelled once the last of them has gone out
    int waiting = 0;
};
using Holds = std::map<std::string, std::shared_ptr<Hold>>;

// Lets the answers held under `name` go out and returns once they have; later ones of the name wait anew.
asio::awaitable<void> releaseHeld(Holds &holds, const std::string &name)
{
    const auto found = holds.find(name);
    if (found == holds.end())
        co_return;
    const std::shared_ptr<Hold> hold = found->second;
    // Erasing before opening means requests that hold under this name afterwards create a fresh
    // Hold and wait for the next release.
    holds.erase(found);
    hold->opened.cancel();
    // With nothing held the release returns at once; otherwise it waits until the last holder
    // cancels `written` after its write.
    if (hold->waiting > 0)
        co_await hold->written.async_wait(kNoThrow);
}

// Waits until the peer closes the connection (or the server stops): a request that is never answered.
asio::awaitable<void> waitForPeerClose(beast::tcp_stream &stream)
{
    char byte;
    for (;;) {
        // Incoming bytes are read and thrown away; only an error, such as end of stream, ends the
        // wait.
        auto [error, size] = co_await stream.socket().async_read_some(asio::buffer(&byte, 1), kNoThrow);
        if (error)
            co_return;
    }
}

// Writes the answer dripping, or only its first bytes.
asio::awaitable<beast::error_code>
writeShaped(beast::tcp_stream &stream, const http::response<http::string_body> &response, const FixtureAction &action)
{
    std::ostringstream serialized;
    serialized << response;
    // The whole response, headers included, is serialized first, so the cut counts header bytes
    // too: with cutAfterBytes 10 only the first 10 bytes of the status line go out.
    std::string bytes = serialized.str();
    if (action.cutAfterBytes >= 0 && static_cast<size_t>(action.cutAfterBytes) < bytes.size())
        bytes.resize(static_cast<size_t>(action.cutAfterBytes));
    if (action.dripMs <= 0) {
        auto [error, size] = co_await asio::async_write(stream.socket(), asio::buffer(bytes), kNoThrow);
        co_return error;
    }
    for (const char &byte : bytes) {
        auto [error, size] = co_await asio::async_write(stream.socket(), asio::buffer(&byte, 1), kNoThrow);
        if (error)
            co_return error;
        // The pause follows every byte, the last one included, so a 100-byte answer at dripMs 20
        // takes at least two seconds.
        asio::steady_timer pause(stream.get_executor(), std::chrono::milliseconds(action.dripMs));
        co_await pause.async_wait(kNoThrow);
    }
    co_return beast::error_code{};
}

asio::awaitable<void> serveConnection(tcp::socket socket, const std::string &name, const FixtureHandler &handler,
                                      Holds &holds)
{
    beast::error_code peerError;
    // The peer is read before the socket moves into the stream; on failure peerAddress stays empty
    // and peerPort 0.
    const tcp::endpoint peer = socket.remote_endpoint(peerError);
    beast::tcp_stream stream(std::move(socket));
    // The buffer lives across requests, so bytes of a pipelined next request read along with this
    // one are kept.
    beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> request;
        auto [readError, readSize] = co_await http::async_read(stream, buffer, request, kNoThrow);
        if (readError)
            break;

        FixtureRequest received = toFixtureRequest(request);
        if (!peerError) {
            received.peerAddress = peer.address().to_string();
            received.peerPort = peer.port();
        }
        const FixtureAction action = handler(received);
        // The delay comes before every kind of action, so a Hang or Drop can be delayed too.
        if (action.delayMs > 0) {
            asio::steady_timer timer(stream.get_executor(), std::chrono::milliseconds(action.delayMs));
            co_await timer.async_wait(kNoThrow);
        }
        if (action.kind == FixtureAction::Kind::Hang) {
            co_await waitForPeerClose(stream);
            break;
        }
        if (action.kind == FixtureAction::Kind::Drop) {
            beast::error_code ignored;
            // A zero linger makes close reset the connection instead of ending it with an orderly
            // shutdown.
            stream.socket().set_option(asio::socket_base::linger(true, 0), ignored);
            stream.socket().close(ignored);
            co_return;
        }
        if (action.kind == FixtureAction::Kind::Release)
            co_await releaseHeld(holds, action.hold);
        std::shared_ptr<Hold> hold;
        if (action.kind == FixtureAction::Kind::Answer && !action.hold.empty()) {
            auto &entry = holds[action.hold];
            if (!entry)
                entry = std::make_shared<Hold>(stream.get_executor());
            hold = entry;
            // The count is raised before waiting, so a release arriving meanwhile knows to wait
            // for this write.
            ++hold->waiting;
            co_await hold->opened.async_wait(kNoThrow);
        }

        // A closing answer is an HTTP/1.0 one, which says nothing of the close: the client has to know.
        http::response<http::string_body> response{static_cast<http::status>(action.reply.status),
                                                   action.close ? 10 : request.version()};
        response.set(http::field::server, name);
        // Content-Type is left out only for an empty body with the default JSON type, so an empty
        // text/plain 204 still carries one.
        if (!action.reply.body.empty() || action.reply.contentType != "application/json")
            response.set(http::field::content_type, action.reply.contentType);
        if (!action.reply.location.empty())
            response.set(http::field::location, action.reply.location);
        response.keep_alive(request.keep_alive() && !action.close);
        response.body() = action.reply.body;
        response.prepare_payload();
        beast::error_code writeError;
        if (action.dripMs > 0 || action.cutAfterBytes >= 0)
            writeError = co_await writeShaped(stream, response, action);
        else
            std::tie(writeError, std::ignore) = co_await http::async_write(stream, response, kNoThrow);
        // The last holder to finish writing wakes the request waiting in releaseHeld.
        if (hold && --hold->waiting == 0)
            hold->written.cancel();
        // Any cut ends the connection, even one at or beyond the answer's length.
        if (writeError || !response.keep_alive() || action.cutAfterBytes >= 0)
            break;
    }
    beast::error_code ignored;
    // Only the send side is shut, which sends end of stream to the peer after the last answer.
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> acceptConnections(tcp::acceptor &acceptor, const std::string &name, const FixtureHandler &handler,
                                        Holds &holds)
{
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
        // Aborted means the acceptor was closed; any other accept error is skipped and the loop
        // accepts again.
        if (error == asio::error::operation_aborted)
            co_return;
        if (error)
            continue;
        // Each connection runs detached on the same executor and shares `holds` by reference.
        asio::co_spawn(acceptor.get_executor(), serveConnection(std::move(socket), name, handler, holds),
                       asio::detached);
    }
}

} // namespace

int runFixtureHttpServer(const std::string &name, const std::string &address, uint16_t port, FixtureHandler handler,
                         const std::function<void(uint16_t port)> &onListening)
{
    asio::io_context context;
    tcp::acceptor acceptor(context);
    beast::error_code error;
    const asio::ip::address listenAddress = asio::ip::make_address(address, error);
    // Fixtures serve this machine only.
    if (error || !listenAddress.is_loopback()) {
        std::cerr << name << ": not a loopback address: " << address << '\n';
        return 1;
    }
    const tcp::endpoint endpoint(listenAddress, port);
    acceptor.open(endpoint.protocol(), error);
    // Address reuse lets a fixture bind a port again soon after an earlier run released it.
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        std::cerr << name << ": cannot listen on " << address << ':' << port << ": " << error.message() << '\n';
        return 1;
    }
    const uint16_t boundPort = acceptor.local_endpoint().port();
    // With port 0 the system chose the port, which local_endpoint reports; the callback runs
    // before the context starts, so the port is announced before any request is accepted.
    onListening(boundPort);

    asio::signal_set signals(context, SIGINT, SIGTERM);
    // A signal stops the context, so run returns and the server exits with 0 without resuming open
    // connections.
    signals.async_wait([&](const beast::error_code &, int) { context.stop(); });
    Holds holds;
    asio::co_spawn(context, acceptConnections(acceptor, name, handler, holds), asio::detached);
    context.run();
    return 0;
}

void endWithParent()
{
#ifdef __linux__
    // The death signal is SIGTERM, which the signal set in runFixtureHttpServer turns into an
    // ordinary stop.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

bool parsePort(const std::string &text, uint16_t &port)
{
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // end must reach the terminator, so "80x" fails; values out of range, including strtol's
    // clamped overflow, fail the range check.
    if (text.empty() || *end != '\0' || value < 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace fixture
