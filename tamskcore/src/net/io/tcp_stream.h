#pragma once

#include "net/io/stream.h"

namespace tamsk::net {

// A plain TCP connection as a Stream.
class TcpStream final : public Stream
{
public:
    explicit TcpStream(tcp::socket socket);

    asio::any_io_executor executor() override
    {
        return socket_.get_executor();
    }
    awaitable<IoResult> readSome(asio::mutable_buffer buffer) override;
    awaitable<IoResult> write(asio::const_buffer buffer) override;
    awaitable<error_code> waitReadable() override;
    void shutdownWrite() override;
    void close() override;
    tcp::socket *plainSocket() override
    {
        return &socket_;
    }

private:
    tcp::socket socket_;
};

// Socket options every relayed TCP connection gets: no Nagle delay, and keep-alive probes after
// `keepAliveSeconds` of silence (0 leaves keep-alive off).
void tuneTcpSocket(tcp::socket &socket, int keepAliveSeconds);
// The same options on a listening socket, for every connection it accepts from now on (accepted sockets
// inherit them); 0 turns keep-alive off.
void tuneTcpSocket(tcp::acceptor &acceptor, int keepAliveSeconds);

} // namespace tamsk::net
