#pragma once

#include "common/log.h"
#include "net/dns/dns_answerer.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace tamsk::net {

class DatagramBatch;
class IoContextPool;
class TcpStream;

// Where the DNS listener binds for a configured "listen" address ("host:port", "[v6]:port", ":port"): that
// address with LAN access, 127.0.0.1 on its port without (IPv6 addresses too, as the control plane confines
// them, config::confinedListenAddress). nullopt when it is not an address.
std::optional<udp::endpoint> dnsListenEndpoint(std::string_view listen, bool allowLan);

// A DNS server for stub resolvers: queries answered by answerDnsQuery, UDP on one port and TCP on the same
// port (for clients that got a truncated answer). UDP is served by two worker threads (each reads the one socket
// through a descriptor of its own, so whichever thread is free takes the next queries; on Windows the control
// context serves it), TCP on the control context. At most 512 UDP queries per thread and 64 TCP clients are
// served at a time; datagrams beyond that are dropped (clients retry) and connections closed. Safe to drive from any
// thread.
class DnsListener
{
public:
    // Without workers the control context serves UDP too.
    explicit DnsListener(asio::io_context &control, IoContextPool *workers = nullptr);
    ~DnsListener();
    DnsListener(const DnsListener &) = delete;
    DnsListener &operator=(const DnsListener &) = delete;

    // Binds (or rebinds when the endpoint changed). Port 0 picks a port free for UDP and TCP. Throws
    // system_error when the UDP port cannot be bound, restoring the previous binding when possible; TCP that
    // cannot be bound is logged and UDP serves alone.
    void listen(const udp::endpoint &endpoint);
    void stop();
    // The bound UDP endpoint; nullopt when not listening.
    std::optional<udp::endpoint> endpoint() const;

    // The context for queries received from now on.
    void setContext(std::shared_ptr<const DnsContext> context);
    std::shared_ptr<const DnsContext> context() const;

private:
    struct Binding;
    struct Receiver;
    // The bound sockets with their receivers.
    std::shared_ptr<Binding> open(const udp::endpoint &endpoint);
    std::shared_ptr<Binding> bind(const udp::endpoint &endpoint);
    // A receiver on each thread that serves UDP.
    void addReceivers(Binding &binding);
    void close(Binding &binding);
    void start(std::shared_ptr<Binding> binding);
    awaitable<void> receiveLoop(std::shared_ptr<Receiver> receiver);
    // Queues the reply when no lookup is needed, else starts the lookup, whose reply queueReply() queues.
    void answerDatagramNow(const std::shared_ptr<Receiver> &receiver, const std::shared_ptr<const DnsContext> &context,
                           DatagramBatch &batch, std::size_t index);
    static void queueReply(const std::shared_ptr<Receiver> &receiver, const udp::endpoint &client,
                           std::vector<std::uint8_t> answer);
    awaitable<void> acceptLoop(std::shared_ptr<Binding> binding);
    awaitable<void> serveStream(std::shared_ptr<Binding> binding, std::shared_ptr<TcpStream> stream);

    asio::io_context &control_;
    IoContextPool *workers_;
    mutable std::mutex mutex_;
    std::shared_ptr<Binding> binding_;
    std::shared_ptr<const DnsContext> context_;
};

} // namespace tamsk::net
