#include "http_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "local_socket.h"

#include <sys/socket.h>
#endif

namespace helper::hub {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
#ifndef _WIN32
using local = asio::local::stream_protocol;
#endif

namespace {

// The service has one legitimate client, which sends its request at once: a connection that brings no
// complete request within a few seconds is dropped, and only a few connections are kept at a time.
constexpr auto idleTimeout = std::chrono::seconds(5);
constexpr std::size_t maxConnections = 32;
// On the local socket, where the kernel names each caller, one user holds at most this many of them: however
// busy one user keeps their connections, the other slots stay for the others.
constexpr std::size_t connectionsPerUser = 4;
constexpr auto lingerTimeout = std::chrono::seconds(2);
constexpr std::size_t headerLimit = 16 * 1024;
constexpr auto useAwaitable = asio::as_tuple(asio::use_awaitable);

void keepFromChildren([[maybe_unused]] auto &socket)
{
#ifdef _WIN32
    // The core is started with an explicit handle list; this keeps sockets out of any other child too.
    const SOCKET native = socket.native_handle();
    SetHandleInformation(reinterpret_cast<HANDLE>(native), HANDLE_FLAG_INHERIT, 0);
#endif
}

template <typename Executor>
ClientConnection describe(const asio::basic_stream_socket<tcp, Executor> &socket)
{
    TcpConnection connection;
    beast::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    const tcp::endpoint self = socket.local_endpoint(error);
    if (error || !peer.address().is_v4() || !self.address().is_v4())
        return {connection, std::nullopt};
    connection.peerAddress = peer.address().to_v4().to_bytes();
    connection.peerPort = peer.port();
    connection.localAddress = self.address().to_v4().to_bytes();
    connection.localPort = self.port();
    return {connection, std::nullopt};
}

#ifndef _WIN32
template <typename Executor>
ClientConnection describe(asio::basic_stream_socket<local, Executor> &socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return {};
    return {std::nullopt, std::to_string(peer.uid)};
}
#endif

HttpRequest toRequest(const http::request<http::string_body> &message, const ClientConnection &connection)
{
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    const auto hosts = message.equal_range(http::field::host);
    if (std::distance(hosts.first, hosts.second) == 1)
        request.host = std::string(hosts.first->value());
    request.hasOrigin = message.find(http::field::origin) != message.end();
    if (const auto type = message.find(http::field::content_type); type != message.end())
        request.contentType = std::string(type->value());
    request.body = message.body();
    request.connection = connection;
    return request;
}

// One served connection as the server's table of connections sees it. `closeStream` is touched only on
// the connection's strand.
struct ConnectionSlot
{
    ConnectionSlot(asio::any_io_executor strand, std::optional<std::string> user)
        : strand(std::move(strand)), user(std::move(user))
    {
    }
    asio::any_io_executor strand;
    const std::optional<std::string> user; // who connected, where the kernel names them
    std::function<void()> closeStream;
    std::atomic<bool> waitingForRequest{true};
};

// The connections being served, oldest first, at most maxConnections, and of a named user at most
// connectionsPerUser. When a new one comes in at a limit, the oldest one within that limit (the user's own,
// at the user's) that is only waiting for a request makes room; when every one is busy, the new one is
// refused. A flood of idle connections thus cannot hold the descriptors or lock out `ping`, and a user's
// flood of busy ones takes no other user's place.
class ConnectionTable
{
public:
    // The new connection's slot, or null when it is refused.
    std::shared_ptr<ConnectionSlot> admit(asio::any_io_executor strand, const std::optional<std::string> &user)
    {
        std::shared_ptr<ConnectionSlot> evicted;
        std::shared_ptr<ConnectionSlot> admitted;
        {
            const std::lock_guard lock(mutex_);
            const auto sameUser = [&user](const auto &slot) { return slot->user == user; };
            const bool atUsersShare = user && static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(),
                                                                                     sameUser)) >= connectionsPerUser;
            if (atUsersShare || slots_.size() >= maxConnections) {
                const auto idle = std::find_if(slots_.begin(), slots_.end(), [&](const auto &slot) {
                    return slot->waitingForRequest.load() && (!atUsersShare || sameUser(slot));
                });
                if (idle == slots_.end())
                    return nullptr;
                evicted = *idle;
                slots_.erase(idle);
            }
            admitted = std::make_shared<ConnectionSlot>(std::move(strand), user);
            slots_.push_back(admitted);
        }
        if (evicted)
            asio::post(evicted->strand, [evicted] {
                if (evicted->closeStream)
                    evicted->closeStream();
            });
        return admitted;
    }

    void release(const std::shared_ptr<ConnectionSlot> &slot)
    {
        const std::lock_guard lock(mutex_);
        slots_.remove(slot);
    }

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<ConnectionSlot>> slots_;
};

