#pragma once

#include "net/io/stream.h"

#include <memory>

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

    // For a peer on this machine whose bytes only this stream reads from now on (a TLS layer over it): the socket
    // keeps a fixed receive buffer of a few batches and reports itself readable once a batch has arrived, or a
    // millisecond after the first bytes of a smaller one. Every wake-up then carries a batch, which spares both ends
    // most of their per-write work. Linux only; elsewhere a no-op.
    void readInBatches();

private:
    // Waits until a batch has arrived; once a wait has fallen back to smaller amounts, bytes count as they come
    // for a while (a peer that pauses between small answers is not held up again at once).
    awaitable<error_code> waitForBatch();
    void setLowWaterMark(int bytes);

    tcp::socket socket_;
    // Set while reading in batches.
    std::unique_ptr<asio::steady_timer> batchTimer_;
    bool batchMarkLowered_ = false;
    Clock::time_point markLoweredAt_;
};

// Whether the socket's peer is a process on this machine (a connection to one of its own addresses runs over
// loopback as well).
bool peerIsLocal(tcp::socket &socket);

// Socket options every relayed TCP connection gets: no Nagle delay, and keep-alive probes after
// `keepAliveSeconds` of silence (0 leaves keep-alive off).
void tuneTcpSocket(tcp::socket &socket, int keepAliveSeconds);
// The same options on a listening socket, for every connection it accepts from now on (accepted sockets
// inherit them); 0 turns keep-alive off.
void tuneTcpSocket(tcp::acceptor &acceptor, int keepAliveSeconds);

} // namespace tamsk::net
