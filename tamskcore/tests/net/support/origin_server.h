#pragma once

#include "support/test_servers.h"

#include <string>
#include <vector>

namespace tamsk::net::fixtures {

// A plain HTTP/1.1 origin on 127.0.0.1 with keep-alive, written independently of the code under test.
// Routes:
//   GET /bytes/N        N bytes of 'x' with Content-Length
//   GET /chunked/N      N bytes in chunks of at most 1000
//   GET /close/N        N bytes, no length, then the connection closes
//   GET /late/N         N bytes with Content-Length, a third of a second after the request
//   GET /204            204 No Content
//   POST /echo          the request body back (Content-Length bodies only)
//   anything else       200 "hello"
class OriginServer final : public TcpFixtureServer
{
public:
    struct Request
    {
        std::size_t connection = 0; // which accepted connection carried it (1-based)
        std::string method;
        std::string target;
        std::string head; // the whole request head as received
    };

    explicit OriginServer(asio::io_context &io) : TcpFixtureServer(io)
    {
        start();
    }
    ~OriginServer() override
    {
        shutdown();
    }

    std::vector<Request> requests() const;

protected:
    awaitable<void> serve(tcp::socket &socket) override;

private:
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::size_t connections_ = 0;
};

} // namespace tamsk::net::fixtures