// The answer to a request that could not be read in full.
HttpReply unreadable(const beast::error_code &error, bool headerRead)
{
    if (error == http::error::body_limit)
        return {413, plainTextUtf8,
                "Request body read error: the body is larger than " + std::to_string(maxRequestBody) + " bytes"};
    if (error == http::error::header_limit)
        return {431, std::nullopt, {}};
    if (headerRead)
        return {400, plainTextUtf8, "Request body read error: " + error.message()};
    return {400, std::nullopt, {}};
}

// HTTP/2 with prior knowledge is not served: its preface is answered 505 instead of 400.
bool isHttp2Preface(const beast::flat_buffer &received)
{
    constexpr std::string_view preface = "PRI * HTTP/2.0\r\n";
    const auto data = received.data();
    const std::string_view start(static_cast<const char *>(data.data()), std::min(data.size(), preface.size()));
    return start == preface;
}

template <typename Stream>
asio::awaitable<void> writeReply(Stream &stream, const HttpReply &reply, unsigned version, bool keepAlive,
                                 bool headOnly)
{
    http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
    if (reply.contentType)
        response.set(http::field::content_type, *reply.contentType);
    response.body() = reply.body;
    response.prepare_payload();
    response.keep_alive(keepAlive);
    stream.expires_after(idleTimeout);
    if (headOnly) {
        http::response<http::empty_body> header{std::move(response.base())};
        co_await http::async_write(stream, header, useAwaitable);
    } else {
        co_await http::async_write(stream, response, useAwaitable);
    }
}

// Closes after an early answer without resetting the connection: what the client still sends is read
// and dropped for a moment, so that it gets to read the answer.
template <typename Stream>
asio::awaitable<void> lingeringClose(Stream &stream)
{
    beast::error_code ignored;
    stream.socket().shutdown(asio::socket_base::shutdown_send, ignored);
    stream.expires_after(lingerTimeout);
    std::array<char, 4096> scratch;
    std::size_t dropped = 0;
    while (dropped < 1024 * 1024) {
        auto [error, count] = co_await stream.async_read_some(asio::buffer(scratch), useAwaitable);
        if (error)
            break;
        dropped += count;
    }
    stream.socket().close(ignored);
}

template <typename Stream>
asio::awaitable<void> serveRequests(Stream &stream, const ClientConnection &connection,
                                    const HttpServer::Handler &handler, ConnectionSlot &slot)
{
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.header_limit(headerLimit);
        parser.body_limit(maxRequestBody);
        stream.expires_after(idleTimeout);
        slot.waitingForRequest = true;
        auto [readError, bytes] = co_await http::async_read(stream, buffer, parser, useAwaitable);
        slot.waitingForRequest = false;
        if (readError == http::error::end_of_stream || readError == beast::error::timeout ||
            readError == asio::error::connection_reset || readError == asio::error::operation_aborted)
            break;
        if (readError) {
            const HttpReply reply = isHttp2Preface(buffer) ? HttpReply{505, std::nullopt, {}}
                                                           : unreadable(readError, parser.is_header_done());
            co_await writeReply(stream, reply, 11, false, false);
            co_await lingeringClose(stream);
            co_return;
        }
        const http::request<http::string_body> &message = parser.get();
        if (message.version() != 10 && message.version() != 11) {
            co_await writeReply(stream, {505, std::nullopt, {}}, 11, false, false);
            co_await lingeringClose(stream);
            co_return;
        }
        const HttpReply reply = handler(toRequest(message, connection));
        const bool keepAlive = message.keep_alive();
        co_await writeReply(stream, reply, message.version(), keepAlive, message.method() == http::verb::head);
        if (!keepAlive)
            break;
    }
    beast::error_code ignored;
    stream.socket().shutdown(asio::socket_base::shutdown_send, ignored);
}

// Serves the requests of a connection, or answers one that is refused with `refusal` at once, whatever it
// sends, and closes it.
template <typename Socket>
asio::awaitable<void> serveConnection(Socket socket, ClientConnection connection, std::optional<HttpReply> refusal,
                                      std::shared_ptr<const HttpServer::Handler> handler,
                                      std::shared_ptr<ConnectionSlot> slot, std::shared_ptr<ConnectionTable> table)
{
    beast::basic_stream<typename Socket::protocol_type> stream(std::move(socket));
    slot->closeStream = [&stream] { stream.close(); };
    // Whatever way the coroutine ends, the table forgets the connection before the stream goes.
    struct Release
    {
        ConnectionSlot &slot;
        ConnectionTable &table;
        const std::shared_ptr<ConnectionSlot> &owner;
        ~Release()
        {
            slot.closeStream = nullptr;
            table.release(owner);
        }
    } release{*slot, *table, slot};
    if (refusal) {
        co_await writeReply(stream, *refusal, 11, false, false);
        co_await lingeringClose(stream);
    } else {
        co_await serveRequests(stream, connection, *handler, *slot);
    }
}

} // namespace

