#pragma once

#include "net/dns/datagram_batch.h"
#include "net/dns/dns_message.h"

#include <memory>
#include <vector>

namespace tamsk::net {

// Queries to one nameserver over UDP from one executor (an io_context run by one thread; every call on it).
// A few queries share a connected socket, so the kernel drops datagrams from any other address and port; an
// answer is taken only with the ID of a query waiting on that socket and that query's question. Each socket
// sends at most `queriesPerPort` queries, then a fresh one (another random source port) takes over and the old
// one closes once its last query is answered or has timed out. The queries asked in one turn of the event loop
// are sent, and answers read, several per system call.
class UdpQueryPorts : public std::enable_shared_from_this<UdpQueryPorts>
{
public:
    static constexpr std::size_t queriesPerPort = 32;

    UdpQueryPorts(asio::any_io_executor executor, udp::endpoint server);

    // The server's answer, awaited until `deadline`. Throws NetErrc::timedOut then, operation_aborted when the
    // wait is cancelled or the ports close, and the socket's error when the query cannot be sent.
    awaitable<dns::Answer> exchange(const std::string &name, std::uint16_t type, Clock::time_point deadline);
    // Closes every socket; waiting queries fail.
    void close();

    const asio::any_io_executor &executor() const
    {
        return executor_;
    }
    const udp::endpoint &server() const
    {
        return server_;
    }
    // Sockets open (the one taking queries and those still awaiting answers).
    std::size_t openPorts() const
    {
        return ports_.size();
    }

private:
    struct Pending;
    struct Port;

    std::shared_ptr<Port> portForQuery();
    // Sends what was asked since the last call; a socket that has no room sends when it has.
    void sendQueued();
    void send(const std::shared_ptr<Port> &port);
    awaitable<void> receive(std::shared_ptr<Port> port);
    void deliver(Port &port, std::span<const std::uint8_t> datagram);
    // Ends the wait's registration; closes a replaced socket with nothing left to wait for.
    void release(const std::shared_ptr<Port> &port, Pending &pending);
    void closePort(const std::shared_ptr<Port> &port);

    asio::any_io_executor executor_;
    udp::endpoint server_;
    std::shared_ptr<Port> active_;
    std::vector<std::shared_ptr<Port>> ports_; // open ones, the active one included
    DatagramBatch batch_;
    bool sendPosted_ = false;
    bool closed_ = false;
};

} // namespace tamsk::net
