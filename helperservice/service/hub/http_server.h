#pragma once

#include "http_types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace helper::hub {

// Plain HTTP/1.0 and 1.1 on one IPv4 listener (and on Linux a local socket beside it), one coroutine per
// connection on a pool of worker threads.
// Bodies are capped at maxRequestBody; a connection that brings no complete request within 5 seconds is
// closed, and at most 32 are served at a time on each listener, 4 of them at most of one user of the local
// socket (an idle one makes room for a new one). The HTTP/2 prior-knowledge preface is answered 505: only
// HTTP/1.x is served.
class HttpServer
{
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;
    // Looks at a connection as soon as it is accepted, before any request is read: the answer that refuses
    // it, or nothing to serve it.
    using Screen = std::function<std::optional<HttpReply>(const ClientConnection &)>;

    HttpServer(Handler handler, unsigned workerThreads);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds and listens (backlog 128). Returns the cause on failure, the empty text on success.
    std::string listen(const std::string &address, std::uint16_t port);
#ifndef _WIN32
    // Also serves on the local socket `path` (see listenOnLocalSocket), the connections that `screen` lets through.
    std::string listenLocal(const std::filesystem::path &path, Screen screen);
#endif
    std::uint16_t port() const;

    // Serves on the worker threads, the calling one included, until stop().
    void run();
    // Serves on background threads; stop() or the destructor ends them.
    void start();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace helper::hub