struct HttpServer::Impl
{
    Impl(Handler handler, unsigned workers)
        : handler(std::make_shared<const Handler>(std::move(handler))), workers(workers == 0 ? 1 : workers),
          context(static_cast<int>(this->workers)), acceptor(context)
    {
    }

    // Each listener has a table of its own: a flood on the TCP port, open to every local user, leaves the
    // local socket's connections alone. The connections that `screen` refuses have one more, where they wait
    // to read their answer: they take no place of those that are served.
    template <typename Acceptor>
    asio::awaitable<void> acceptLoop(Acceptor &acceptor, std::shared_ptr<ConnectionTable> connections,
                                     HttpServer::Screen screen)
    {
        const auto refusedConnections = std::make_shared<ConnectionTable>();
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(asio::make_strand(context), useAwaitable);
            if (error == asio::error::operation_aborted)
                co_return;
            if (error) {
                // Out of descriptors and the like: wait a little instead of spinning.
                asio::steady_timer pause(context, std::chrono::milliseconds(100));
                co_await pause.async_wait(useAwaitable);
                continue;
            }
            keepFromChildren(socket);
            ClientConnection connection = describe(socket);
            std::optional<HttpReply> refusal = screen ? screen(connection) : std::nullopt;
            const std::shared_ptr<ConnectionTable> &table = refusal ? refusedConnections : connections;
            const auto executor = socket.get_executor();
            std::shared_ptr<ConnectionSlot> slot = table->admit(executor, connection.localSocketUser);
            if (!slot) {
                beast::error_code ignored;
                socket.close(ignored);
                continue;
            }
            asio::co_spawn(executor,
                           serveConnection(std::move(socket), std::move(connection), std::move(refusal), handler,
                                           std::move(slot), table),
                           asio::detached);
        }
    }

    void spawnAcceptLoops()
    {
        asio::co_spawn(context, acceptLoop(acceptor, std::make_shared<ConnectionTable>(), {}), asio::detached);
#ifndef _WIN32
        if (localAcceptor.is_open())
            asio::co_spawn(context, acceptLoop(localAcceptor, std::make_shared<ConnectionTable>(), localScreen),
                           asio::detached);
#endif
    }

    std::shared_ptr<const Handler> handler;
    unsigned workers;
    asio::io_context context;
    tcp::acceptor acceptor;
#ifndef _WIN32
    local::acceptor localAcceptor{context};
    Screen localScreen;
#endif
    std::vector<std::thread> threads;
    bool accepting = false;
};

HttpServer::HttpServer(Handler handler, unsigned workerThreads)
    : impl_(std::make_unique<Impl>(std::move(handler), workerThreads))
{
}

HttpServer::~HttpServer()
{
    stop();
}

std::string HttpServer::listen(const std::string &address, std::uint16_t port)
{
    beast::error_code error;
    const asio::ip::address bindAddress = asio::ip::make_address(address, error);
    if (error)
        return error.message();
    const tcp::endpoint endpoint(bindAddress, port);
    tcp::acceptor &acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (error)
        return error.message();
    keepFromChildren(acceptor);
#ifdef _WIN32
    // Nobody else may bind the same port alongside the service.
    BOOL exclusive = TRUE;
    ::setsockopt(static_cast<SOCKET>(acceptor.native_handle()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char *>(&exclusive), sizeof exclusive);
#else
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
#endif
    acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(128, error);
    if (error) {
        beast::error_code ignored;
        acceptor.close(ignored);
        return error.message();
    }
    return {};
}

#ifndef _WIN32
std::string HttpServer::listenLocal(const std::filesystem::path &path, Screen screen)
{
    std::variant<int, std::string> listening = listenOnLocalSocket(path);
    if (const auto *error = std::get_if<std::string>(&listening))
        return *error;
    beast::error_code error;
    impl_->localAcceptor.assign(local(), std::get<int>(listening), error);
    impl_->localScreen = std::move(screen);
    return error ? error.message() : std::string();
}
#endif

std::uint16_t HttpServer::port() const
{
    beast::error_code error;
    const tcp::endpoint endpoint = impl_->acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

void HttpServer::run()
{
    if (!impl_->accepting) {
        impl_->accepting = true;
        impl_->spawnAcceptLoops();
    }
    for (unsigned i = 1; i < impl_->workers; ++i)
        impl_->threads.emplace_back([this] { impl_->context.run(); });
    impl_->context.run();
}

void HttpServer::start()
{
    impl_->accepting = true;
    impl_->spawnAcceptLoops();
    for (unsigned i = 0; i < impl_->workers; ++i)
        impl_->threads.emplace_back([this] { impl_->context.run(); });
}

void HttpServer::stop()
{
    impl_->context.stop();
    for (std::thread &thread : impl_->threads) {
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }
    impl_->threads.clear();
}

} // namespace helper::hub
